// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/frame_io.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <set>

#include <opencv2/imgproc.hpp>

#include "engine/core/failure.h"
#include "engine/platform/paths.h"
#include "engine/core/worker_pool.h"
#include "engine/media/media_writer.h"
#include "engine/media/stream_duration.h"
#include "engine/media/sws_room.h"

namespace corvanta {

struct FrameReader::State {
    AvInput input;
    AvCodecContextPtr decoder;
    AVStream* stream = nullptr;
    AvPacketPtr packet = make_packet();
    AvFramePtr frame = make_frame();
    SwsPtr to_bgr;
    AVPixelFormat sws_format = AV_PIX_FMT_NONE;
    cv::Size sws_size;
    bool draining = false;
    bool ended = false;
    int64_t last_pts = AV_NOPTS_VALUE;
    int64_t nominal_duration = 0;  // one frame at the nominal rate, in the stream's time base
    SharedAvFrame pending;         // the frame a seek found, for the next read
    bool first_read = true;
    // Packets the decoder refused and pictures it marked as broken: read on the job's thread
    // while this one decodes ahead.
    std::atomic<int> damaged{0};
    int working_bits = 8;             // every picture's, from the first one on
    std::atomic<int> deeper_bits{0};  // a later picture's depth, when deeper than that

    std::unique_ptr<Deinterlacer> deinterlacer;  // for an interlaced source, when asked
    std::shared_ptr<OtherStreams> others;        // the other streams' packets, when asked

    AVFrame* next() {
        return deinterlacer ? deinterlacer->next([this] { return decoded(); }) : decoded();
    }

    // The next decoded picture, or null at the end.
    AVFrame* decoded() {
        for (;;) {
            const int got = avcodec_receive_frame(decoder.get(), frame.get());
            if (got >= 0) {
                if ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags != 0)
                    ++damaged;
                return frame.get();
            }
            if (got == AVERROR_EOF || ended)
                return nullptr;
            if (got != AVERROR(EAGAIN))
                ++damaged;
            // Anything else than "send more" is a broken picture: the decoder goes on with the
            // next packet, as players do.
            if (draining) {
                ended = true;
                return nullptr;
            }
            for (;;) {
                const int rc = av_read_frame(input.get(), packet.get());
                if (rc < 0) {
                    avcodec_send_packet(decoder.get(), nullptr);
                    draining = true;
                    break;
                }
                if (packet->stream_index != stream->index) {
                    if (others)
                        others->push(packet.get());
                    av_packet_unref(packet.get());
                    continue;
                }
                // A damaged packet is skipped, as players do, and counted: a job that lost
                // pictures to it has not read the whole video.
                const int sent = avcodec_send_packet(decoder.get(), packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF)
                    ++damaged;
                av_packet_unref(packet.get());
                break;
            }
        }
    }

    void to_image(const AVFrame* f, int bits, Frame& image) {
        const auto format = static_cast<AVPixelFormat>(f->format);
        const cv::Size size(f->width, f->height);
        const bool deep = bits > 8;
        if (!to_bgr || format != sws_format || size != sws_size) {
            const AVPixelFormat out = deep ? AV_PIX_FMT_BGR48 : AV_PIX_FMT_BGR24;
            // The stream's own matrix and range; the writer uses the same ones back.
            to_bgr = make_converter(
                f->width, f->height, format, out, SWS_BILINEAR | SWS_FULL_CHR_H_INT,
                sws_matrix(f->colorspace, f->height), is_full_range(f->color_range, format), true);
            sws_format = format;
            sws_size = size;
        }
        image = sws_destination(f->height, f->width, deep ? CV_16UC3 : CV_8UC3);
        uint8_t* planes[4] = {image.data, nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(image.step[0]), 0, 0, 0};
        sws_scale(to_bgr.get(), f->data, f->linesize, 0, f->height, planes, strides);
    }
};

