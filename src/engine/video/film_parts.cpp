// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/film_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/core/failure.h"
#include "engine/core/job_queue.h"
#include "engine/media/av_util.h"
#include "engine/media/frame_io.h"
#include "engine/platform/files.h"
#include "engine/platform/paths.h"
#include "engine/video/video_job.h"

namespace corvanta {

namespace {

// Joins separately made parts of one film into a single file without decoding a frame. A part
// carries a marked JSON record in its container's metadata with its source, settings and time
// range; the functions below build, write and parse it. join_film_parts opens the parts, lets
// order_parts check that they cover the film without gap or overlap, then copies their video
// packets into a new container while SourceStreams feeds in the source's other streams. Both write
// to one output context, so all its streams must be added before the header is written.
const QString kPartMark = QStringLiteral("corvanta-part ");

QString number_text(double value) {
    // Seventeen significant digits bring a double back exactly, so 0.1 is written as
    // 0.10000000000000001. Settings are compared as text, and fewer digits could make two
    // different rates look equal.
    return QString::number(value, 'g', 17);
}

// A part's end as a source frame, or its time when the source has no rate.
double frame_of(double seconds, double fps) {
    // Rounds to the nearest frame, so ends that differ by less than a frame can still meet: at 25
    // fps, 1.99 s gives floor(49.75 + 0.5) = 50, the same as 2 s. Without a rate the seconds are
    // compared exactly as they are.
    return fps > 0.0 ? std::floor(seconds * fps + 0.5) : seconds;
}

QString range_text(const TimeRange& range) {
    return QStringLiteral("%1 - %2").arg(
        time_point_text(range.start),
        range.end ? time_point_text(*range.end) : QStringLiteral("结尾"));
}

// A part with its demuxer held open from the checks to the copying, so the packets come from the
// same opened file whose record was read.
struct OpenPart {
    FoundPart found;
    AvInput input;
    int video = -1;
};

OpenPart open_part(const QString& path) {
    OpenPart part;
    part.found.path = path;
    part.input = open_media_input(path);
    if (!part.input)
        throw Failure(QStringLiteral("无法打开部分: %1").arg(path));
    // A negative result means there is no video stream; it is tested below together with the
    // record, since a part needs both.
    part.video = av_find_best_stream(part.input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVDictionaryEntry* tag = av_dict_get(part.input->metadata, kPartTagKey, nullptr, 0);
    const std::optional<PartRecord> record =
        tag ? parse_part_record(QString::fromUtf8(tag->value)) : std::nullopt;
    if (part.video < 0 || !record)
        throw Failure(QStringLiteral("不是用 corvanta-cli video --range 做的部分: %1").arg(path));
    part.found.record = *record;
    return part;
}

// The joined file has one video stream with one set of parameters, taken from the first part, so
// the other parts' packets must decode with exactly those. That includes the extradata, which
// holds the codec's headers. The size test keeps memcmp away from pointers that may be null when
// there is no extradata.
bool same_video(const AVCodecParameters* a, const AVCodecParameters* b) {
    return a->codec_id == b->codec_id && a->width == b->width && a->height == b->height &&
           a->format == b->format && a->extradata_size == b->extradata_size &&
           (a->extradata_size == 0 ||
            std::memcmp(a->extradata, b->extradata, static_cast<size_t>(a->extradata_size)) == 0);
}

// Whether the container takes the stream packet for packet: its codec list, and then a muxer of
// its kind started on that one stream in memory (the lists say yes to more than the muxers
// write, FLAC into MP4 and text subtitles into MP4 among them).
bool takes_as_it_is(const AVOutputFormat* format, const AVStream* in) {
    // The query answers 0 for a definite no and a negative number when the muxer has no list to
    // ask; that second case goes on to the trial start, which decides.
    return avformat_query_codec(format, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 0 &&
           muxer_starts_with(format, in->codecpar, in->time_base);
}

// The source's other streams, copied as a run over the whole film copies them: each packet as
// it was, its time less the file's start. A stream the container cannot take as it is would
// have to be converted, which a join does not do: it is left out, and said so.
class SourceStreams {
public:
    // Adds the streams and chapters to `output` at once, so it has to run after the video stream
    // was made, which thereby stays the first, and before the header is written.
    SourceStreams(const QString& path, AVFormatContext* output, Reporter& reporter)
        : output_(output) {
        input_ = open_media_input(path);
        if (!input_)
            throw Failure(QStringLiteral("无法打开源视频: %1").arg(path));
        video_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        // The file's start in microseconds, or 0 when it is unknown. It is taken off packets and
        // chapters alike, so they stay in step with each other.
        offset_us_ = input_->start_time != AV_NOPTS_VALUE ? input_->start_time : 0;
        // Maps a source stream's index to its index in the output; -1 marks a stream that is not
        // copied.
        out_of_.assign(input_->nb_streams, -1);
        for (unsigned i = 0; i < input_->nb_streams; ++i) {
            AVStream* in = input_->streams[i];
            const AVMediaType type = in->codecpar->codec_type;
            if (type == AVMEDIA_TYPE_VIDEO) {
                // Covers every video stream of the source, since the picture comes from the parts.
                // Discarding lets the demuxer skip the packets, and pump() drops by the map those
                // that come through anyway.
                in->discard = AVDISCARD_ALL;
                continue;
            }
            if (!takes_as_it_is(output->oformat, in)) {
                in->discard = AVDISCARD_ALL;
                reporter.log(
                    QStringLiteral(
                        "⚠️ 源视频的 %1 流 (%2) 无法原样放入 %3 文件，已略去 "
                        "(MKV 可以保留)")
                        .arg(QString::fromLatin1(av_get_media_type_string(type)),
                             QString::fromLatin1(avcodec_get_name(in->codecpar->codec_id)),
                             QString::fromLatin1(output->oformat->name)));
                continue;
            }
            AVStream* out = avformat_new_stream(output, nullptr);
            if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
                throw std::bad_alloc();
            // The tag belongs to the source's container and may mean nothing in this one; with 0
            // the muxer picks its own.
            out->codecpar->codec_tag = 0;
            out->time_base = in->time_base;
            out->disposition = in->disposition;
            av_dict_copy(&out->metadata, in->metadata, 0);
            out_of_[i] = out->index;
            ++kept_;
        }
        av_dict_copy(&output->metadata, input_->metadata, 0);
        if (input_->nb_chapters > 0) {
            // Allocated with ffmpeg's own functions because the output context frees the array and
            // its entries. The count grows by one as each chapter is complete, so a throw midway
            // leaves no empty slot that would be counted as filled.
            output->chapters =
                static_cast<AVChapter**>(av_calloc(input_->nb_chapters, sizeof(AVChapter*)));
            if (!output->chapters)
                throw std::bad_alloc();
            for (unsigned c = 0; c < input_->nb_chapters; ++c) {
                const AVChapter* in = input_->chapters[c];
                auto* out = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
                if (!out)
                    throw std::bad_alloc();
                // Brings the start into the chapter's own unit: a file starting at 1,400,000 µs
                // with a time base of 1/1000 gives 1400, so a chapter at 61400 moves to 60000.
                const int64_t offset = av_rescale_q(offset_us_, AV_TIME_BASE_Q, in->time_base);
                out->id = in->id;
                out->time_base = in->time_base;
                out->start = in->start - offset;
                out->end = in->end - offset;
                av_dict_copy(&out->metadata, in->metadata, 0);
                output->chapters[output->nb_chapters++] = out;
            }
        }
    }

    // The source's own video stream, whose language and title the joined video keeps.
    const AVStream* video() const { return video_ >= 0 ? input_->streams[video_] : nullptr; }
    int kept() const { return kept_; }

    // Copies packets up to `until_us` on the output's clock.
    void pump(int64_t until_us) {
        // The source is read forward only and keeps its place between calls, so the limits passed
        // in should grow. Once the end was reached, or with no stream kept, a call costs nothing.
        if (done_ || kept_ == 0)
            return;
        AvPacketPtr pkt = make_packet();
        while (av_read_frame(input_.get(), pkt.get()) >= 0) {
            const int idx = pkt->stream_index;
            if (idx < 0 || static_cast<size_t>(idx) >= out_of_.size() ||
                out_of_[static_cast<size_t>(idx)] < 0) {
                av_packet_unref(pkt.get());
                continue;
            }
            const AVStream* in = input_->streams[idx];
            const int64_t offset = av_rescale_q(offset_us_, AV_TIME_BASE_Q, in->time_base);
            // Decode time is preferred because packets are stored in that order. A packet with
            // neither time counts as 0 and so does not stop the loop at a limit of 0 or more.
            const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
            const int64_t at_us =
                ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts - offset, in->time_base, AV_TIME_BASE_Q);
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts -= offset;
            if (pkt->dts != AV_NOPTS_VALUE)
                pkt->dts -= offset;
            AVStream* out = output_->streams[out_of_[static_cast<size_t>(idx)]];
            av_packet_rescale_ts(pkt.get(), in->time_base, out->time_base);
            pkt->stream_index = out->index;
            pkt->pos = -1;
            // The muxer takes over the packet's data and leaves the packet blank, which is why its
            // time was worked out beforehand and no unref follows.
            const int rc = av_interleaved_write_frame(output_, pkt.get());
            if (rc < 0)
                throw Failure(QStringLiteral("写入失败: %1").arg(av_error_text(rc)));
            // Tested after writing, since a packet once read cannot be put back: with a limit of
            // 2.5 s, one at 2.51 s is still written and ends the call.
            if (at_us > until_us)
                return;
        }
        done_ = true;
    }

private:
    // Not owned: the join holds the context and must keep it alive while pump() is called. kept()
    // does not touch it.
    AVFormatContext* output_;
    AvInput input_;
    int video_ = -1;
    int64_t offset_us_ = 0;
    std::vector<int> out_of_;
    int kept_ = 0;
    bool done_ = false;
};

}  // namespace

// The range is stored as text, not as JSON numbers, so that parse_time_range can read it: 0 to 10
// seconds becomes "0" and "10", and a part without an end gets the word "end".
QString part_record_text(const PartRecord& record) {
    const QJsonObject object{
        {QStringLiteral("source"), record.source_name},
        {QStringLiteral("size"), static_cast<qint64>(record.source_size)},
        {QStringLiteral("settings"), record.settings},
        {QStringLiteral("start"), number_text(record.range.start)},
        {QStringLiteral("end"),
         record.range.end ? number_text(*record.range.end) : QStringLiteral("end")}};
    return kPartMark + QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Gives nothing for text without the mark, for broken JSON, and for a record with an empty source
// name, a missing or negative size or a range that does not parse. Empty settings pass here;
// order_parts compares them later.
std::optional<PartRecord> parse_part_record(const QString& text) {
    if (!text.startsWith(kPartMark))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(text.mid(kPartMark.size()).toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    PartRecord record;
    record.source_name = o.value(QStringLiteral("source")).toString();
    // The default of -1 makes a missing size fail the test below, while a size of 0 is accepted.
    record.source_size = o.value(QStringLiteral("size")).toInteger(-1);
    record.settings = o.value(QStringLiteral("settings")).toString();
    const ParsedRange range = parse_time_range(o.value(QStringLiteral("start")).toString(),
                                               o.value(QStringLiteral("end")).toString());
    if (record.source_name.isEmpty() || record.source_size < 0 || !range.range)
        return std::nullopt;
    record.range = *range.range;
    return record;
}

PartRecord part_record_for(const VideoJobSettings& s) {
    PartRecord record;
    record.source_name = file_name(s.input_path);
    record.source_size = file_status(s.input_path).size;
    const EncoderSettings& e = s.encoder;
    // This text is only compared for equality, never parsed, so changing its wording keeps new
    // parts from joining with ones made earlier. A choice left open is written as "default", not
    // as what it resolves to. The range stays out of it, because that is what differs between
    // parts.
    record.settings =
        QStringLiteral(
            "factor=%1 fps=%2 slowmo=%3 level=%4 method=%5 codec=%6 quality=%7 "
            "preset=%8")
            .arg(s.interpolation_factor)
            .arg(number_text(s.target_fps))
            .arg(s.slow_motion ? 1 : 0)
            .arg(s.enhancement_level)
            .arg(s.method, e.codec ? video_codec_name(*e.codec) : QStringLiteral("default"),
                 e.quality ? QString::number(*e.quality) : QStringLiteral("default"),
                 e.preset.isEmpty() ? QStringLiteral("default") : e.preset);
    record.range = s.range.value_or(TimeRange{});
    return record;
}

// Sorts the parts by start and returns an empty text when they cover the film, otherwise the
// problem to show. At 25 fps, parts of 0-10 s, 10-20 s and 20 s to the end move `reached` from 0
// to 250, 500 and infinity; without the middle one, start 500 is past 250 and the stretch from 10
// s to 20 s is reported missing.
QString order_parts(std::vector<FoundPart>& parts, const QString& source_name, qint64 source_size,
                    double fps) {
    if (parts.empty())
        return QStringLiteral("没有要合并的部分");
    for (const FoundPart& part : parts) {
        // Only the name and size identify the source, so a film moved to another folder still
        // matches and a renamed one does not.
        if (part.record.source_name != source_name || part.record.source_size != source_size)
            return QStringLiteral("部分 %1 是从另一个视频 (%2) 做的, 不是 %3")
                .arg(file_name(part.path), part.record.source_name, source_name);
        if (part.record.settings != parts.front().record.settings)
            return QStringLiteral("部分 %1 的设置与 %2 不同 (%3 / %4)")
                .arg(file_name(part.path), file_name(parts.front().path), part.record.settings,
                     parts.front().record.settings);
    }
    std::stable_sort(parts.begin(), parts.end(), [fps](const FoundPart& a, const FoundPart& b) {
        return frame_of(a.record.range.start, fps) < frame_of(b.record.range.start, fps);
    });
    double reached = 0.0;  // where the parts so far end, as a frame (or a time)
    const FoundPart* last = nullptr;
    for (const FoundPart& part : parts) {
        const TimeRange& r = part.record.range;
        const double start = frame_of(r.start, fps);
        // Nothing can follow a part that runs to the end. Testing this first also guarantees that
        // the previous part has an end to read in the message about a gap.
        if (last && !last->record.range.end)
            return QStringLiteral("部分重叠: %1 (%2) 与 %3 (%4)")
                .arg(file_name(last->path), range_text(last->record.range), file_name(part.path),
                     range_text(r));
        if (start > reached)
            return QStringLiteral("缺少 %1 到 %2 的部分")
                .arg(time_point_text(last ? *last->record.range.end : 0.0),
                     time_point_text(r.start));
        if (start < reached)
            return QStringLiteral("部分重叠: %1 (%2) 与 %3 (%4)")
                .arg(file_name(last->path), range_text(last->record.range), file_name(part.path),
                     range_text(r));
        reached = r.end ? frame_of(*r.end, fps) : std::numeric_limits<double>::infinity();
        last = &part;
    }
    // The film's length is not known here, so only a part with an open end counts as reaching it:
    // 0-10 s and 10-20 s are refused even for a film of exactly 20 s.
    if (last->record.range.end)
        return QStringLiteral("缺少 %1 到结尾的部分").arg(time_point_text(*last->record.range.end));
    return {};
}

JobOutcome join_film_parts(const JoinSettings& settings, Reporter& reporter,
                           const CancelToken& cancel) {
    const auto failed = [&](const QString& error) {
        reporter.log(QStringLiteral("❌ 合并失败: %1").arg(error));
        reporter.box(Reporter::BoxKind::Error, QStringLiteral("错误"),
                     QStringLiteral("合并失败: %1").arg(error));
    };
    const auto skipped = [&](const QString& reason) {
        reporter.log(QStringLiteral("⏭️ ") + reason);
    };
    return run_guarded(
        [&] {
            reporter.log(QStringLiteral("🔗 合并 %1 个部分 → %2")
                             .arg(settings.parts.size())
                             .arg(file_name(settings.output)));
            if (!file_exists(settings.source))
                throw Failure(QStringLiteral("找不到源视频: %1").arg(settings.source));
            for (const QString& path : settings.parts)
                if (!file_exists(path))
                    throw Failure(QStringLiteral("找不到部分: %1").arg(path));
            std::vector<OpenPart> open;
            for (const QString& path : settings.parts)
                open.push_back(open_part(path));
            const std::optional<VideoSourceInfo> source = probe_video_source(settings.source);
            if (!source)
                throw Failure(QStringLiteral("无法打开源视频: %1").arg(settings.source));
            const double fps = source->frame_rate.num > 0 ? av_q2d(source->frame_rate) : 0.0;
            // order_parts sorts these copies; the open inputs stay where they are and are matched
            // to the new order by path below.
            std::vector<FoundPart> found;
            for (const OpenPart& part : open)
                found.push_back(part.found);
            if (const QString problem = order_parts(found, file_name(settings.source),
                                                    file_status(settings.source).size, fps);
                !problem.isEmpty())
                throw Failure(problem);
            // Points into `open`, which must not grow or shrink from here on. A path listed twice
            // is matched to two different entries, since those already taken are passed over.
            std::vector<const OpenPart*> ordered;
            for (const FoundPart& f : found)
                for (const OpenPart& part : open)
                    if (part.found.path == f.path &&
                        std::find(ordered.begin(), ordered.end(), &part) == ordered.end()) {
                        ordered.push_back(&part);
                        break;
                    }
            const AVStream* first_video = ordered.front()->input->streams[ordered.front()->video];
            for (const OpenPart* part : ordered) {
                if (!same_video(part->input->streams[part->video]->codecpar, first_video->codecpar))
                    throw Failure(QStringLiteral("部分 %1 的视频编码与 %2 不同")
                                      .arg(file_name(part->found.path),
                                           file_name(ordered.front()->found.path)));
            }

            // The format is guessed from the extension alone, so a made-up name carries it and the
            // user's own name plays no part.
            const QByteArray ext =
                QFile::encodeName(QStringLiteral("x.") + container_extension(settings.output));
            const AVOutputFormat* ofmt = av_guess_format(nullptr, ext.constData(), nullptr);
            if (!ofmt || (ofmt->flags & AVFMT_NOFILE))
                throw Failure(QStringLiteral("不支持的输出格式: %1").arg(settings.output));
            // Only a definite no stops the join here; where the muxer cannot say, writing the
            // header decides.
            if (avformat_query_codec(ofmt, first_video->codecpar->codec_id, FF_COMPLIANCE_NORMAL) ==
                0)
                throw Failure(QStringLiteral("%1 文件不能装这些部分的 %2 视频")
                                  .arg(container_extension(settings.output).toUpper(),
                                       QString::fromLatin1(
                                           avcodec_get_name(first_video->codecpar->codec_id))));
            // Made after the checks on records, codec and container, so a join refused by them
            // creates no file. A throw further down removes the temporary file and leaves the
            // target as it was.
            AtomicOutput target(settings.output, QStringLiteral(".mkv"));
            AVFormatContext* raw = nullptr;
            if (avformat_alloc_output_context2(&raw, ofmt, nullptr, nullptr) < 0 || !raw)
                throw std::bad_alloc();
            // Takes the context over at once so that a throw frees it. Being declared after
            // `target`, it is destroyed before the temporary file is removed.
            AvOutput output(raw);
            output->flags |= AVFMT_FLAG_BITEXACT;
            AVStream* video = avformat_new_stream(output.get(), nullptr);
            if (!video || avcodec_parameters_copy(video->codecpar, first_video->codecpar) < 0)
                throw std::bad_alloc();
            video->codecpar->codec_tag = 0;
            // Only a wish: writing the header may change it, so packets are rescaled to the
            // stream's value as it stands afterwards.
            video->time_base = first_video->time_base;
            video->avg_frame_rate = first_video->avg_frame_rate;
            video->sample_aspect_ratio = first_video->sample_aspect_ratio;
            SourceStreams others(settings.source, output.get(), reporter);
            if (const AVStream* v = others.video()) {
                av_dict_copy(&video->metadata, v->metadata, 0);
                // A null value deletes the entry. Both describe how the source's own stream was
                // written, which is not true of this one.
                av_dict_set(&video->metadata, "handler_name", nullptr, 0);
                av_dict_set(&video->metadata, "encoder", nullptr, 0);
            }
            // With the prefix, a name containing a colon is still read as a file and not as a
            // protocol.
            const QByteArray url =
                QByteArrayLiteral("file:") + media_file_bytes(target.temp_path());
            int rc = avio_open2(&output->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, nullptr);
            if (rc < 0 || (rc = avformat_write_header(output.get(), nullptr)) < 0)
                throw Failure(QStringLiteral("无法创建视频文件: %1").arg(av_error_text(rc)));

            AvPacketPtr pkt = make_packet();
            int64_t frames = 0;
            int64_t last_pts = std::numeric_limits<int64_t>::min();
            // Moves on only after a whole part, because show times may go back and forth inside
            // one where frames are reordered.
            int64_t previous_last = last_pts;  // the latest frame of the parts before
            // With 99 written last, a packet without a decode time that is shown at 102 gets 100.
            // When the last decode time has already reached its show time, the packet is left as
            // it came, since it may not be decoded after it is shown.
            int64_t last_dts = AV_NOPTS_VALUE;  // of the packet written last
            int index = 0;
            for (const OpenPart* part : ordered) {
                ++index;
                reporter.status(QStringLiteral("🔗 合并中... %1/%2").arg(index).arg(ordered.size()),
                                100.0 * (index - 1) / static_cast<double>(ordered.size()));
                const AVStream* in = part->input->streams[part->video];
                int64_t part_first = AV_NOPTS_VALUE;
                while (av_read_frame(part->input.get(), pkt.get()) >= 0) {
                    cancel.throw_if_cancelled();
                    if (pkt->stream_index != part->video) {
                        av_packet_unref(pkt.get());
                        continue;
                    }
                    av_packet_rescale_ts(pkt.get(), in->time_base, video->time_base);
                    // Matroska keeps no decode times: a part's first packets come without them
                    // where frames are reordered, and their decode order must still go on from
                    // the part before. Their show times, which make the film, stay as they are.
                    if (pkt->dts == AV_NOPTS_VALUE || pkt->dts <= last_dts)
                        if (last_dts != AV_NOPTS_VALUE &&
                            (pkt->pts == AV_NOPTS_VALUE || last_dts < pkt->pts))
                            pkt->dts = last_dts + 1;
                    if (pkt->dts != AV_NOPTS_VALUE)
                        last_dts = pkt->dts;
                    // The first packet read need not be the first one shown, so the smallest show
                    // time of the part is sought.
                    if (pkt->pts != AV_NOPTS_VALUE &&
                        (part_first == AV_NOPTS_VALUE || pkt->pts < part_first))
                        part_first = pkt->pts;
                    const int64_t dts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
                    pkt->stream_index = video->index;
                    pkt->pos = -1;
                    const int64_t at_us = av_rescale_q(dts, video->time_base, AV_TIME_BASE_Q);
                    // Saved now because writing blanks the packet.
                    const int64_t pts = pkt->pts;
                    if ((rc = av_interleaved_write_frame(output.get(), pkt.get())) < 0)
                        throw Failure(QStringLiteral("写入失败: %1").arg(av_error_text(rc)));
                    // A missing show time is the smallest 64-bit value, so it never raises the
                    // maximum.
                    last_pts = std::max(last_pts, pts);
                    ++frames;
                    // Lets the other streams run half a second ahead of the picture: after a
                    // packet at 2 s they are copied to about 2.5 s. Staying close keeps the muxer
                    // from having to hold back many packets to interleave them.
                    others.pump(at_us + AV_TIME_BASE / 2);
                }
                // The records said the parts meet; their frames must say so too (a part renamed
                // over another, or made from a different cut of the film, would not).
                if (part_first != AV_NOPTS_VALUE && part_first <= previous_last)
                    throw Failure(QStringLiteral("部分 %1 的帧与前一部分的时间重叠")
                                      .arg(file_name(part->found.path)));
                previous_last = last_pts;
            }
            // No limit this time: what the source's other streams hold beyond the last video
            // packet is copied too.
            others.pump(std::numeric_limits<int64_t>::max());
            // The trailer writes out the packets still held back, and a full disk may show only in
            // the writer's error or on closing. All three are tested before the commit, so a file
            // known to be cut short does not replace the target.
            if ((rc = av_write_trailer(output.get())) < 0 ||
                (output->pb && (rc = output->pb->error) < 0) || (rc = avio_closep(&output->pb)) < 0)
                throw Failure(QStringLiteral("写入失败: %1").arg(av_error_text(rc)));
            output.reset();
            target.commit(&cancel, settings.existing_output);
            reporter.log(QStringLiteral("✅ 合并完成: %1 帧, 源视频的 %2 路其他流已加入")
                             .arg(frames)
                             .arg(others.kept()));
            reporter.status(QStringLiteral("✅ 合并完成"), 100.0);
            reporter.box(Reporter::BoxKind::Info, QStringLiteral("成功"),
                         QStringLiteral("合并完成!"));
            return JobOutcome::done(static_cast<int>(frames));
        },
        failed, skipped);
}

}  // namespace corvanta
