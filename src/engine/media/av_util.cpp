// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/av_util.h"

#include <cerrno>

#include <QFileInfo>

#include "engine/core/error_causes.h"
#include "engine/core/failure.h"
#include "engine/platform/files.h"
#include "engine/platform/paths.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace corvanta {

// Stands between FFmpeg's C interface and its callers: allocations come back in owning pointers or
// throw std::bad_alloc, and numeric error codes become Chinese text. open_media_input returns null
// and hands out the raw code, which av_error_text can then word. The matrix number sws_matrix
// picks is what make_converter expects. The only state kept between calls is FFmpeg's process-wide
// log level.
AvFramePtr make_frame() {
    AvFramePtr frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    return frame;
}

AvPacketPtr make_packet() {
    AvPacketPtr packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    return packet;
}

// The clone is a separate AVFrame that holds its own reference to the buffers, so the caller may
// unref or reuse `frame` at once. The samples are shared, hence the const result.
SharedAvFrame share_frame(const AVFrame* frame) {
    AVFrame* copy = av_frame_clone(frame);
    if (!copy)
        throw std::bad_alloc();
    return SharedAvFrame(copy, AvFrameFreer{});
}

QString av_error_text(int code) {
    return av_error_cause(code);
}

QString av_error_cause(int code) {
    // FFmpeg's codes for the system's errors are the negated error numbers.
    if (code < 0 && code > -4096)
        return errno_cause(-code);
    // FFmpeg's own codes are negated four-byte tags, far below -4096, so they never collide with
    // errno values: -28 (ENOSPC on Linux) went to errno_cause as 28, while AVERROR_INVALIDDATA
    // arrives here.
    switch (code) {
        case AVERROR_INVALIDDATA:
            return QStringLiteral("数据损坏或格式无法识别");
        case AVERROR_EOF:
            return QStringLiteral("文件意外结束");
        case AVERROR_DECODER_NOT_FOUND:
            return QStringLiteral("没有可用的解码器");
        case AVERROR_ENCODER_NOT_FOUND:
            return QStringLiteral("没有可用的编码器");
        case AVERROR_DEMUXER_NOT_FOUND:
            return QStringLiteral("无法识别文件格式");
        case AVERROR_MUXER_NOT_FOUND:
            return QStringLiteral("不支持的输出格式");
        case AVERROR_STREAM_NOT_FOUND:
            return QStringLiteral("没有所需的数据流");
        case AVERROR_PROTOCOL_NOT_FOUND:
            return QStringLiteral("不支持的路径形式");
        case AVERROR_FILTER_NOT_FOUND:
        case AVERROR_OPTION_NOT_FOUND:
            return QStringLiteral("FFmpeg 缺少所需的组件");
        case AVERROR_BUFFER_TOO_SMALL:
            return QStringLiteral("缓冲区不足");
        case AVERROR_PATCHWELCOME:
        case AVERROR_EXPERIMENTAL:
            return QStringLiteral("FFmpeg 尚不支持这种数据");
        case AVERROR_INPUT_CHANGED:
        case AVERROR_OUTPUT_CHANGED:
            return QStringLiteral("数据流的参数中途改变");
        // What a codec library (x264, x265, libvpx …) says when it will not start or go on:
        // most often it could not get its memory.
        case AVERROR_EXTERNAL:
            return QStringLiteral("编码库出错 (多半是内存不足)");
        case AVERROR_BUG:
        case AVERROR_BUG2:
            return QStringLiteral("FFmpeg 内部错误");
        default:
            return QStringLiteral("FFmpeg 错误 (代码 %1)").arg(code);
    }
}

QString raw_av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}


QByteArray media_file_bytes(const QString& path) {
    return path_bytes(absolute_path(path));
}

