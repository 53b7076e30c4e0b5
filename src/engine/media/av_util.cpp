// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/av_util.h"

#include <cerrno>

#include <QFileInfo>

#include "engine/core/error_causes.h"
#include "engine/core/failure.h"
#include "engine/core/files.h"
#include "engine/core/paths.h"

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
    return av_error_cause(code);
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
