// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/media_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <unistd.h>
#include <vector>

#include <QFile>
#include <opencv2/imgproc.hpp>

#include "engine/core/error_causes.h"
#include "engine/core/failure.h"
#include "engine/media/stream_plan.h"
#include "engine/media/encoder_threads.h"
#include "engine/platform/paths.h"
#include "engine/media/encoder_watchdog.h"
#include "engine/media/kept_metadata.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
}

namespace corvanta {

namespace {


struct SwrFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFreer {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

const AVOutputFormat* output_format_for(const QString& named_path) {
    const QByteArray name =
        QFile::encodeName(QStringLiteral("x.") + container_extension(named_path));
    return av_guess_format(nullptr, name.constData(), nullptr);
}

AVCodecID codec_id_of(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::H264:
            return AV_CODEC_ID_H264;
        case VideoCodec::H265:
            return AV_CODEC_ID_HEVC;
        case VideoCodec::AV1:
            return AV_CODEC_ID_AV1;
        case VideoCodec::ProRes:
            return AV_CODEC_ID_PRORES;
        case VideoCodec::FFV1:
            return AV_CODEC_ID_FFV1;
    }
    return AV_CODEC_ID_H264;
}

// Whether the container takes the codec: 1 yes, 0 no, below 0 it cannot tell.
int container_takes(const AVOutputFormat* format, AVCodecID codec) {
    return avformat_query_codec(format, codec, FF_COMPLIANCE_NORMAL);
}


// libswscale's SIMD loops read a little past the last pixel of the picture they convert, as
// FFmpeg's own buffers allow. A picture whose last row ends too close to a page boundary could
// fault there (it did, for frame sizes whose bytes fill whole pages), so it is first copied
// into a buffer with room behind it.
constexpr size_t kSwsReadSlack = 64;

bool readable_past_end(const cv::Mat& picture) {
    static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto end = reinterpret_cast<uintptr_t>(picture.ptr(picture.rows - 1)) +
                     static_cast<uintptr_t>(picture.cols) * picture.elemSize();
    const uintptr_t page_end = ((end - 1) | (page - 1)) + 1;
    return page_end - end >= kSwsReadSlack;
}

cv::Mat padded_copy(const cv::Mat& picture) {
    const size_t row = static_cast<size_t>(picture.cols) * picture.elemSize();
    const int spare_rows = static_cast<int>((kSwsReadSlack + row - 1) / row);
    cv::Mat holder(picture.rows + spare_rows, picture.cols, picture.type());
    cv::Mat inner = holder.rowRange(0, picture.rows);
    picture.copyTo(inner);
    return inner;
}

// The sound codec a container's own players expect, for a track that cannot go in as it is:
// AAC, or Opus where the container takes no AAC (WebM).
AVCodecID sound_codec_for(const AVOutputFormat* format) {
    if (container_takes(format, AV_CODEC_ID_AAC) != 0)
        return AV_CODEC_ID_AAC;
    if (container_takes(format, AV_CODEC_ID_OPUS) != 0)
        return AV_CODEC_ID_OPUS;
    return AV_CODEC_ID_NONE;
}

bool is_rgb_format(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

// The colour matrix the output is tagged with, and converted by. RGB written as YUV takes the
// matrix players assume for its size, said outright: an RGB source's own tag ("gbr") on YUV
// samples would make a player read the luma as green.
AVColorSpace written_matrix(AVColorSpace source, bool rgb_source, bool rgb_out, cv::Size size) {
    if (rgb_out)
        return AVCOL_SPC_RGB;
    if (!rgb_source && source != AVCOL_SPC_RGB)
        return source;
    return sws_matrix(AVCOL_SPC_UNSPECIFIED, size.height) == SWS_CS_ITU709 ? AVCOL_SPC_BT709
                                                                           : AVCOL_SPC_SMPTE170M;
}

// x265 writes HDR10's static metadata into the stream only when told through its own options.
std::string x265_hdr_params(const std::vector<StreamSideData>& side_data) {
    std::string params;
    for (const StreamSideData& sd : side_data) {
        if (sd.type == AV_PKT_DATA_MASTERING_DISPLAY_METADATA &&
            sd.bytes.size() >= static_cast<qsizetype>(sizeof(AVMasteringDisplayMetadata))) {
            AVMasteringDisplayMetadata m;
            std::memcpy(&m, sd.bytes.constData(), sizeof m);
            if (!m.has_primaries || !m.has_luminance)
                continue;
            const auto c = [](AVRational r) {
                return std::to_string(av_rescale(r.num, 50000, r.den));
            };
            const auto l = [](AVRational r) {
                return std::to_string(av_rescale(r.num, 10000, r.den));
            };
            // x265's order is green, blue, red; FFmpeg keeps red, green, blue.
            params += "master-display=G(" + c(m.display_primaries[1][0]) + "," +
                      c(m.display_primaries[1][1]) + ")B(" + c(m.display_primaries[2][0]) + "," +
                      c(m.display_primaries[2][1]) + ")R(" + c(m.display_primaries[0][0]) + "," +
                      c(m.display_primaries[0][1]) + ")WP(" + c(m.white_point[0]) + "," +
                      c(m.white_point[1]) + ")L(" + l(m.max_luminance) + "," + l(m.min_luminance) +
                      "):";
        } else if (sd.type == AV_PKT_DATA_CONTENT_LIGHT_LEVEL &&
                   sd.bytes.size() >= static_cast<qsizetype>(sizeof(AVContentLightMetadata))) {
            AVContentLightMetadata cll;
            std::memcpy(&cll, sd.bytes.constData(), sizeof cll);
            params +=
                "max-cll=" + std::to_string(cll.MaxCLL) + "," + std::to_string(cll.MaxFALL) + ":";
        }
    }
    if (!params.empty())
        params += "hdr10=1";
    return params;
}

QString codec_name(AVCodecID id) {
    return QString::fromLatin1(avcodec_get_name(id));
}

}  // namespace

EncoderPlan plan_encoder(const EncoderSettings& settings, int source_bits) {
    EncoderPlan plan;
    plan.codec = effective_codec(settings, source_bits);
    const std::optional<QualityScale> scale = quality_scale(plan.codec);
    const QString preset = settings.preset.isEmpty() ? default_preset(plan.codec) : settings.preset;
    const auto quality = [&] {
        return std::to_string(settings.quality.value_or(scale ? scale->default_value : 0));
    };
    switch (plan.codec) {
        case VideoCodec::H264:
            plan.encoder = "libx264";
            plan.options = {{"crf", quality()}, {"preset", preset.toStdString()}};
            break;
        case VideoCodec::H265:
            plan.encoder = "libx265";
            plan.options = {{"crf", quality()}, {"preset", preset.toStdString()}};
            break;
        case VideoCodec::AV1:
            plan.encoder = "libsvtav1";
            plan.options = {{"crf", quality()}, {"preset", preset.toStdString()}};
            break;
        case VideoCodec::ProRes:
            plan.encoder = "prores_ks";
            plan.options = {{"profile", preset.toStdString()}, {"vendor", "apl0"}};
            break;
        case VideoCodec::FFV1:
            // Version 3 with slice checksums: damage is found on reading, not passed on.
            plan.encoder = "ffv1";
            plan.options = {{"level", "3"}, {"slicecrc", "1"}};
            break;
    }
    return plan;
}

namespace {

// Of the containers named by `extensions`, other than `except`, those that take the codec (or
// cannot tell), as ".mkv", ".mov", ….
// Whether the container takes a video stream of the codec: its codec list, and then its muxer
// started on a small stream of that codec (the list says yes to AV1 in MOV, whose muxer then
// refuses the header).
bool container_holds(const AVOutputFormat* format, VideoCodec codec) {
    if (container_takes(format, codec_id_of(codec)) == 0)
        return false;
    AvCodecParametersPtr par(avcodec_parameters_alloc());
    if (!par)
        throw std::bad_alloc();
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = codec_id_of(codec);
    par->width = 64;
    par->height = 64;
    par->format = AV_PIX_FMT_YUV420P;
    return muxer_starts_with(format, par.get(), AVRational{1, 25});
}

QStringList containers_taking(VideoCodec codec, const QStringList& extensions,
                              const QString& except) {
    QStringList takers;
    for (const QString& other : extensions) {
        const AVOutputFormat* f = output_format_for(QStringLiteral("x.") + other);
        if (other != except && f && container_holds(f, codec))
            takers << QStringLiteral(".") + other;
    }
    return takers;
}

}  // namespace

QString check_output_container(const QString& output_path, VideoCodec codec) {
    const AVOutputFormat* format = output_format_for(output_path);
    const QString ext = container_extension(output_path);
    if (!format || (format->flags & AVFMT_NOFILE))
        return QStringLiteral("不支持的输出格式 .%1: %2").arg(ext, output_path);
    if (!container_holds(format, codec)) {
        // Only containers this check would let through are offered (FFV1 goes into Matroska alone).
        return QStringLiteral("%1 文件不能装 %2 视频，请换用 %3: %4")
            .arg(ext.toUpper(), video_codec_label(codec),
                 containers_taking(
                     codec, {QStringLiteral("mkv"), QStringLiteral("mov"), QStringLiteral("mp4")},
                     ext)
                     .join(QStringLiteral(" 或 ")),
                 output_path);
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// The other streams of the source, read by the job's one reader of the file and written in step
// with the video, so that the file is interleaved as it grows.

namespace {

struct OutStream {
    AVStream* out = nullptr;
    // The source stream's time base: the times of the packets handed in are in it, whoever
    // read them.
    AVRational in_time_base{1, 1};
    enum class Mode { Copy, AudioEncode, TextEncode } mode = Mode::Copy;
    // Added back to the times: of copied packets in the input's time base, of encoded ones in
    // the encoder's (see open_other).
    int64_t delay = 0;
    AvCodecContextPtr decoder;
    AvCodecContextPtr encoder;
    std::unique_ptr<SwrContext, SwrFreer> resampler;
    std::unique_ptr<AVAudioFifo, FifoFreer> fifo;
    int64_t next_audio_pts = AV_NOPTS_VALUE;  // in the encoder's time base (1/sample rate)
    // A copied sound is decoded too, only to find out whether it plays: a damaged track copied
    // as it is comes out as silence or noise, and the job must not call that a success.
    AvCodecContextPtr checker;
    AvFramePtr checked = make_frame();
    QString what;     // "音轨 1 (aac)", for the lines that name it
    int damaged = 0;  // packets its decoder refused
};

// Whether a decoder takes `pkt` and gives its frames without a complaint; the frames are
// dropped.
bool decodes_cleanly(AVCodecContext* decoder, AVFrame* frame, const AVPacket* pkt) {
    int rc = avcodec_send_packet(decoder, pkt);
    if (rc < 0 && rc != AVERROR(EAGAIN))
        return false;
    bool clean = true;
    while ((rc = avcodec_receive_frame(decoder, frame)) >= 0) {
        clean = clean && frame->decode_error_flags == 0 && !(frame->flags & AV_FRAME_FLAG_CORRUPT);
        av_frame_unref(frame);
    }
    return clean && (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF);
}

}  // namespace

// The other streams' bytes the reader may hold for the writer ahead of the video: minutes of
// any sound track, where a well interleaved file needs a few seconds' worth.
constexpr size_t kMostQueuedBytes = size_t{32} << 20;

struct MediaWriter::State {
    QString path;
    Reporter* reporter = nullptr;
    AvOutput output;
    AVStream* video = nullptr;
    AvCodecContextPtr encoder;
    EncoderPlan plan;
    VideoOutputFormat format;
    cv::Size size;
    SwsPtr from_bgr;
    AVPixelFormat bgr_format = AV_PIX_FMT_NONE;
    SwsPtr from_original;
    AVPixelFormat original_format = AV_PIX_FMT_NONE;
    std::map<int64_t, int64_t> durations;  // frame pts -> duration, until its packet comes
    int64_t first_pts = std::numeric_limits<int64_t>::max();
    int64_t end_pts = std::numeric_limits<int64_t>::min();
    int64_t video_dts_us = std::numeric_limits<int64_t>::min();
    AvPacketPtr packet = make_packet();
    AvPacketPtr held_back;     // while draining: the last packet so far, muxed once the next comes
    int64_t first_delay = -1;  // the first packet's pts - dts
    bool frame_slots = false;  // times in frames of the nominal rate (AVI)
    int64_t last_slot = std::numeric_limits<int64_t>::min() / 2;
    bool finished = false;
    std::unique_ptr<EncoderWatchdog> watchdog;  // every call into the encoder goes through it

    // Other streams: their facts and packets as the job's reader meets them.
    std::shared_ptr<OtherStreams> others;
    AVFormatContext* other = nullptr;  // the source's layout, read through nothing
    std::vector<OutStream> streams;  // by out order
    std::vector<int> out_of;         // input index -> index in `streams`, -1 for none
    int64_t offset_us = 0;
    int64_t stretch = 1;  // slow motion's multiple of the other streams' times
    bool other_done = true;

    // The code's cause in Chinese; FFmpeg's own words go to the details, for --verbose.
    QString explain(int code) const {
        if (reporter)
            reporter->detail(raw_av_error_text(code));
        return av_error_text(code);
    }

    [[noreturn]] void write_failed(int code) const {
        throw Failure(QStringLiteral("写入视频失败: %1（%2）").arg(path, explain(code)));
    }

    void mux(AVPacket* pkt) {
        const int rc = av_interleaved_write_frame(output.get(), pkt);
        if (rc < 0)
            write_failed(rc);
        if (output->pb && output->pb->error < 0)
            write_failed(output->pb->error);
    }

    void drain_video(bool flushing) {
        for (;;) {
            const int rc = avcodec_receive_packet(encoder.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
                // A source laid out with its sound far ahead of its picture would have the
                // reader keep all that sound until the video reaches it: past a bound it is
                // written at once, and the muxer's own interleaving (ten seconds at most)
                // places it.
                if (others && others->queued_bytes() > kMostQueuedBytes)
                    pump_other(std::numeric_limits<int64_t>::max());
                if (held_back) {
                    // The container ends the track at its last packet in decode order. With
                    // frames reordered that is not the last frame shown, whose length (a slowed
                    // clip's last interval) would be lost: the last packet is made to reach it.
                    // Its times are decode times, which the container shows shifted by the
                    // first packet's reorder delay.
                    const int64_t reach = end_pts - held_back->dts - first_delay;
                    if (held_back->dts != AV_NOPTS_VALUE && reach > held_back->duration)
                        held_back->duration = reach;
                    put_video(held_back.get());
                    held_back.reset();
                }
                return;
            }
            if (rc < 0)
                throw Failure(QStringLiteral("视频编码失败: %1").arg(explain(rc)));
            watchdog->beat();
            if (auto it = durations.find(packet->pts); it != durations.end()) {
                packet->duration = it->second;
                durations.erase(it);
            }
            if (packet->pts != AV_NOPTS_VALUE) {
                first_pts = std::min(first_pts, packet->pts);
                end_pts = std::max(end_pts, packet->pts + packet->duration);
            }
            if (packet->dts != AV_NOPTS_VALUE)
                video_dts_us = av_rescale_q(packet->dts, encoder->time_base, AV_TIME_BASE_Q);
            if (first_delay < 0 && packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE)
                first_delay = packet->pts - packet->dts;
            if (flushing) {
                if (held_back)
                    put_video(held_back.get());
                else
                    held_back = make_packet();
                av_packet_move_ref(held_back.get(), packet.get());
                continue;
            }
            put_video(packet.get());
            pump_other(video_dts_us + AV_TIME_BASE / 2);
        }
    }

    void put_video(AVPacket* pkt) {
        pkt->stream_index = video->index;
        av_packet_rescale_ts(pkt, encoder->time_base, video->time_base);
        mux(pkt);
        av_packet_unref(pkt);
    }

    void send(AVFrame* frame) {
        watchdog->run([&] {
            const int rc = avcodec_send_frame(encoder.get(), frame);
            if (rc < 0)
                throw Failure(QStringLiteral("视频编码失败: %1").arg(explain(rc)));
            drain_video(frame == nullptr);
        });
    }

    void open_other(const StreamCopyPlan& copy_plan);
    void pump_other(int64_t until_us);
    // A packet of a kept stream, whoever read it: written, and whether it lies past `until_us`
    // (the video's time, in microseconds) so that reading may wait for the video.
    bool take_other(AVPacket* pkt, int64_t until_us);
    void put_other(AVPacket* pkt);
    void encode_audio(OutStream& s, AVFrame* frame);
    void flush_other();
};

void MediaWriter::State::open_other(const StreamCopyPlan& copy_plan) {
    const StreamCopyPlan& plan_ = copy_plan;
    others = plan_.others;
    if (!others)
        return;
    other = others->layout();
    offset_us = plan_.start_time;
    stretch = std::max(1, plan_.stretch);
    const AVOutputFormat* ofmt = output->oformat;
    // The container's name in the lines about streams it cannot take as they are.
    const QString container = container_extension(path).toUpper();
    out_of.assign(other->nb_streams, -1);

    // The source's streams as the stream plan sees them, and what this muxer takes of them.
    std::vector<SourceStream> source;
    int picture = -1;
    int numbers[5] = {};
    for (unsigned i = 0; i < other->nb_streams; ++i) {
        const AVStream* in = other->streams[i];
        const AVCodecParameters* par = in->codecpar;
        SourceStream st;
        st.kind = par->codec_type == AVMEDIA_TYPE_VIDEO        ? StreamKind::Video
                  : par->codec_type == AVMEDIA_TYPE_AUDIO      ? StreamKind::Audio
                  : par->codec_type == AVMEDIA_TYPE_SUBTITLE   ? StreamKind::Subtitle
                  : par->codec_type == AVMEDIA_TYPE_ATTACHMENT ? StreamKind::Attachment
                                                               : StreamKind::Data;
        // An attachment is known by its file's name; its codec may have none.
        const AVDictionaryEntry* file = av_dict_get(in->metadata, "filename", nullptr, 0);
        st.codec = st.kind == StreamKind::Attachment && file && *file->value
                       ? QString::fromUtf8(file->value)
                       : codec_name(par->codec_id);
        const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
        st.text = desc && (desc->props & AV_CODEC_PROP_TEXT_SUB);
        st.cover = (in->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        if (st.kind == StreamKind::Audio || st.kind == StreamKind::Subtitle)
            st.number = ++numbers[static_cast<int>(st.kind)];
        if (static_cast<int>(i) == plan_.video_stream_index)
            picture = static_cast<int>(i);
        source.push_back(st);
    }
    ContainerCaps caps;
    caps.name = container;
    caps.takes = [&](const SourceStream& st) {
        const auto index = static_cast<unsigned>(&st - source.data());
        const AVStream* in = other->streams[index];
        const AVCodecParameters* par = in->codecpar;
        // Matroska keeps an attachment by its MIME type whatever FFmpeg calls its codec: fonts
        // that newer muxers tag "font/ttf" come in here with no codec at all.
        if (st.kind == StreamKind::Attachment && par->extradata_size > 0 &&
            av_dict_get(in->metadata, "mimetype", nullptr, 0) &&
            std::strcmp(ofmt->name, "matroska") == 0)
            return true;
        if (par->codec_id == AV_CODEC_ID_NONE || container_takes(ofmt, par->codec_id) == 0)
            return false;
        // MP4 and MOV list DVD and other picture subtitles, but their muxer cannot time the
        // open-ended ones discs carry and ended the whole job; no player shows them there.
        if (st.kind == StreamKind::Subtitle && !st.text &&
            (std::strstr(ofmt->name, "mp4") != nullptr || std::strstr(ofmt->name, "mov") != nullptr))
            return false;
        if (st.kind != StreamKind::Audio)
            return true;
        if (plan_.audio == AudioMode::Aac && par->codec_id != AV_CODEC_ID_AAC)
            return false;
        return muxer_starts_with(ofmt, par, in->time_base);
    };
    const AVCodecID sound_codec = sound_codec_for(ofmt);
    if (sound_codec != AV_CODEC_ID_NONE)
        caps.sound_codec = codec_name(sound_codec);
    // Text subtitles the container cannot take as they are become its own text: MP4's
    // mov_text, or WebVTT in WebM.
    if (container_takes(ofmt, AV_CODEC_ID_MOV_TEXT) == 1)
        caps.text_subtitle_codec = codec_name(AV_CODEC_ID_MOV_TEXT);
    else if (container_takes(ofmt, AV_CODEC_ID_WEBVTT) == 1)
        caps.text_subtitle_codec = codec_name(AV_CODEC_ID_WEBVTT);
    // FLV holds one sound track; a second made its muxer refuse the whole file.
    if (std::strcmp(ofmt->name, "flv") == 0)
        caps.max_sound_tracks = 1;
    PlanOptions options;
    options.picture = picture;
    options.sound = plan_.sound;
    options.slow_motion = plan_.stretch > 1;
    options.video_only = plan_.video_only;
    const std::vector<StreamChoice> choices = plan_streams(source, caps, options);

    for (unsigned i = 0; i < other->nb_streams; ++i) {
        AVStream* in = other->streams[i];
        const AVCodecParameters* par = in->codecpar;
        if (static_cast<int>(i) == plan_.video_stream_index)
            continue;
        const StreamChoice& choice = choices[i];
        const QString what = stream_title(source[i]);
        if (choice.action == StreamAction::LeaveOut) {
            in->discard = AVDISCARD_ALL;
            if (reporter && !choice.reason.isEmpty())
                reporter->log(choice.reason);
            continue;
        }
        const bool audio = par->codec_type == AVMEDIA_TYPE_AUDIO;
        OutStream s;
        const AVCodecDescriptor* target =
            choice.codec.isEmpty()
                ? nullptr
                : avcodec_descriptor_get_by_name(choice.codec.toLatin1().constData());
        const AVCodecID target_id = target ? target->id : AV_CODEC_ID_NONE;
        s.mode = choice.action == StreamAction::Copy ? OutStream::Mode::Copy
                 : audio                             ? OutStream::Mode::AudioEncode
                                                     : OutStream::Mode::TextEncode;
        const AVCodecID sound_codec_id = audio ? target_id : AV_CODEC_ID_NONE;
        const AVCodecID text_codec = audio ? AV_CODEC_ID_NONE : target_id;
        s.what = what;
        if (audio && s.mode == OutStream::Mode::Copy) {
            // No decoder for it: nothing to check it with, and the copy goes as it is.
            if (const AVCodec* dec = avcodec_find_decoder(par->codec_id)) {
                s.checker.reset(avcodec_alloc_context3(dec));
                if (!s.checker)
                    throw std::bad_alloc();
                avcodec_parameters_to_context(s.checker.get(), par);
                s.checker->pkt_timebase = in->time_base;
                s.checker->thread_count = 1;
                if (avcodec_open2(s.checker.get(), dec, nullptr) < 0)
                    s.checker.reset();
            }
        }
        AVStream* out = avformat_new_stream(output.get(), nullptr);
        if (!out)
            throw std::bad_alloc();
        s.out = out;
        av_dict_copy(&out->metadata, in->metadata, 0);
        out->disposition = in->disposition;
        if (s.mode == OutStream::Mode::Copy) {
            if (avcodec_parameters_copy(out->codecpar, par) < 0)
                throw std::bad_alloc();
            out->codecpar->codec_tag = 0;
            out->time_base = in->time_base;
            // FFmpeg's Matroska reader shows a sound track with a codec delay (Opus's
            // pre-skip) that much early, and its writer does not add it back: copied as read,
            // the sound started 6.5 ms early against the picture in every Matroska or WebM
            // output of a WebM phone clip.
            if (audio && par->initial_padding > 0 && par->sample_rate > 0 &&
                others->input_format().contains(QLatin1String("matroska")) &&
                (std::strcmp(ofmt->name, "matroska") == 0 || std::strcmp(ofmt->name, "webm") == 0))
                s.delay = av_rescale_q(
                    par->initial_padding,
                    AVRational{1, par->codec_id == AV_CODEC_ID_OPUS ? 48000 : par->sample_rate},
                    in->time_base);
            for (int k = 0; k < in->nb_side_data; ++k) {
                const AVPacketSideData& sd = in->side_data[k];
                if (uint8_t* d = av_stream_new_side_data(out, sd.type, sd.size))
                    std::memcpy(d, sd.data, sd.size);
            }
        } else {
            const AVCodec* dec = avcodec_find_decoder(par->codec_id);
            const AVCodec* enc = avcodec_find_encoder(
                s.mode == OutStream::Mode::AudioEncode ? sound_codec_id : text_codec);
            if (!dec || !enc)
                throw Failure(QStringLiteral("无法转换%1: 没有可用的编解码器").arg(what));
            s.decoder.reset(avcodec_alloc_context3(dec));
            s.encoder.reset(avcodec_alloc_context3(enc));
            if (!s.decoder || !s.encoder)
                throw std::bad_alloc();
            avcodec_parameters_to_context(s.decoder.get(), par);
            s.decoder->pkt_timebase = in->time_base;
            if (avcodec_open2(s.decoder.get(), dec, nullptr) < 0)
                throw Failure(QStringLiteral("无法解码%1").arg(what));
            if (ofmt->flags & AVFMT_GLOBALHEADER)
                s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (s.mode == OutStream::Mode::AudioEncode) {
                AVCodecContext* e = s.encoder.get();
                AVCodecContext* d = s.decoder.get();
                // The source's rate where the encoder takes it (Opus takes 48 kHz and a few
                // lower rates, not 44.1), else its highest.
                e->sample_rate = d->sample_rate;
                if (const int* rates = enc->supported_samplerates) {
                    int best = 0;
                    for (; *rates; ++rates) {
                        if (*rates == d->sample_rate) {
                            best = *rates;
                            break;
                        }
                        best = std::max(best, *rates);
                    }
                    e->sample_rate = best;
                }
                av_channel_layout_copy(&e->ch_layout, &d->ch_layout);
                if (e->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                    av_channel_layout_default(&e->ch_layout, d->ch_layout.nb_channels);
                e->sample_fmt = enc->sample_fmts ? enc->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
                e->time_base = AVRational{1, e->sample_rate};
                // Never below the source's rate, within what AAC can carry.
                const int64_t channels = std::max(1, e->ch_layout.nb_channels);
                const int64_t floor = 96000 * channels;
                const int64_t ceiling = 256000 * channels;
                e->bit_rate =
                    std::clamp<int64_t>(std::max<int64_t>(par->bit_rate, floor), floor, ceiling);
                const QString sound_name = sound_codec_id == AV_CODEC_ID_AAC
                                               ? QStringLiteral("AAC")
                                               : QStringLiteral("Opus");
                const bool force_aac = plan_.audio == AudioMode::Aac;
                if (avcodec_open2(e, enc, nullptr) < 0)
                    throw Failure(QStringLiteral("无法把%1编码为 %2").arg(what, sound_name));
                // The encoder's packets start its padding early; Matroska's writer notes the
                // padding but does not move them back, so the sound came out 6.5 ms early.
                if (e->initial_padding > 0 && (std::strcmp(ofmt->name, "matroska") == 0 ||
                                               std::strcmp(ofmt->name, "webm") == 0))
                    s.delay = e->initial_padding;
                SwrContext* swr = nullptr;
                if (swr_alloc_set_opts2(&swr, &e->ch_layout, e->sample_fmt, e->sample_rate,
                                        &d->ch_layout, d->sample_fmt, d->sample_rate, 0,
                                        nullptr) < 0 ||
                    swr_init(swr) < 0) {
                    swr_free(&swr);
                    throw Failure(QStringLiteral("无法转换%1的采样格式").arg(what));
                }
                s.resampler.reset(swr);
                s.fifo.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels,
                                                 e->frame_size > 0 ? e->frame_size : 1024));
                if (reporter) {
                    reporter->log(
                        force_aac && sound_codec_id == AV_CODEC_ID_AAC
                            ? QStringLiteral("🎵 %1 按要求重新编码为 AAC %2 kb/s")
                                  .arg(what)
                                  .arg(e->bit_rate / 1000)
                            : QStringLiteral("🎵 %1 不能放入 %2 文件，已重新编码为 %3 %4 kb/s")
                                  .arg(what, container, sound_name)
                                  .arg(e->bit_rate / 1000));
                }
            } else {
                s.encoder->time_base = in->time_base;
                if (s.decoder->subtitle_header) {
                    s.encoder->subtitle_header = static_cast<uint8_t*>(
                        av_mallocz(static_cast<size_t>(s.decoder->subtitle_header_size) + 1));
                    std::memcpy(s.encoder->subtitle_header, s.decoder->subtitle_header,
                                static_cast<size_t>(s.decoder->subtitle_header_size));
                    s.encoder->subtitle_header_size = s.decoder->subtitle_header_size;
                }
                if (avcodec_open2(s.encoder.get(), enc, nullptr) < 0)
                    throw Failure(QStringLiteral("无法转换%1").arg(what));
                if (reporter) {
                    reporter->log(QStringLiteral("📝 %1 不能放入 %2 文件，已转换为 %3 字幕")
                                      .arg(what, container, codec_name(text_codec)));
                }
            }
            avcodec_parameters_from_context(out->codecpar, s.encoder.get());
            out->time_base = s.encoder->time_base;
        }
        s.in_time_base = in->time_base;
        out_of[i] = static_cast<int>(streams.size());
        streams.push_back(std::move(s));
    }
    // Chapters and the file's own tags (creation time, title, a phone's keys…) come along too,
    // whatever else does.
    av_dict_copy(&output->metadata, other->metadata, 0);
    if (other->nb_chapters > 0) {
        output->chapters =
            static_cast<AVChapter**>(av_calloc(other->nb_chapters, sizeof(AVChapter*)));
        if (!output->chapters)
            throw std::bad_alloc();
        for (unsigned c = 0; c < other->nb_chapters; ++c) {
            const AVChapter* in = other->chapters[c];
            auto* out = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
            if (!out)
                throw std::bad_alloc();
            out->id = in->id;
            out->time_base = in->time_base;
            const int64_t offset = av_rescale_q(offset_us, AV_TIME_BASE_Q, in->time_base);
            out->start = (in->start - offset) * plan_.stretch;
            out->end = (in->end - offset) * plan_.stretch;
            av_dict_copy(&out->metadata, in->metadata, 0);
            output->chapters[output->nb_chapters++] = out;
        }
    }
    if (streams.empty()) {
        others.reset();
        other = nullptr;
        return;
    }
    other_done = false;
}

void MediaWriter::State::put_other(AVPacket* pkt) {
    OutStream& s = streams[static_cast<size_t>(out_of[static_cast<size_t>(pkt->stream_index)])];
    const AVRational in_time_base = s.in_time_base;
    const int64_t offset = av_rescale_q(offset_us, AV_TIME_BASE_Q, in_time_base);
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts -= offset;
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts -= offset;
    if (stretch > 1) {
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts *= stretch;
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts *= stretch;
        pkt->duration *= stretch;
    }
    switch (s.mode) {
        case OutStream::Mode::Copy:
            if (s.checker && !decodes_cleanly(s.checker.get(), s.checked.get(), pkt))
                ++s.damaged;
            if (s.delay != 0 && pkt->pts != AV_NOPTS_VALUE)
                pkt->pts += s.delay;
            if (s.delay != 0 && pkt->dts != AV_NOPTS_VALUE)
                pkt->dts += s.delay;
            av_packet_rescale_ts(pkt, in_time_base, s.out->time_base);
            pkt->stream_index = s.out->index;
            pkt->pos = -1;
            mux(pkt);
            return;
        case OutStream::Mode::TextEncode: {
            AVSubtitle sub{};
            int got = 0;
            if (avcodec_decode_subtitle2(s.decoder.get(), &sub, &got, pkt) < 0 || !got)
                return;
            uint8_t buffer[64 * 1024];
            // The encoder takes the display time in the subtitle, relative to its pts.
            sub.pts = av_rescale_q(pkt->pts, in_time_base, AV_TIME_BASE_Q);
            const int encoded =
                avcodec_encode_subtitle(s.encoder.get(), buffer, sizeof buffer, &sub);
            const int64_t duration =
                sub.end_display_time > 0
                    ? av_rescale_q(sub.end_display_time, AVRational{1, 1000}, in_time_base)
                    : pkt->duration;
            avsubtitle_free(&sub);
            if (encoded <= 0)
                return;
            AvPacketPtr out = make_packet();
            if (av_new_packet(out.get(), encoded) < 0)
                throw std::bad_alloc();
            std::memcpy(out->data, buffer, static_cast<size_t>(encoded));
            out->pts = out->dts = pkt->pts;
            out->duration = duration;
            av_packet_rescale_ts(out.get(), in_time_base, s.out->time_base);
            out->stream_index = s.out->index;
            mux(out.get());
            return;
        }
        case OutStream::Mode::AudioEncode: {
            if (avcodec_send_packet(s.decoder.get(), pkt) < 0) {
                ++s.damaged;  // skipped, as the video's are, and told at the end
                return;
            }
            AvFramePtr frame = make_frame();
            while (avcodec_receive_frame(s.decoder.get(), frame.get()) >= 0) {
                encode_audio(s, frame.get());
                av_frame_unref(frame.get());
            }
            return;
        }
    }
}

namespace {

// An encoded packet's times moved by the stream's delay (in the encoder's time base, see
// open_other).
void shift_encoded(const OutStream& s, AVPacket* pkt) {
    if (s.delay == 0)
        return;
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts += s.delay;
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts += s.delay;
}

}  // namespace

void MediaWriter::State::encode_audio(OutStream& s, AVFrame* frame) {
    AVCodecContext* e = s.encoder.get();
    const int frame_size = e->frame_size > 0 ? e->frame_size : 1024;
    if (frame) {
        if (s.next_audio_pts == AV_NOPTS_VALUE) {
            const int64_t ts =
                frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
            s.next_audio_pts = av_rescale_q(ts, s.decoder->pkt_timebase, e->time_base);
        }
        const int out_samples = swr_get_out_samples(s.resampler.get(), frame->nb_samples);
        uint8_t** planes = nullptr;
        if (av_samples_alloc_array_and_samples(&planes, nullptr, e->ch_layout.nb_channels,
                                               out_samples, e->sample_fmt, 0) < 0)
            throw std::bad_alloc();
        const int converted =
            swr_convert(s.resampler.get(), planes, out_samples,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (converted > 0)
            av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(planes), converted);
        av_freep(&planes[0]);
        av_freep(&planes);
    }
    while (av_audio_fifo_size(s.fifo.get()) >= frame_size ||
           (!frame && av_audio_fifo_size(s.fifo.get()) > 0)) {
        AvFramePtr out = make_frame();
        out->nb_samples = std::min(frame_size, av_audio_fifo_size(s.fifo.get()));
        av_channel_layout_copy(&out->ch_layout, &e->ch_layout);
        out->format = e->sample_fmt;
        out->sample_rate = e->sample_rate;
        if (av_frame_get_buffer(out.get(), 0) < 0)
            throw std::bad_alloc();
        av_audio_fifo_read(s.fifo.get(), reinterpret_cast<void**>(out->data), out->nb_samples);
        out->pts = s.next_audio_pts;
        s.next_audio_pts += out->nb_samples;
        if (avcodec_send_frame(e, out.get()) < 0)
            throw Failure(QStringLiteral("音频编码失败"));
        while (avcodec_receive_packet(e, packet.get()) >= 0) {
            shift_encoded(s, packet.get());
            av_packet_rescale_ts(packet.get(), e->time_base, s.out->time_base);
            packet->stream_index = s.out->index;
            mux(packet.get());
        }
    }
    if (!frame) {
        avcodec_send_frame(e, nullptr);
        while (avcodec_receive_packet(e, packet.get()) >= 0) {
            shift_encoded(s, packet.get());
            av_packet_rescale_ts(packet.get(), e->time_base, s.out->time_base);
            packet->stream_index = s.out->index;
            mux(packet.get());
        }
    }
}

void MediaWriter::State::pump_other(int64_t until_us) {
    if (other_done)
        return;
    AvPacketPtr pkt = make_packet();
    // Whatever the reader has not reached yet comes with a later video packet, or at the end.
    while (others->pop(pkt.get())) {
        const int idx = pkt->stream_index;
        if (idx < 0 || static_cast<size_t>(idx) >= out_of.size() ||
            out_of[static_cast<size_t>(idx)] < 0) {
            av_packet_unref(pkt.get());
            continue;
        }
        const bool past = take_other(pkt.get(), until_us);
        av_packet_unref(pkt.get());
        if (past)
            return;
    }
}

bool MediaWriter::State::take_other(AVPacket* pkt, int64_t until_us) {
    const OutStream& s =
        streams[static_cast<size_t>(out_of[static_cast<size_t>(pkt->stream_index)])];
    const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    const int64_t at_us =
        ts == AV_NOPTS_VALUE ? offset_us : av_rescale_q(ts, s.in_time_base, AV_TIME_BASE_Q);
    put_other(pkt);
    return (at_us - offset_us) * stretch > until_us;
}

void MediaWriter::State::flush_other() {
    pump_other(std::numeric_limits<int64_t>::max());
    for (OutStream& s : streams) {
        if (s.mode == OutStream::Mode::AudioEncode) {
            avcodec_send_packet(s.decoder.get(), nullptr);
            AvFramePtr frame = make_frame();
            while (avcodec_receive_frame(s.decoder.get(), frame.get()) >= 0) {
                encode_audio(s, frame.get());
                av_frame_unref(frame.get());
            }
            encode_audio(s, nullptr);
        }
    }
}

// ---------------------------------------------------------------------------------------------

MediaWriter::MediaWriter(const QString& path, const QString& named_path,
                         const EncoderSettings& settings, const VideoOutputFormat& format,
                         const StreamCopyPlan* copy, Reporter* reporter)
    : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.path = path;
    s.reporter = reporter;
    s.format = format;
    const auto cannot_create = [&](const QString& cause) {
        return Failure(cause.isEmpty()
                           ? QStringLiteral("无法创建视频文件: %1").arg(named_path)
                           : QStringLiteral("无法创建视频文件: %1（%2）").arg(named_path, cause));
    };

    const AVOutputFormat* ofmt = output_format_for(named_path);
    if (!ofmt)
        throw cannot_create(QStringLiteral("不支持的输出格式"));
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, ofmt, nullptr, nullptr) < 0 || !raw)
        throw std::bad_alloc();
    s.output.reset(raw);
    // No random identifiers or library versions in the file: a job run twice gives one file.
    s.output->flags |= AVFMT_FLAG_BITEXACT;

