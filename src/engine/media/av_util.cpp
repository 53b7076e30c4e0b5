// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/av_util.h"

#include <cerrno>

#include <QFileInfo>

#include "engine/core/failure.h"
#include "engine/platform/files.h"
#include "engine/platform/paths.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace corvanta {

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

SharedAvFrame share_frame(const AVFrame* frame) {
    AVFrame* copy = av_frame_clone(frame);
    if (!copy)
        throw std::bad_alloc();
    return SharedAvFrame(copy, AvFrameFreer{});
}

QString av_error_text(int code) {
    switch (code) {
        case AVERROR(ENOSPC):
            return QStringLiteral("磁盘空间不足");
        case AVERROR(EDQUOT):
            return QStringLiteral("超出磁盘配额");
        case AVERROR(EIO):
            return QStringLiteral("读写错误（磁盘或连接出错）");
        case AVERROR(EROFS):
            return QStringLiteral("只读文件系统");
        case AVERROR(EACCES):
        case AVERROR(EPERM):
            return QStringLiteral("没有权限");
        case AVERROR(ENOENT):
            return QStringLiteral("文件或文件夹不存在");
        case AVERROR(ENOMEM):
            return QStringLiteral("内存不足");
        case AVERROR(EFBIG):
            return QStringLiteral("文件过大");
        case AVERROR_INVALIDDATA:
            return QStringLiteral("数据损坏或格式无法识别");
        case AVERROR_DECODER_NOT_FOUND:
            return QStringLiteral("没有可用的解码器");
        case AVERROR_ENCODER_NOT_FOUND:
            return QStringLiteral("没有可用的编码器");
        case AVERROR_EOF:
            return QStringLiteral("文件意外结束");
        default:
            break;
    }
    // FFmpeg's own words are English; the user reads a Chinese cause with its code.
    return QStringLiteral("FFmpeg 内部错误 %1").arg(code);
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
    av_dict_free(&options);
    if (rc < 0) {
        if (error)
            *error = rc;
        return nullptr;
    }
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
            return matrix;
        default:
            return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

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
    sws_setColorspaceDetails(converter.get(), sws_getCoefficients(matrix), from_full ? 1 : 0,
                             sws_getCoefficients(matrix), to_full ? 1 : 0, 0, 1 << 16, 1 << 16);
    return converter;
}

void quiet_av_logs() {
    if (!qEnvironmentVariableIsSet("CORVANTA_AV_LOG"))
        av_log_set_level(AV_LOG_QUIET);
}

}  // namespace corvanta
