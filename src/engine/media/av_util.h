// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace corvanta {

// FFmpeg's objects each own a free function; these make every error path release them.
struct AvFormatInputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct AvCodecContextFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct AvFrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AvPacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AvCodecParametersFreer {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct SwsFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// An output file's context, with its file closed if it was opened.
struct AvOutputFreer {
    void operator()(AVFormatContext* c) const {
        if (c->pb && !(c->oformat->flags & AVFMT_NOFILE))
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

using AvInput = std::unique_ptr<AVFormatContext, AvFormatInputCloser>;
using AvOutput = std::unique_ptr<AVFormatContext, AvOutputFreer>;
using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextFreer>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFreer>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFreer>;
using AvCodecParametersPtr = std::unique_ptr<AVCodecParameters, AvCodecParametersFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;
// A decoded frame shared between the reader and whoever writes it unchanged.
using SharedAvFrame = std::shared_ptr<const AVFrame>;

AvFramePtr make_frame();
AvPacketPtr make_packet();
// A new reference to the same picture buffers.
SharedAvFrame share_frame(const AVFrame* frame);

// FFmpeg's error code as the user reads it: the common system causes in Chinese ("磁盘空间不足"),
// anything else as FFmpeg names it.
QString av_error_text(int code);
// The error table's FFmpeg part (engine/core/error_causes.h holds the rest): AVERROR(errno) as
// errno_cause, FFmpeg's own codes by name (AVERROR_INVALIDDATA -> "数据损坏或格式无法识别");
// an unknown one gives "FFmpeg 错误 (代码 N)".
QString av_error_cause(int code);
// FFmpeg's own English for a code, for the details shown with --verbose.
QString raw_av_error_text(int code);

// Opens a media file for reading by its bytes on disk, never as a protocol or device: the path is
// made absolute and handed to the "file" protocol alone, so a name like "pipe:1" or "-y.mp4" can
// only mean that file. Throws nothing; returns null and sets `error` on failure.
AvInput open_media_input(const QString& path, int* error = nullptr);

// The system's C name of a path (the bytes the file system holds), absolute.
QByteArray media_file_bytes(const QString& path);

// The number of bits each sample of a pixel format carries (8 for yuv420p, 10 for
// yuv420p10le); 8 for an unknown format.
int pixel_format_bits(AVPixelFormat format);

// The YUV <-> RGB matrix swscale is to use for a stream: its own, or for an untagged stream the
// one players assume by its size (BT.709 from 720 lines, BT.601 below). Reader and writer use
// the same, so a frame converted there and back keeps its colours.
int sws_matrix(AVColorSpace matrix, int height);
// Whether samples span the full 0-255 (or 0-1023 …) range: tagged so, or a full-range "J" format.
bool is_full_range(AVColorRange range, AVPixelFormat format);

// A converter between two pixel formats of one size that reads and writes YUV with `matrix`
// (from sws_matrix) and the given ranges (RGB is always full). Throws Failure
// "无法转换像素格式" when swscale has no way between the two.
SwsPtr make_converter(int width, int height, AVPixelFormat from, AVPixelFormat to, int flags,
                      int matrix, bool from_full, bool to_full);

// Keeps libav's own diagnostics off the terminal: the user reads our reasons, in Chinese.
void quiet_av_logs();

// Whether the muxer really starts with this stream copied into it. Its codec list says yes to
// more than it writes: FLAC into MP4 (still "experimental" in FFmpeg 5.1), FLAC and Opus into
// MOV, AV1 into MOV pass the list and fail only when the file's header is written. A muxer of
// the same kind is started on a buffer in memory with that one stream; nothing is written.
bool muxer_starts_with(const AVOutputFormat* format, const AVCodecParameters* par,
                       AVRational time_base);

}  // namespace corvanta
