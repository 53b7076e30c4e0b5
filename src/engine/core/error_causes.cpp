// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/error_causes.h"

#include <cerrno>

#include <opencv2/core.hpp>

namespace corvanta {

// Maps system error numbers and OpenCV exceptions to short Chinese sentences by plain lookup, with
// no state kept. Codes that mean the same to a user share one sentence, and an unlisted code is
// put into the fallback text: 9999 gives "系统错误 (代码 9999)". OpenCV exceptions take a second step, a
// search of the message, when the code alone does not decide.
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
        // On Linux EWOULDBLOCK has the same value as EAGAIN, so it lands here too and a separate
        // case for it would not compile.
        case EAGAIN:
            return QStringLiteral("资源暂时不可用");
        default:
            return QStringLiteral("系统错误 (代码 %1)").arg(error);
    }
}

// The code is tried first and the message only afterwards, so a listed code wins whatever its text
// says.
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
        // Leaves the switch without an answer, so that the message is searched below.
        default:
            break;
    }
    const std::string& msg = e.err.empty() ? e.msg : e.err;
    // One code for every bad argument: the picture codecs' size limits are told by their words.
    if (msg.find("Maximum supported image dimension") != std::string::npos)
        return QStringLiteral("尺寸超出 JPEG 的上限 (每边最多 65500 像素)");
    if (msg.find("validateInputImageSize") != std::string::npos)
        return QStringLiteral("图片尺寸超出解码器的上限");
    // Gives the same sentence as StsNoMem, for allocation failures that are recognised by their
    // text and not by that code.
    if (msg.find("Insufficient memory") != std::string::npos ||
        msg.find("Failed to allocate") != std::string::npos)
        return QStringLiteral("内存不足");
    // Reached when neither code nor words matched: a failed CV_Assert, code -215, then reads
    // "OpenCV 错误 (代码 -215)".
    return QStringLiteral("OpenCV 错误 (代码 %1)").arg(e.code);
}

}  // namespace corvanta