    s.plan = plan_encoder(settings, format.source_bits);
    const AVCodec* codec = avcodec_find_encoder_by_name(s.plan.encoder.c_str());
    if (!codec)
        throw cannot_create(
            QStringLiteral("没有 %1 编码器").arg(QString::fromStdString(s.plan.encoder)));

    // The encoder's pixel format nearest to the source's, so depth and chroma survive. An RGB
    // source becomes 4:2:0 YUV, the form players expect, except for the lossless encoder: there
    // it stays RGB, since any YUV would lose colour the user chose that encoder to keep.
    AVPixelFormat source_format = format.source_pixel_format;
    const bool rgb_source = source_format != AV_PIX_FMT_NONE && is_rgb_format(source_format);
    if (source_format == AV_PIX_FMT_NONE || (rgb_source && s.plan.codec != VideoCodec::FFV1))
        source_format = format.source_bits > 8 ? AV_PIX_FMT_YUV420P10 : AV_PIX_FMT_YUV420P;
    // Never one with alpha: the frames made between the source's carry none, so the output's
    // alpha would flicker between the source's and opaque from one frame to the next. ProRes's
    // profiles here (proxy to HQ) are 4:2:2 ones: a 4:4:4 picture would go into a file whose
    // profile says 4:2:2.
    std::vector<AVPixelFormat> opaque;
    for (const AVPixelFormat* p = codec->pix_fmts; p && *p != AV_PIX_FMT_NONE; ++p) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*p);
        if (d && !(d->flags & AV_PIX_FMT_FLAG_ALPHA) &&
            (s.plan.codec != VideoCodec::ProRes || d->log2_chroma_w == 1))
            opaque.push_back(*p);
    }
    AVPixelFormat pix = source_format;
    if (!opaque.empty()) {
        opaque.push_back(AV_PIX_FMT_NONE);
        pix = avcodec_find_best_pix_fmt_of_list(opaque.data(), source_format, 0, nullptr);
        if (pix == AV_PIX_FMT_NONE)
            pix = opaque.front();
    }
    // The deprecated full-range "J" formats say no more than the range tag does.
    if (pix == AV_PIX_FMT_YUVJ420P && codec->id != AV_CODEC_ID_MJPEG)
        pix = AV_PIX_FMT_YUV420P;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pix);
    s.size = format.size;
    // FFV1 codes odd sides in any subsampling; the others need even sides where it halves.
    const bool even_sides = s.plan.codec != VideoCodec::FFV1;
    if (even_sides && desc && desc->log2_chroma_w > 0)
        s.size.width &= ~1;
    if (even_sides && desc && desc->log2_chroma_h > 0)
        s.size.height &= ~1;
    if (s.size.width < 2 || s.size.height < 2)
        throw Failure(
            QStringLiteral("尺寸过小: %1×%2").arg(format.size.width).arg(format.size.height));

    s.encoder.reset(avcodec_alloc_context3(codec));
    if (!s.encoder)
        throw std::bad_alloc();
    AVCodecContext* e = s.encoder.get();
    e->width = s.size.width;
    e->height = s.size.height;
    e->pix_fmt = pix;
    e->time_base = format.time_base;
    // AVI states one rate in its header and counts time in frames: given a finer clock it
    // declared that clock as the rate (600 FPS) and indexed an empty frame for every tick.
    // Frames go there by their slot at the nominal rate instead.
    if (std::strcmp(ofmt->name, "avi") == 0 && format.frame_rate.num > 0) {
        e->time_base = av_inv_q(format.frame_rate);
        s.frame_slots = true;
    }
    if (format.frame_rate.num > 0)
        e->framerate = format.frame_rate;
    e->sample_aspect_ratio = format.sample_aspect;
    // An untagged "J" format is full range all the same. RGB written as YUV takes the limited
    // range, as FFmpeg's own tools write it: players that ignore the full-range flag (browsers
    // among them) would show full-range 4:2:0 with its blacks grey and its whites dull.
    const bool rgb_out = is_rgb_format(pix);
    if (rgb_source && !rgb_out)
        e->color_range = AVCOL_RANGE_MPEG;
    else if (is_full_range(format.colour.range, format.source_pixel_format))
        e->color_range = AVCOL_RANGE_JPEG;
    else
        e->color_range = format.colour.range;
    e->color_primaries = format.colour.primaries;
    e->color_trc = format.colour.transfer;
    e->colorspace = written_matrix(format.colour.matrix, rgb_source, rgb_out, s.size);
    e->chroma_sample_location = format.colour.chroma_location;
    // Interlaced sources are deinterlaced on reading: every frame written is a whole one.
    e->field_order = AV_FIELD_PROGRESSIVE;
    if (ofmt->flags & AVFMT_GLOBALHEADER)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Two cores are shared with the motion step: the encoder takes what it is given.
    AVDictionary* raw_opts = nullptr;
    for (const auto& [key, value] : s.plan.options)
        av_dict_set(&raw_opts, key.c_str(), value.c_str(), 0);
    // The same bytes on every machine: threads by the picture size, not by the cores.
    std::string x265_threads;
    for (const auto& [key, value] : thread_options(s.plan.codec, s.size)) {
        if (key == "x265-params")
            x265_threads = ":" + value;
        else
            av_dict_set(&raw_opts, key.c_str(), value.c_str(), 0);
    }
    if (s.plan.codec == VideoCodec::H265) {
        std::string params = "log-level=error" + x265_threads;
        const std::string hdr = x265_hdr_params(format.side_data);
        if (!hdr.empty())
            params += ":" + hdr;
        av_dict_set(&raw_opts, "x265-params", params.c_str(), 0);
    }
    // FFV1 cuts a picture into slices of a few samples each at least: a tiny one has too few.
    if (s.plan.codec == VideoCodec::FFV1 && (s.size.width < 32 || s.size.height < 32))
        av_dict_set(&raw_opts, "slices", "1", 0);
    const int opened = avcodec_open2(e, codec, &raw_opts);
    av_dict_free(&raw_opts);
    if (opened < 0)
        throw cannot_create(s.explain(opened));
    s.watchdog = std::make_unique<EncoderWatchdog>(s.plan.encoder);

    s.video = avformat_new_stream(s.output.get(), nullptr);
    if (!s.video)
        throw std::bad_alloc();
    avcodec_parameters_from_context(s.video->codecpar, e);
    s.video->time_base = e->time_base;
    if (format.frame_rate.num > 0)
        s.video->avg_frame_rate = format.frame_rate;
    s.video->sample_aspect_ratio = format.sample_aspect;
    for (const StreamSideData& sd : format.side_data) {
        if (uint8_t* d =
                av_stream_new_side_data(s.video, sd.type, static_cast<size_t>(sd.bytes.size())))
            std::memcpy(d, sd.bytes.constData(), static_cast<size_t>(sd.bytes.size()));
    }

    if (copy) {
        s.open_other(*copy);
        for (const auto& [key, value] : copy->tags)
            av_dict_set(&s.output->metadata, key.c_str(), value.c_str(), 0);
        // The video stream keeps the source's language and title.
        if (s.other && copy->video_stream_index >= 0 &&
            static_cast<unsigned>(copy->video_stream_index) < s.other->nb_streams) {
            av_dict_copy(&s.video->metadata, s.other->streams[copy->video_stream_index]->metadata,
                         0);
            av_dict_set(&s.video->metadata, "handler_name", nullptr, 0);
            av_dict_set(&s.video->metadata, "encoder", nullptr, 0);
        }
    }

    const QByteArray url = QByteArrayLiteral("file:") + media_file_bytes(path);
    const int io = avio_open2(&s.output->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, nullptr);
    if (io < 0)
        throw cannot_create(s.explain(io));
    AVDictionary* header_options = metadata_muxer_options(s.output.get(), s.output->metadata);
    const int header = avformat_write_header(s.output.get(), &header_options);
    av_dict_free(&header_options);
    if (header < 0)
        throw cannot_create(s.explain(header));
    // The muxer has now set the stream's clock. Matroska, WebM and FLV count milliseconds
    // whatever the stream asks for: past 1000 frames a second, frames would share a time, and
    // players drop or reorder them.
    if (format.frame_rate.num > 0 && format.frame_rate.den > 0 &&
        av_cmp_q(av_mul_q(s.video->time_base, format.frame_rate), av_make_q(1, 1)) > 0) {
        const QStringList finer = containers_taking(
            s.plan.codec, {QStringLiteral("mp4"), QStringLiteral("mov")}, QString());
        throw Failure(QStringLiteral("%1 文件的时间只精确到 1/%2 秒，装不下 %3 FPS 的视频，%4: %5")
                          .arg(container_extension(named_path).toUpper())
                          .arg(s.video->time_base.den / std::max(1, s.video->time_base.num))
                          .arg(av_q2d(format.frame_rate), 0, 'g', 6)
                          .arg(finer.isEmpty()
                                   ? QStringLiteral("请选较低的倍数或帧率")
                                   : QStringLiteral("请换用 ") + finer.join(QStringLiteral(" 或 ")))
                          .arg(named_path));
    }
}

