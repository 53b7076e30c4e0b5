// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/error_causes.h"

#include <cerrno>
#include <cstring>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/error.h>
}

namespace corvanta {

QString errno_cause(int error) {
    switch (error) {
        case ENOSPC:
            return QStringLiteral("磁盘空间不足");
        case EDQUOT:
            return QStringLiteral("磁盘配额已用完");
        case EROFS:
            return QStringLiteral("文件系统只读，无法写入");
        case EIO:
            return QStringLiteral("磁盘或设备读写出错");
        case EFBIG:
            return QStringLiteral("文件超出文件系统允许的大小");
        case EACCES:
        case EPERM:
            return QStringLiteral("没有访问权限");
        case ENOENT:
            return QStringLiteral("文件或文件夹不存在");
        case ENOTDIR:
            return QStringLiteral("路径中有一段不是文件夹");
        case EISDIR:
            return QStringLiteral("这是一个文件夹");
        case EEXIST:
            return QStringLiteral("文件已存在");
        case ENOTEMPTY:
            return QStringLiteral("文件夹不是空的");
        case ENAMETOOLONG:
            return QStringLiteral("文件名过长");
        case ELOOP:
            return QStringLiteral("符号链接循环");
        case EXDEV:
            return QStringLiteral("不能跨磁盘移动");
        case EBUSY:
        case ETXTBSY:
            return QStringLiteral("文件正被占用");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("打开的文件过多");
        case ENOMEM:
            return QStringLiteral("内存不足");
        case EPIPE:
            return QStringLiteral("接收数据的一方已关闭");
        case ENXIO:
        case ENODEV:
            return QStringLiteral("设备不存在");
        case EINVAL:
            return QStringLiteral("参数无效");
        case EAGAIN:
            return QStringLiteral("资源暂时不可用");
        default:
            return QStringLiteral("系统错误 (代码 %1)").arg(error);
    }
}

QString av_error_cause(int code) {
    // FFmpeg's codes for the system's errors are the negated error numbers.
    if (code < 0 && code > -4096)
        return errno_cause(-code);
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

QString opencv_error_cause(const cv::Exception& e) {
    switch (e.code) {
        case cv::Error::StsNoMem:
            return QStringLiteral("内存不足");
        case cv::Error::StsOutOfRange:
            return QStringLiteral("数值超出范围");
        case cv::Error::StsUnsupportedFormat:
            return QStringLiteral("不支持的图片格式");
        case cv::Error::StsBadSize:
        case cv::Error::StsUnmatchedSizes:
            return QStringLiteral("画面尺寸无效");
        default:
            break;
    }
    const std::string& msg = e.err.empty() ? e.msg : e.err;
    // One code for every bad argument: the picture codecs' size limits are told by their words.
    if (msg.find("Maximum supported image dimension") != std::string::npos)
        return QStringLiteral("尺寸超出 JPEG 的上限 (每边最多 65500 像素)");
    if (msg.find("validateInputImageSize") != std::string::npos)
        return QStringLiteral("图片尺寸超出解码器的上限");
    if (msg.find("Insufficient memory") != std::string::npos ||
        msg.find("Failed to allocate") != std::string::npos)
        return QStringLiteral("内存不足");
    return QStringLiteral("OpenCV 错误 (代码 %1)").arg(e.code);
}

QString raw_av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

QString raw_errno_text(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace corvanta