namespace {

// HDR10's static metadata (the mastering display, the content light level) can live only in
// the video's own headers, an SEI of HEVC or AV1's metadata OBUs, which the container then does
// not repeat: the decoder hands it out with every picture instead. What the container lacks is
// taken from the first picture, so that the written stream and container say it too; without
// it a display tone-maps the picture for a default it was not graded for.
void add_frame_side_data(const AVFrame* frame, std::vector<StreamSideData>& side_data) {
    static constexpr std::pair<AVFrameSideDataType, AVPacketSideDataType> kCarried[] = {
        {AV_FRAME_DATA_MASTERING_DISPLAY_METADATA, AV_PKT_DATA_MASTERING_DISPLAY_METADATA},
        {AV_FRAME_DATA_CONTENT_LIGHT_LEVEL, AV_PKT_DATA_CONTENT_LIGHT_LEVEL},
    };
    for (const auto& [frame_type, stream_type] : kCarried) {
        const bool known =
            std::any_of(side_data.begin(), side_data.end(),
                        [&](const StreamSideData& sd) { return sd.type == stream_type; });
        const AVFrameSideData* sd = av_frame_get_side_data(frame, frame_type);
        if (!known && sd && sd->data && sd->size > 0)
            side_data.push_back({stream_type, QByteArray(reinterpret_cast<const char*>(sd->data),
                                                         static_cast<qsizetype>(sd->size))});
    }
}

std::vector<StreamSideData> stream_side_data(const AVStream* stream) {
    std::vector<StreamSideData> out;
    for (int i = 0; i < stream->nb_side_data; ++i) {
        const AVPacketSideData& sd = stream->side_data[i];
        out.push_back({sd.type, QByteArray(reinterpret_cast<const char*>(sd.data),
                                           static_cast<qsizetype>(sd.size))});
    }
    return out;
}

VideoSourceInfo describe(const QString& path, const AVFormatContext* input, const AVStream* st) {
    VideoSourceInfo info;
    info.path = path;
    info.stream_index = st->index;
    info.time_base = st->time_base;
    AVRational rate = st->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = st->r_frame_rate;
    info.frame_rate = rate.num > 0 && rate.den > 0 ? rate : AVRational{0, 1};
    // The rate the timestamps are laid out on agrees with frames over duration: a constant-rate
    // stream, whose times only carry its container's rounding (Matroska keeps milliseconds).
    const AVRational nominal = st->r_frame_rate;
    if (nominal.num > 0 && nominal.den > 0 && st->avg_frame_rate.num > 0 &&
        st->avg_frame_rate.den > 0) {
        const double r = av_q2d(nominal);
        info.constant_rate = std::abs(r - av_q2d(st->avg_frame_rate)) <= r * 0.005;
        if (info.constant_rate)
            info.frame_rate = nominal;
    }
    info.start_time = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
    const AVCodecParameters* par = st->codecpar;
    info.width = par->width;
    info.height = par->height;
    info.pixel_format = static_cast<AVPixelFormat>(par->format);
    info.bits = pixel_format_bits(info.pixel_format);
    info.sample_aspect =
        st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
    info.colour.range = par->color_range;
    info.colour.primaries = par->color_primaries;
    info.colour.transfer = par->color_trc;
    info.colour.matrix = par->color_space;
    info.colour.chroma_location = par->chroma_location;
    info.side_data = stream_side_data(st);
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        info.duration = static_cast<double>(st->duration) * av_q2d(st->time_base);
    else if (const double tagged = tagged_stream_duration(st); tagged > 0.0)
        info.duration = tagged;
    else if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        info.duration = static_cast<double>(input->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            ++info.audio_streams;
    return info;
}

// The container's frame count, or one worked out from its duration and rate.
int reported_count(const AVStream* st, const VideoSourceInfo& info) {
    if (st->nb_frames > 0)
        return static_cast<int>(std::min<int64_t>(st->nb_frames, std::numeric_limits<int>::max()));
    if (info.duration > 0.0 && info.frame_rate.num > 0)
        return static_cast<int>(std::lround(info.duration * av_q2d(info.frame_rate)));
    return 0;
}

}  // namespace

FrameReader::FrameReader(const QString& video_path) : state_(std::make_unique<State>()) {
    const auto cannot_open = [&] {
        return Failure(QStringLiteral("无法打开视频文件: %1").arg(video_path));
    };
    State& s = *state_;
    s.input = open_media_input(video_path);
    if (!s.input)
        throw cannot_open();
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(s.input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        throw cannot_open();
    s.stream = s.input->streams[index];
    for (unsigned i = 0; i < s.input->nb_streams; ++i)
        if (static_cast<int>(i) != index)
            s.input->streams[i]->discard = AVDISCARD_ALL;
    s.decoder.reset(avcodec_alloc_context3(codec));
    if (!s.decoder)
        throw std::bad_alloc();
    avcodec_parameters_to_context(s.decoder.get(), s.stream->codecpar);
    s.decoder->pkt_timebase = s.stream->time_base;
    // Frame threads each hold pictures of their own: a few are plenty next to the motion step.
    s.decoder->thread_count = std::clamp(usable_cores(), 1, 4);
    if (avcodec_open2(s.decoder.get(), codec, nullptr) < 0)
        throw cannot_open();
    info_ = describe(video_path, s.input.get(), s.stream);
    fps_ = info_.frame_rate.num > 0 ? av_q2d(info_.frame_rate) : 0.0;
    reported_frames_ = reported_count(s.stream, info_);
    if (fps_ > 0.0)
        s.nominal_duration =
            std::max<int64_t>(1, av_rescale_q(1, av_inv_q(info_.frame_rate), s.stream->time_base));
}

FrameReader::~FrameReader() = default;

int FrameReader::damaged_pictures() const {
    return state_->damaged.load();
}

int FrameReader::deeper_bits() const {
    return state_->deeper_bits.load();
}

bool FrameReader::read(Frame& frame) {
    DecodedFrame decoded;
    if (!read(decoded, false))
        return false;
    frame = std::move(decoded.image);
    return true;
}

bool FrameReader::read(DecodedFrame& out, bool keep_original) {
    State& s = *state_;
    AvFramePtr held;
    AVFrame* f = nullptr;
    if (s.pending) {
        held.reset(av_frame_clone(s.pending.get()));
        s.pending.reset();
        f = held.get();
    } else {
        f = s.next();
    }
    if (!f)
        return false;
    const int bits = pixel_format_bits(static_cast<AVPixelFormat>(f->format));
    // The source's facts are settled with the first picture and never touched again: a caller
    // reading on another thread looks at them once it has that picture, while the later ones
    // are being decoded. So the side data comes from the first picture, and so does the
    // working depth (the decoder's, not the container's guess).
    if (s.first_read) {
        s.first_read = false;
        add_frame_side_data(f, info_.side_data);
        info_.bits = std::max(info_.bits, bits);
        s.working_bits = info_.bits;
    }
    // A stream that grows deeper midway (8 bits, then 10) keeps the depth it began with: every
    // picture of one job has one sample type, which the frames between two of them need, and
    // the later ones are brought to it rather than written as what they are not.
    if (bits > s.working_bits)
        s.deeper_bits.store(std::max(s.deeper_bits.load(), bits));
    s.to_image(f, s.working_bits, out.image);
    int64_t pts = f->best_effort_timestamp;
    const int64_t step = f->pkt_duration > 0 ? f->pkt_duration : s.nominal_duration;
    // Times must rise for the frames between to have a place: a missing or repeated time
    // follows the one before by a frame.
    if (pts == AV_NOPTS_VALUE || (s.last_pts != AV_NOPTS_VALUE && pts <= s.last_pts))
        pts = s.last_pts == AV_NOPTS_VALUE ? 0 : s.last_pts + std::max<int64_t>(step, 1);
    out.pts = pts;
    out.duration = step;
    s.last_pts = pts;
    out.original = keep_original ? share_frame(f) : nullptr;
    av_frame_unref(f);
    return true;
}

void FrameReader::deinterlace(FieldOrder order) {
    state_->deinterlacer = std::make_unique<Deinterlacer>(order, state_->stream->time_base);
}

bool FrameReader::seek(double seconds, bool exact) {
    State& s = *state_;
    const AVRational tb = s.stream->time_base;
    const int64_t start = s.stream->start_time != AV_NOPTS_VALUE ? s.stream->start_time : 0;
    const int64_t target = start + static_cast<int64_t>(std::llround(seconds / av_q2d(tb)));
    if (av_seek_frame(s.input.get(), s.stream->index, target, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(s.decoder.get());
    if (s.deinterlacer)
        s.deinterlacer->reset();
    s.draining = false;
    s.ended = false;
    s.last_pts = AV_NOPTS_VALUE;
    // Decoded from the key frame before; the frames before the target are dropped here.
    const int64_t half = std::max<int64_t>(s.nominal_duration / 2, 1);
    for (;;) {
        AVFrame* f = s.next();
        if (!f)
            return false;
        const int64_t pts = f->best_effort_timestamp;
        if (!exact || pts == AV_NOPTS_VALUE || pts + half >= target) {
            s.pending = share_frame(f);
            av_frame_unref(f);
            return true;
        }
        av_frame_unref(f);
    }
}

bool FrameReader::skip() {
    State& s = *state_;
    if (s.pending) {
        s.pending.reset();
        return true;
    }
    AVFrame* f = s.next();
    if (!f)
        return false;
    s.last_pts = f->best_effort_timestamp;
    av_frame_unref(f);
    return true;
}

std::shared_ptr<OtherStreams> FrameReader::hand_other_streams() {
    State& s = *state_;
    if (!s.others) {
        s.others = std::make_shared<OtherStreams>(s.input.get(), s.stream->index);
        for (unsigned i = 0; i < s.input->nb_streams; ++i)
            if (s.input->streams[i] != s.stream)
                s.input->streams[i]->discard = AVDISCARD_DEFAULT;
    }
    return s.others;
}

struct OtherStreams::Queue {
    mutable std::mutex mutex;
    std::deque<AvPacketPtr> packets;
    size_t bytes = 0;
};

OtherStreams::OtherStreams(const AVFormatContext* input, int video_stream_index)
    : queue_(std::make_unique<Queue>()) {
    layout_ = avformat_alloc_context();
    if (!layout_)
        throw std::bad_alloc();
    try {
        copy_layout(input, video_stream_index);
    } catch (...) {
        avformat_free_context(layout_);
        throw;
    }
}

void OtherStreams::copy_layout(const AVFormatContext* input, int video_stream_index) {
    input_format_ = QString::fromUtf8(input->iformat ? input->iformat->name : "");
    // Every stream keeps its place, the picture's too, so that a packet's index is the same in
    // the source and here.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* in = input->streams[i];
        AVStream* st = avformat_new_stream(layout_, nullptr);
        if (!st || avcodec_parameters_copy(st->codecpar, in->codecpar) < 0)
            throw std::bad_alloc();
        st->id = in->id;
        st->time_base = in->time_base;
        st->start_time = in->start_time;
        st->duration = in->duration;
        st->disposition = in->disposition;
        st->sample_aspect_ratio = in->sample_aspect_ratio;
        st->avg_frame_rate = in->avg_frame_rate;
        st->r_frame_rate = in->r_frame_rate;
        if (static_cast<int>(i) == video_stream_index)
            st->discard = AVDISCARD_ALL;
        av_dict_copy(&st->metadata, in->metadata, 0);
        for (int k = 0; k < in->nb_side_data; ++k) {
            const AVPacketSideData& sd = in->side_data[k];
            if (uint8_t* d = av_stream_new_side_data(st, sd.type, sd.size))
                std::memcpy(d, sd.data, sd.size);
        }
    }
    av_dict_copy(&layout_->metadata, input->metadata, 0);
    layout_->start_time = input->start_time;
    layout_->duration = input->duration;
    if (input->nb_chapters > 0) {
        layout_->chapters =
            static_cast<AVChapter**>(av_calloc(input->nb_chapters, sizeof(AVChapter*)));
        if (!layout_->chapters)
            throw std::bad_alloc();
        for (unsigned c = 0; c < input->nb_chapters; ++c) {
            const AVChapter* in = input->chapters[c];
            auto* out = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
            if (!out)
                throw std::bad_alloc();
            layout_->chapters[layout_->nb_chapters++] = out;
            out->id = in->id;
            out->time_base = in->time_base;
            out->start = in->start;
            out->end = in->end;
            av_dict_copy(&out->metadata, in->metadata, 0);
        }
    }
}

OtherStreams::~OtherStreams() {
    avformat_free_context(layout_);
}

void OtherStreams::push(AVPacket* packet) {
    AvPacketPtr kept = make_packet();
    av_packet_move_ref(kept.get(), packet);
    const std::lock_guard lock(queue_->mutex);
    queue_->bytes += static_cast<size_t>(std::max(kept->size, 0));
    queue_->packets.push_back(std::move(kept));
}

bool OtherStreams::pop(AVPacket* packet) {
    AvPacketPtr next;
    {
        const std::lock_guard lock(queue_->mutex);
        if (queue_->packets.empty())
            return false;
        next = std::move(queue_->packets.front());
        queue_->packets.pop_front();
        queue_->bytes -= static_cast<size_t>(std::max(next->size, 0));
    }
    av_packet_move_ref(packet, next.get());
    return true;
}

size_t OtherStreams::queued_bytes() const {
    const std::lock_guard lock(queue_->mutex);
    return queue_->bytes;
}

std::optional<VideoSourceInfo> probe_video_source(const QString& path) {
    AvInput input = open_media_input(path);
    if (!input)
        return std::nullopt;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return std::nullopt;
    return describe(path, input.get(), input->streams[index]);
}

FrameWriter::FrameWriter(const QString& output_path, double fps, cv::Size size) : size_(size) {
    VideoOutputFormat format;
    format.size = size;
    const AVRational rate = av_d2q(fps > 0.0 ? fps : 30.0, 1'000'000);
    format.frame_rate = rate;
    format.time_base = av_inv_q(rate);
    try {
        writer_ = std::make_unique<MediaWriter>(output_path, output_path, EncoderSettings{}, format,
                                                nullptr, nullptr);
    } catch (const Failure&) {
        throw Failure(QStringLiteral("无法创建视频文件"));
    }
}

FrameWriter::~FrameWriter() = default;

bool FrameWriter::write(const Frame& frame) {
    const bool resized = frame.size() != size_;
    writer_->write(frame, index_++, 1);
    return resized;
}

void FrameWriter::close() {
    if (writer_)
        writer_->finish();
}

QString extract_start_line(const QString& video_path) {
    return QStringLiteral("📦 正在提取视频帧: %1").arg(file_name(video_path));
}
QString video_info_line(double fps, int total_frames) {
    return QStringLiteral("📊 视频信息: %1 FPS, %2 帧").arg(fps, 0, 'f', 2).arg(total_frames);
}
QString extract_progress_status(int frame_count, int total_frames) {
    return QStringLiteral("📦 提取帧中... %1/%2").arg(frame_count).arg(total_frames);
}
QString extract_done_line(int frame_count) {
    return QStringLiteral("✅ 提取完成: %1 帧").arg(frame_count);
}
QString save_start_line(const QString& output_path) {
    return QStringLiteral("💾 正在保存视频: %1").arg(file_name(output_path));
}
QString save_progress_status(int written, int total_frames) {
    return QStringLiteral("💾 保存视频中... %1/%2").arg(written).arg(total_frames);
}
QString save_done_line(const QString& output_path) {
    return QStringLiteral("✅ 视频保存到: %1").arg(output_path);
}
QString size_mismatch_line() {
    return QStringLiteral("⚠️ 检测到帧尺寸不一致，正在进行调整...");
}
QString size_adjusted_line() {
    return QStringLiteral("✅ 帧尺寸调整完成");
}

ExtractedVideo extract_frames(const QString& video_path, Reporter& reporter, int max_frames) {
    reporter.log(extract_start_line(video_path));
    FrameReader reader(video_path);
    const int total_frames = reader.reported_frame_count();
    reporter.log(video_info_line(reader.fps(), total_frames));

    ExtractedVideo result;
    result.fps = reader.fps();
    int frame_count = 0;
    reporter.status(QStringLiteral("📦 提取帧中..."), 0.0);
    Frame frame;
    while (reader.read(frame)) {
        result.frames.push_back(frame.clone());
        ++frame_count;
        if (total_frames > 0) {
            reporter.status(extract_progress_status(frame_count, total_frames),
                            frame_count * 100.0 / total_frames);
        }
        if (max_frames != 0 && frame_count >= max_frames)
            break;
    }
    reporter.log(extract_done_line(frame_count));
    reporter.status(QStringLiteral("📦 帧提取完成"), 100.0);
    return result;
}

void save_video(const FrameSequence& frames, const QString& output_path, double fps,
                Reporter& reporter) {
    if (frames.empty())
        throw Failure(QStringLiteral("没有帧可以保存"));
    reporter.log(save_start_line(output_path));

    std::set<int> heights;
    std::set<int> widths;
    for (const Frame& f : frames) {
        heights.insert(f.rows);
        widths.insert(f.cols);
    }
    const bool mixed_sizes = heights.size() > 1 || widths.size() > 1;
    // The writer resizes each odd frame as it writes it, so no second sequence is ever built.
    if (mixed_sizes) {
        reporter.log(size_mismatch_line());
        reporter.log(size_adjusted_line());
    }

    FrameWriter writer(output_path, fps, frames.front().size());
    const int total_frames = static_cast<int>(frames.size());
    reporter.status(QStringLiteral("💾 保存视频中..."), 0.0);
    for (int i = 0; i < total_frames; ++i) {
        writer.write(frames[static_cast<size_t>(i)]);
        reporter.status(save_progress_status(i + 1, total_frames), (i + 1) * 100.0 / total_frames);
    }
    writer.close();
    reporter.log(save_done_line(output_path));
    reporter.status(QStringLiteral("💾 视频保存完成"), 100.0);
}

}  // namespace corvanta