MediaWriter::~MediaWriter() {
    // A job that stops or fails midway frees an encoder that never saw the end of its stream.
    // SVT-AV1 then waits in its teardown for packets that never come, for ever, and no stop
    // request or signal could end the job. Told that the stream has ended, it finishes what it
    // holds (a few frames' work) and lets go.
    if (s_->watchdog && !s_->watchdog->abandoned() && !s_->finished && s_->encoder &&
        avcodec_is_open(s_->encoder.get()) && s_->plan.codec == VideoCodec::AV1) {
        AVCodecContext* e = s_->encoder.get();
        try {
            s_->watchdog->run([&] {
                if (avcodec_send_frame(e, nullptr) >= 0)
                    while (avcodec_receive_packet(e, s_->packet.get()) >= 0)
                        av_packet_unref(s_->packet.get());
            });
        } catch (...) {
            // Given up like any other call; what is left is below.
        }
    }
    // An encoder call given up on is still running on its thread, inside this state: the state
    // goes only once that call is over, as freeing it under the call would crash the program
    // the user asked only to stop.
    if (s_->watchdog && s_->watchdog->abandoned()) {
        State* state = s_.release();
        state->watchdog->release_when_done([state] { delete state; });
    }
}

void MediaWriter::watch(const CancelToken* cancel) {
    if (s_->watchdog)
        s_->watchdog->watch(cancel);
}

