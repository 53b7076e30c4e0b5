// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/deinterlace.h"

#include <algorithm>
#include <stdexcept>

#include <opencv2/core.hpp>

#include "engine/core/failure.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
}

namespace corvanta {

namespace {

struct GraphFreer {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFreer>;

// A graph "buffer → `filters` → buffersink" for frames like `like`; the two ends are handed
// back.
GraphPtr make_graph(const AVFrame* like, AVRational time_base, const QString& filters,
                    AVFilterContext** source, AVFilterContext** sink) {
    GraphPtr graph(avfilter_graph_alloc());
    if (!graph)
        throw std::bad_alloc();
    graph->nb_threads = 1;  // the job's pairs already use every core
    const AVRational sar =
        like->sample_aspect_ratio.num > 0 ? like->sample_aspect_ratio : AVRational{1, 1};
    const QByteArray args =
        QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
            .arg(like->width)
            .arg(like->height)
            .arg(like->format)
            .arg(time_base.num)
            .arg(time_base.den)
            .arg(sar.num)
            .arg(sar.den)
            .toLatin1();
    if (avfilter_graph_create_filter(source, avfilter_get_by_name("buffer"), "in", args.constData(),
                                     nullptr, graph.get()) < 0 ||
        avfilter_graph_create_filter(sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                     nullptr, graph.get()) < 0)
        throw Failure(QStringLiteral("无法建立去隔行滤镜"));
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        throw std::bad_alloc();
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = *source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = *sink;
    const QByteArray chain = filters.toLatin1();
    const int parsed =
        avfilter_graph_parse_ptr(graph.get(), chain.constData(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    if (parsed < 0 || avfilter_graph_config(graph.get(), nullptr) < 0)
        throw Failure(QStringLiteral("无法建立去隔行滤镜: %1").arg(filters));
    return graph;
}

FieldOrder order_of(AVFieldOrder tag) {
    switch (tag) {
        case AV_FIELD_TT:
        case AV_FIELD_TB:
            return FieldOrder::TopFirst;
        case AV_FIELD_BB:
        case AV_FIELD_BT:
            return FieldOrder::BottomFirst;
        default:
            return FieldOrder::Progressive;
    }
}

// The luma plane as floats; empty for a picture without one (packed RGB, say).
cv::Mat luma_of(const AVFrame* f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!d || (d->flags & AV_PIX_FMT_FLAG_RGB) || (d->flags & AV_PIX_FMT_FLAG_BITSTREAM) ||
        d->comp[0].plane != 0 || d->comp[0].step > 2 || f->height < 8)
        return {};
    const int type = d->comp[0].depth > 8 ? CV_16UC1 : CV_8UC1;
    const cv::Mat plane(f->height, f->width, type, f->data[0], static_cast<size_t>(f->linesize[0]));
    cv::Mat out;
    plane.convertTo(out, CV_32F, 1.0 / (1 << (d->comp[0].depth - 8)));
    return out;
}

cv::Mat field(const cv::Mat& frame, int parity) {
    cv::Mat out(frame.rows / 2, frame.cols, CV_32F);
    for (int i = 0; i < out.rows; ++i)
        frame.row(2 * i + parity).copyTo(out.row(i));
    return out;
}

// How far `lines` lie from the lines halfway between those of `other` (the field of the other
// parity): the mean square of `lines` row i against the mean of `other`'s rows i + shift - 1
// and i + shift, shift 1 for a bottom field against a top one, 0 for the reverse.
double miss(const cv::Mat& lines, const cv::Mat& other, int shift) {
    const int rows = std::min(lines.rows, other.rows) - 1;
    const cv::Mat a = lines.rowRange(1, rows);
    const cv::Mat up = other.rowRange(shift, rows - 1 + shift);
    const cv::Mat down = other.rowRange(shift + 1, rows + shift);
    cv::Mat between = (up + down) * 0.5;
    cv::Mat diff = a - between;
    return cv::mean(diff.mul(diff))[0];
}

// Fields shot at two moments, a field apart, are told from whole frames by time rather than by
// their lines alone: a fine horizontal pattern combs as much as motion does (FFmpeg's idet took
// a test pattern's progressive frames for top-field-first ones). A field matches best what
// lies at its own moment: in a progressive frame the other field of the same frame, in an
// interlaced one the halfway mix of the other field of this frame and of the next.
class FieldVotes {
public:
    void add(const cv::Mat& now, const cv::Mat& next) {
        const cv::Mat top = field(now, 0);
        const cv::Mat bottom = field(now, 1);
        const cv::Mat top_mix = (top + field(next, 0)) * 0.5;
        const cv::Mat bottom_mix = (bottom + field(next, 1)) * 0.5;
        const double whole = 0.5 * (miss(bottom, top, 1) + miss(top, bottom, 0));
        const double top_first = miss(bottom, top_mix, 1);
        const double bottom_first = miss(top, bottom_mix, 0);
        const double fields = std::min(top_first, bottom_first);
        // A still or nearly still pair tells nothing: the three agree.
        constexpr double kMargin = 0.15;
        if (fields < whole * (1.0 - kMargin))
            ++(top_first <= bottom_first ? top_ : bottom_);
        else if (whole < fields * (1.0 - kMargin))
            ++progressive_;
    }
    // Interlaced only on clear evidence: most of the pairs that told something, and enough.
    FieldOrder verdict() const {
        const int fields = top_ + bottom_;
        if (fields < 5 || fields < 3 * progressive_)
            return FieldOrder::Progressive;
        return bottom_ > top_ ? FieldOrder::BottomFirst : FieldOrder::TopFirst;
    }

private:
    int top_ = 0;
    int bottom_ = 0;
    int progressive_ = 0;
};

}  // namespace

QString bwdif_options(FieldOrder order) {
    return QStringLiteral("mode=send_frame:parity=%1:deint=all")
        .arg(order == FieldOrder::BottomFirst ? QStringLiteral("bff") : QStringLiteral("tff"));
}

void add_deinterlace_filter(QStringList& args, FieldOrder order) {
    const QString bwdif = QStringLiteral("bwdif=") + bwdif_options(order);
    const qsizetype at = args.indexOf(QStringLiteral("-vf"));
    if (at >= 0 && at + 1 < args.size()) {
        args[at + 1] = bwdif + QStringLiteral(",") + args[at + 1];
        return;
    }
    // Before the output options: straight after the input.
    const qsizetype input = args.indexOf(QStringLiteral("-i"));
    const qsizetype place = input >= 0 ? input + 2 : args.size();
    args.insert(place, bwdif);
    args.insert(place, QStringLiteral("-vf"));
}

QString convert_deinterlace_line(const Interlacing& fields) {
    return QStringLiteral(
               "🎞️ 源视频为隔行扫描（%1，%2）：转换时用 bwdif "
               "去隔行，输出逐行视频")
        .arg(fields.order == FieldOrder::BottomFirst ? QStringLiteral("底场优先")
                                                     : QStringLiteral("顶场优先"),
             fields.detected ? QStringLiteral("由画面检测") : QStringLiteral("文件标注"));
}

QString deinterlace_line(const Interlacing& fields, double fps) {
    return QStringLiteral(
               "🎞️ 源视频为隔行扫描（%1，%2）：先用 bwdif 去隔行，每帧一张逐行画面（按帧率 "
               "%3 "
               "FPS，不按场率），再插帧")
        .arg(fields.order == FieldOrder::BottomFirst ? QStringLiteral("底场优先")
                                                     : QStringLiteral("顶场优先"),
             fields.detected ? QStringLiteral("由画面检测") : QStringLiteral("文件标注"))
        .arg(fps, 0, 'f', 2);
}

Interlacing find_interlacing(const QString& path, int stream_index) {
    Interlacing fields;
    AvInput input = open_media_input(path);
    if (!input)
        return fields;
    const AVCodec* codec = nullptr;
    const int index =
        av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, stream_index, -1, &codec, 0);
    if (index < 0 || !codec)
        return fields;
    const AVStream* st = input->streams[index];
    fields.order = order_of(st->codecpar->field_order);
    if (fields.interlaced())
        return fields;

    AvCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        throw std::bad_alloc();
    avcodec_parameters_to_context(decoder.get(), st->codecpar);
    decoder->pkt_timebase = st->time_base;
    decoder->thread_count = 2;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return fields;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (static_cast<int>(i) != index)
            input->streams[i]->discard = AVDISCARD_ALL;

    AvPacketPtr packet = make_packet();
    AvFramePtr frame = make_frame();
    int frames = 0;
    int flagged_top = 0;
    int flagged_bottom = 0;
    FieldVotes votes;
    cv::Mat previous;
    bool draining = false;
    while (frames < kInterlaceLookFrames) {
        const int got = avcodec_receive_frame(decoder.get(), frame.get());
        if (got == AVERROR(EAGAIN) && !draining) {
            int rc = 0;
            while ((rc = av_read_frame(input.get(), packet.get())) >= 0 &&
                   packet->stream_index != index)
                av_packet_unref(packet.get());
            if (rc < 0) {
                avcodec_send_packet(decoder.get(), nullptr);
                draining = true;
            } else {
                avcodec_send_packet(decoder.get(), packet.get());
                av_packet_unref(packet.get());
            }
            continue;
        }
        if (got < 0)
            break;
        ++frames;
        if (frame->interlaced_frame)
            ++(frame->top_field_first ? flagged_top : flagged_bottom);
        cv::Mat luma = luma_of(frame.get());
        if (!luma.empty() && !previous.empty() && previous.size() == luma.size())
            votes.add(previous, luma);
        previous = std::move(luma);
        av_frame_unref(frame.get());
    }
    // The pictures' own flags are a tag too, in the bitstream rather than the container.
    if (flagged_top + flagged_bottom > frames / 2) {
        fields.order =
            flagged_bottom > flagged_top ? FieldOrder::BottomFirst : FieldOrder::TopFirst;
        return fields;
    }
    fields.order = votes.verdict();
    fields.detected = fields.interlaced();
    return fields;
}

struct Deinterlacer::State {
    FieldOrder order;
    AVRational time_base;
    GraphPtr graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    int width = 0;
    int height = 0;
    int format = -1;
    bool flushed = false;
    AvFramePtr out = make_frame();
};

Deinterlacer::Deinterlacer(FieldOrder order, AVRational time_base) : s_(std::make_unique<State>()) {
    s_->order = order;
    s_->time_base = time_base;
}

Deinterlacer::~Deinterlacer() = default;

void Deinterlacer::reset() {
    s_->graph.reset();
    s_->flushed = false;
}

AVFrame* Deinterlacer::next(const std::function<AVFrame*()>& decoded) {
    State& s = *s_;
    av_frame_unref(s.out.get());
    for (;;) {
        if (s.graph) {
            const int rc = av_buffersink_get_frame(s.sink, s.out.get());
            if (rc >= 0)
                return s.out.get();
            if (rc != AVERROR(EAGAIN) || s.flushed)
                return nullptr;
        }
        AVFrame* in = decoded();
        if (!in) {
            if (!s.graph)
                return nullptr;
            if (av_buffersrc_add_frame(s.source, nullptr) < 0)
                return nullptr;
            s.flushed = true;
            continue;
        }
        // A stream that changes its size or format midway gets a graph for the new pictures.
        if (!s.graph || in->width != s.width || in->height != s.height || in->format != s.format) {
            s.graph = make_graph(in, s.time_base, QStringLiteral("bwdif=") + bwdif_options(s.order),
                                 &s.source, &s.sink);
            s.width = in->width;
            s.height = in->height;
            s.format = in->format;
            s.flushed = false;
        }
        // bwdif keeps the frame's own time and length (its properties are copied over).
        const int added = av_buffersrc_add_frame_flags(s.source, in, 0);
        av_frame_unref(in);
        if (added < 0)
            throw Failure(QStringLiteral("去隔行失败: %1").arg(av_error_text(added)));
    }
}

}  // namespace corvanta