AvInput open_media_input(const QString& path, int* error) {
    AVFormatContext* raw = nullptr;
    AVDictionary* options = nullptr;
    // Only plain files: no concat lists, no URLs a crafted playlist could point at.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const QByteArray url = QByteArrayLiteral("file:") + media_file_bytes(path);
    const int rc = avformat_open_input(&raw, url.constData(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike. A failed open has already freed the context, which leaves nothing
    // to close below.
    av_dict_free(&options);
    if (rc < 0) {
        if (error)
            *error = rc;
        return nullptr;
    }
    // Owned before probing, so the failure return below closes the file too.
    AvInput input(raw);
    const int info = avformat_find_stream_info(raw, nullptr);
    if (info < 0) {
        if (error)
            *error = info;
        return nullptr;
    }
    return input;
}

int pixel_format_bits(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d || d->nb_components == 0)
        return 8;
    // The first component speaks for all: rgb565 gives 5, though its green has 6.
    return d->comp[0].depth;
}

int sws_matrix(AVColorSpace matrix, int height) {
    switch (matrix) {
        case AVCOL_SPC_BT709:
        case AVCOL_SPC_FCC:
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_SMPTE240M:
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            // These AVColorSpace values double as the SWS_CS numbers that sws_getCoefficients
            // takes, so no table is needed. Anything else, RGB included, goes by height: 1080
            // gives BT.709, 576 gives BT.601.
            return matrix;
        default:
            return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// An unspecified range counts as limited unless the format is one of these three.
bool is_full_range(AVColorRange range, AVPixelFormat format) {
    return range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
           format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
}

SwsPtr make_converter(int width, int height, AVPixelFormat from, AVPixelFormat to, int flags,
                      int matrix, bool from_full, bool to_full) {
    SwsPtr converter(
        sws_getContext(width, height, from, width, height, to, flags, nullptr, nullptr, nullptr));
    if (!converter)
        throw Failure(QStringLiteral("无法转换像素格式"));
    // Brightness 0, then contrast and saturation of 1.0 in 16.16 fixed point (65536), so only
    // matrix and range affect the colours.
    sws_setColorspaceDetails(converter.get(), sws_getCoefficients(matrix), from_full ? 1 : 0,
                             sws_getCoefficients(matrix), to_full ? 1 : 0, 0, 1 << 16, 1 << 16);
    return converter;
}

void quiet_av_logs() {
    // Being set is enough, even to an empty value.
    if (!qEnvironmentVariableIsSet("CORVANTA_AV_LOG"))
        av_log_set_level(AV_LOG_QUIET);
}

bool muxer_starts_with(const AVOutputFormat* format, const AVCodecParameters* par,
                       AVRational time_base) {
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, format, nullptr, nullptr) < 0 || !raw)
        return false;
    // A dynamic buffer needs its own closing call, which hands over the bytes for us to free;
    // AvOutputFreer would treat it as an opened file. `pb` is still null when an earlier step
    // fails.
    const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> ctx(
        raw, [](AVFormatContext* c) {
            if (c->pb) {
                uint8_t* bytes = nullptr;
                avio_close_dyn_buf(c->pb, &bytes);
                av_free(bytes);
                c->pb = nullptr;
            }
            avformat_free_context(c);
        });
    AVStream* st = avformat_new_stream(ctx.get(), nullptr);
    if (!st || avcodec_parameters_copy(st->codecpar, par) < 0)
        return false;
    // The tag copied from the source container may mean nothing to this muxer; zero lets it choose
    // its own.
    st->codecpar->codec_tag = 0;
    st->time_base = time_base;
    // Formats flagged AVFMT_NOFILE do their own input and output, so `pb` stays null for them.
    if (!(format->flags & AVFMT_NOFILE) && avio_open_dyn_buf(&ctx->pb) < 0)
        return false;
    // Success has two non-negative values, depending on whether the streams are set up now or at
    // the header, so the test is not for zero.
    return avformat_init_output(ctx.get(), nullptr) >= 0;
}

}  // namespace corvanta