cv::Size MediaWriter::frame_size() const {
    return s_->size;
}

VideoCodec MediaWriter::codec() const {
    return s_->plan.codec;
}

void MediaWriter::write(const Frame& image, int64_t pts, int64_t duration,
                        const AVFrame* original) {
    State& s = *s_;
    AVCodecContext* e = s.encoder.get();
    AvFramePtr frame = make_frame();
    // The decoder's picture serves while it has the opened size (a stream may change its size
    // midway; such frames are brought to it through B, G, R).
    const bool use_original = original && original->width == s.format.size.width &&
                              original->height == s.format.size.height;
    if (use_original && original->format == e->pix_fmt) {
        if (av_frame_ref(frame.get(), original) < 0)
            throw std::bad_alloc();
        // Cropping an odd side off the right or the bottom only narrows the picture.
        frame->width = s.size.width;
        frame->height = s.size.height;
    } else {
        frame->format = e->pix_fmt;
        frame->width = s.size.width;
        frame->height = s.size.height;
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            throw std::bad_alloc();
        const int matrix = sws_matrix(e->colorspace, s.size.height);
        const bool out_full = e->color_range == AVCOL_RANGE_JPEG;
        if (use_original) {
            const auto in_format = static_cast<AVPixelFormat>(original->format);
            if (!s.from_original || s.original_format != in_format) {
                s.from_original =
                    make_converter(s.size.width, s.size.height, in_format, e->pix_fmt,
                                   SWS_BICUBIC | SWS_ACCURATE_RND, matrix,
                                   is_full_range(original->color_range, in_format), out_full);
                s.original_format = in_format;
            }
            sws_scale(s.from_original.get(), original->data, original->linesize, 0, s.size.height,
                      frame->data, frame->linesize);
        } else {
            Frame picture = image;
            if (picture.cols != s.format.size.width || picture.rows != s.format.size.height)
                cv::resize(image, picture, s.format.size, 0, 0, cv::INTER_LINEAR);
            if (picture.cols != s.size.width || picture.rows != s.size.height)
                picture = picture(cv::Rect(0, 0, s.size.width, s.size.height));
            if (!readable_past_end(picture))
                picture = padded_copy(picture);
            const AVPixelFormat in_format =
                picture.depth() == CV_16U ? AV_PIX_FMT_BGR48 : AV_PIX_FMT_BGR24;
            // Built again when the pictures' depth changes: one made for 8-bit samples would
            // read 16-bit ones as twice as many pixels.
            if (!s.from_bgr || s.bgr_format != in_format) {
                s.from_bgr = make_converter(s.size.width, s.size.height, in_format, e->pix_fmt,
                                            SWS_BILINEAR, matrix, true, out_full);
                s.bgr_format = in_format;
            }
            const uint8_t* planes[4] = {picture.data, nullptr, nullptr, nullptr};
            const int strides[4] = {static_cast<int>(picture.step[0]), 0, 0, 0};
            sws_scale(s.from_bgr.get(), planes, strides, 0, s.size.height, frame->data,
                      frame->linesize);
        }
    }
    // Most encoders take their colour tags from their own settings; ProRes writes each
    // frame's into its frame header, which players and FFmpeg read before the container's. A
    // decoder's frame type means nothing to the encoder.
    frame->color_range = e->color_range;
    frame->color_primaries = e->color_primaries;
    frame->color_trc = e->color_trc;
    frame->colorspace = e->colorspace;
    frame->chroma_location = e->chroma_sample_location;
    if (s.frame_slots) {
        const auto rounding = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
        pts = std::max(av_rescale_q_rnd(pts, s.format.time_base, e->time_base, rounding),
                       s.last_slot + 1);
        // One index entry per frame: a frame longer than its slot would add empty ones.
        duration = 1;
        s.last_slot = pts;
    }
    frame->pts = pts;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    s.durations[pts] = std::max<int64_t>(duration, 1);
    s.send(frame.get());
}

void MediaWriter::finish() {
    State& s = *s_;
    if (s.finished)
        return;
    s.send(nullptr);
    s.flush_other();
    const int trailer = av_write_trailer(s.output.get());
    if (trailer < 0)
        s.write_failed(trailer);
    if (s.output->pb && s.output->pb->error < 0)
        s.write_failed(s.output->pb->error);
    const int closed = avio_closep(&s.output->pb);
    if (closed < 0)
        s.write_failed(closed);
    s.finished = true;
}

QStringList MediaWriter::damaged_streams(int at_least) const {
    QStringList out;
    for (const OutStream& s : s_->streams)
        if (s.damaged >= std::max(1, at_least))
            out << QStringLiteral("%1 有 %2 处数据损坏").arg(s.what).arg(s.damaged);
    return out;
}

double MediaWriter::video_duration() const {
    const State& s = *s_;
    if (s.end_pts < s.first_pts)
        return 0.0;
    return static_cast<double>(s.end_pts - s.first_pts) * av_q2d(s.encoder->time_base);
}

}  // namespace corvanta
