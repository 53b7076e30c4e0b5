// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/even_size.h"

#include <QFile>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "engine/convert/video_convert.h"
#include "engine/video/video_job.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using namespace corvanta::testing;

TEST(EvenSize, CropsOnlyTheOddSidesAndSaysWhich) {
    struct Case {
        cv::Size size;
        QString line;
    };
    // The three shapes of the message: 641×359 loses a column and a row and names both, 160×121
    // loses and names just the bottom row, and 64×48 is already even and gives an empty line, so
    // there is nothing to log.
    const Case cases[] = {
        {{641, 359},
         QStringLiteral("⚠️ 帧尺寸 641×359 含奇数边，H.264 需要偶数宽高：已裁去最右 "
                        "1 "
                        "列和最下 "
                        "1 "
                        "行，输出 640×358（不缩放）")},
        {{160, 121},
         QStringLiteral(
             "⚠️ 帧尺寸 160×121 含奇数边，H.264 需要偶数宽高：已裁去最下 "
             "1 "
             "行，输出 "
             "160×120（不缩放）")},
        {{64, 48}, QString()},
    };
    for (const Case& c : cases) {
        cv::Mat frame(c.size, CV_8UC3);
        // With random pixels, a crop taken from another corner would almost surely differ from the
        // expected part.
        cv::randu(frame, 0, 256);
        const cv::Mat cropped = crop_to_even(frame);
        EXPECT_EQ(cropped.size(), even_frame_size(c.size));
        // Both remainders are 0 or 1, so the sum is zero just when both sides are even.
        EXPECT_EQ(cropped.cols % 2 + cropped.rows % 2, 0);
        // A largest difference of 0.0 against the frame's top-left part shows that pixels were cut
        // off and not resampled.
        EXPECT_EQ(cv::norm(cropped, frame(cv::Rect({0, 0}, cropped.size())), cv::NORM_INF), 0.0);
        EXPECT_EQ(even_crop_line(c.size), c.line);
    }
}

namespace {

// If the file cannot be opened or holds no frame, the returned Mat is empty, so callers check its
// size before using it. encodeName turns the path into the platform's file name bytes, needed here
// for the Chinese name.
cv::Mat first_frame(const QString& path) {
    cv::VideoCapture capture(QFile::encodeName(path).toStdString());
    cv::Mat frame;
    capture.read(frame);
    return frame;
}

// The sum of absolute differences divided by the number of channel values, so 0 means identical
// and 255 is the most 8-bit data can give. Both pictures must have the same size and type.
double mean_difference(const cv::Mat& a, const cv::Mat& b) {
    return cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total() * a.channels());
}

}  // namespace

// A 161 × 121 source through the video job and both conversion routes: each output is
// 160 × 120 and its first frame is the source's top-left part, not the source rescaled. A still
// 2-pixel checkerboard: the encoders keep it well, and any rescale shifts it out of phase.
TEST(EvenSize, OddClipIsCroppedByTheJobAndBothConversionRoutes) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString in = dir.file(QStringLiteral("奇数 odd.mkv"));
    // The pattern goes by floor(X/2) + floor(Y/2): pixel (0,0) gives 0 and is black, (2,0) gives 1
    // and is white, (2,2) gives 2 and is black again. FFV1 is lossless and bgr0 keeps full colour
    // resolution, so the odd size and the sharp edges reach the file intact.
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("color=s=161x121:r=25,format=gray,"
                               "geq=lum='255*mod(floor(X/2)+floor(Y/2),2)'"),
                QStringLiteral("-frames:v"), QStringLiteral("6"), QStringLiteral("-c:v"),
                QStringLiteral("ffv1"), QStringLiteral("-pix_fmt"), QStringLiteral("bgr0"), in});
    const cv::Mat source = first_frame(in);
    ASSERT_EQ(source.size(), cv::Size(161, 121));
    const cv::Mat cropped = source(cv::Rect(0, 0, 160, 120));
    // The wrong answer, built on purpose, so that each output can be measured against both a crop
    // and a rescale.
    cv::Mat rescaled;
    cv::resize(source, rescaled, cv::Size(160, 120), 0, 0, cv::INTER_LINEAR);
    // Derived from the source's size, so all three routes must log the very same line.
    const QString crop_line = even_crop_line(source.size());

    struct Route {
        const char* name;
        // A common signature lets one loop apply the same checks to a job that takes settings and
        // to converters that take paths.
        std::function<void(const QString& out, Reporter&)> run;
    };
    const Route routes[] = {
        {"video job",
         [&](const QString& out, Reporter& r) {
             VideoJobSettings s;
             s.input_path = in;
             s.output_path = out;
             s.interpolation_factor = 2;
             s.enhancement_level = 0;
             s.method = QStringLiteral("linear");
             // An ASSERT inside a lambda leaves just the lambda. The loop goes on to its own
             // checks, where a missing output fails on the frame size.
             ASSERT_TRUE(process_video(s, r, CancelToken()).is_done());
         }},
        {"ffmpeg conversion",
         [&](const QString& out, Reporter& r) {
             _convert_video_file(in, out, QStringLiteral("mkv"), QStringLiteral("mp4"),
                                 QStringLiteral("high"), r, CancelToken());
         }},
        {"OpenCV conversion",
         [&](const QString& out, Reporter& r) {
             _convert_video_opencv(in, out, r, CancelToken());
         }},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        const QString out = dir.file(QString::fromUtf8(route.name) + QStringLiteral(".mp4"));
        RecordingReporter reporter;
        route.run(out, reporter);
        EXPECT_TRUE(reporter.has_log(crop_line));
        // The result must come from a run in which ffmpeg did not fail, since a right picture
        // reached after such a failure would hide it.
        EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("⚠️ FFmpeg转换失败")));
        const cv::Mat got = first_frame(out);
        // Must hold before the measurements below, because cv::norm requires equal sizes.
        ASSERT_EQ(got.size(), cv::Size(160, 120));
        const double to_crop = mean_difference(got, cropped);
        const double to_rescaled = mean_difference(got, rescaled);
        std::cout << route.name << ": off the crop by " << to_crop << ", off a rescale by "
                  << to_rescaled << "\n";
        // The encoders are lossy, so an exact match cannot be asked for. The output must instead
        // be more than twice as close to the crop as to the rescale: 10 against 50 passes, 30
        // against 50 does not.
        EXPECT_LT(to_crop, to_rescaled / 2);
    }
}
