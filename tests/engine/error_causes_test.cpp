// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <system_error>

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/error.h>
}

#include "engine/core/error_causes.h"
#include "engine/core/failure.h"
#include "engine/media/av_util.h"

using namespace corvanta;

namespace {

// The user reads Chinese; only the names of the libraries and formats stay as they are.
bool reads_as_chinese(const QString& text) {
    QString rest = text;
    for (const char* name : {"FFmpeg", "OpenCV", "JPEG"})
        rest.remove(QLatin1String(name));
    return !rest.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}"))) &&
           rest.contains(QRegularExpression(QStringLiteral("\\p{Han}")));
}

}  // namespace

TEST(ErrorCauses, EveryCodeReadsAsItsCauseInChinese) {
    struct Case {
        QString cause;
        const char* expected;
    };
    const Case cases[] = {
        {errno_cause(ENOSPC), "磁盘空间不足"},
        {errno_cause(EDQUOT), "磁盘配额已用完"},
        {errno_cause(EROFS), "文件系统只读，无法写入"},
        {errno_cause(ENOMEM), "内存不足"},
        {errno_cause(EACCES), "没有访问权限"},
        {errno_cause(9999), "系统错误 (代码 9999)"},
        // FFmpeg hands the system's errors on negated, and has codes of its own.
        {av_error_cause(AVERROR(ENOSPC)), "磁盘空间不足"},
        {av_error_cause(AVERROR(ENOMEM)), "内存不足"},
        {av_error_cause(AVERROR_INVALIDDATA), "数据损坏或格式无法识别"},
        {av_error_cause(AVERROR_EOF), "文件意外结束"},
        {av_error_cause(AVERROR_ENCODER_NOT_FOUND), "没有可用的编码器"},
        // What x264 answers when it cannot get its memory (-542398533).
        {av_error_cause(AVERROR_EXTERNAL), "编码库出错 (多半是内存不足)"},
        {av_error_cause(-0x7f7f7f7f), "FFmpeg 错误 (代码 -2139062143)"},
        {opencv_error_cause(cv::Exception(cv::Error::StsNoMem, "Failed to allocate 6220800 bytes",
                                          "OutOfMemoryError", "alloc.cpp", 73)),
         "内存不足"},
        {opencv_error_cause(cv::Exception(cv::Error::StsBadArg,
                                          "Maximum supported image dimension is 65500 pixels",
                                          "imencode", "grfmt_jpeg.cpp", 620)),
         "尺寸超出 JPEG 的上限 (每边最多 65500 像素)"},
        {opencv_error_cause(cv::Exception(cv::Error::StsAssert, "!_src.empty()", "cvtColor",
                                          "/build/opencv/modules/imgproc/src/color.cpp", 182)),
         "OpenCV 错误 (代码 -215)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.cause, QString::fromUtf8(c.expected));
        EXPECT_TRUE(reads_as_chinese(c.cause)) << c.cause.toStdString();
    }
    // The library's own words stay for --verbose.
    EXPECT_TRUE(raw_av_error_text(AVERROR(ENOSPC)).contains(QStringLiteral("space")));
}

// Whatever a job catches at its top is told by the same table: no source path, no English.
TEST(ErrorCauses, CaughtExceptionsAreToldByTheTable) {
    const auto text_of = [](auto thrown) {
        try {
            throw thrown;
        } catch (...) {
            return current_exception_text();
        }
    };
    EXPECT_EQ(text_of(std::system_error(ENOSPC, std::generic_category())),
              QStringLiteral("磁盘空间不足"));
    EXPECT_EQ(text_of(std::bad_alloc()), QStringLiteral("内存不足"));
    const QString cv_text = text_of(cv::Exception(cv::Error::StsNoMem, "Failed to allocate",
                                                  "fastMalloc", "/build/alloc.cpp", 73));
    EXPECT_EQ(cv_text, QStringLiteral("内存不足"));
    EXPECT_EQ(text_of(Failure(QStringLiteral("无法创建视频文件"))),
              QStringLiteral("无法创建视频文件"));
}
