// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "engine/convert/convert_job.h"
#include "engine/convert/image_convert.h"
#include "engine/image/picture.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using corvanta::testing::RecordingReporter;
using corvanta::testing::ScratchDir;
namespace fx = corvanta::testing;

namespace {

// 32x24, left half fully transparent black, right half opaque red.
QString half_transparent_png(const QString& path) {
    // OpenCV stores channels as blue, green, red, alpha, so (0, 0, 255, 255) is opaque red. The
    // Mat constructor takes rows before columns, hence 24 before 32, while the Rect below takes x,
    // y, width, height.
    cv::Mat rgba(24, 32, CV_8UC4, cv::Scalar(0, 0, 255, 255));
    // The colour hidden under the transparent half is black. A conversion that merely dropped the
    // alpha would therefore give black there, which is what lets the JPEG tests tell flattening
    // onto white from ignoring transparency.
    rgba(cv::Rect(0, 0, 16, 24)).setTo(cv::Scalar(0, 0, 0, 0));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a QString.
    EXPECT_TRUE(cv::imwrite(path.toStdString(), rgba));
    return path;
}

// A picture made by ffmpeg's filters (palette and grey-with-alpha files OpenCV cannot write).
QString ffmpeg_picture(const QString& path, const QString& filter, const QStringList& extra) {
    // The order matters to ffmpeg: the filter is the input after -i, so whatever the caller passes
    // in extra comes later and applies to the output, whose path must be last. One frame is enough
    // for a still picture.
    fx::run_ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               filter, QStringLiteral("-frames:v"), QStringLiteral("1")} +
                   extra + QStringList{path});
    return path;
}

// GoogleTest builds a new fixture object for each test, so the folder, the cancel token and the
// reporter are not shared between tests.
class ConvertPicture : public ::testing::Test {
protected:
    // Runs one conversion through convert_file, the same entry point the job tests use. The
    // reporter is replaced on each call, so its logs, statuses and boxes describe the latest
    // conversion alone; a test that loops must check them before it converts again.
    JobOutcome convert(const QString& input, const QString& output,
                       const QString& quality = QStringLiteral("medium")) {
        reporter = std::make_unique<RecordingReporter>();
        return convert_file(make_convert_settings(input, output, quality), *reporter, cancel);
    }
    // Takes the row before the column, as cv::Mat::at does, and returns blue, green, red. The type
    // is checked because at<cv::Vec3b> reads three bytes per pixel and gives meaningful values
    // just for 8-bit, three-channel data.
    cv::Vec3b pixel(const QString& path, int y, int x) {
        const Picture p = load_picture(path);
        EXPECT_EQ(p.pixels.type(), CV_8UC3);
        return p.pixels.at<cv::Vec3b>(y, x);
    }

    ScratchDir dir;
    CancelToken cancel;
    // Null until the first convert() call, so a test may look at it after a conversion but not
    // before.
    std::unique_ptr<RecordingReporter> reporter;
};

}  // namespace

TEST(PictureSaveOptions, FollowTheQualityTable) {
    struct Case {
        const char* ext;
        const char* quality;
        // Empty where the format gets no quality number from the preset, which is a different
        // answer from a number such as 0.
        std::optional<int> number;
        bool optimize;
    };
    // Besides the plain presets, the rows pin two edge cases: ".JPEG" in capitals is treated like
    // a lower-case JPEG extension, and an unknown quality, "other", gets the 70 of "low". PNG is
    // optimised but has no number; BMP and TIFF get neither.
    const Case cases[] = {
        {".jpg", "high", 95, true},
        {".JPEG", "medium", 85, true},
        {".jpg", "low", 70, true},
        {".jpg", "other", 70, true},
        {".webp", "high", 95, false},
        {".webp", "low", 70, false},
        {".png", "high", std::nullopt, true},
        {".bmp", "high", std::nullopt, false},
        {".tiff", "low", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " " + c.quality);
        const SaveOptions o =
            picture_save_options(QString::fromUtf8(c.ext), QString::fromUtf8(c.quality));
        EXPECT_EQ(o.quality, c.number);
        EXPECT_EQ(o.optimize, c.optimize);
    }
}

TEST_F(ConvertPicture, TransparencyBecomesWhiteInAJpegByContentAndUpperCaseExtension) {
    // PNG bytes behind a .jpg name: read by what the file holds, not by what it is called.
    const QString input = half_transparent_png(dir.file(QStringLiteral("透明.png")));
    const QString misnamed = dir.file(QStringLiteral("misnamed.jpg"));
    // The rename leaves the PNG bytes untouched, so the name and the content now disagree.
    QFile::rename(input, misnamed);
    const QString output = dir.file(QStringLiteral("out.JPG"));
    ASSERT_TRUE(convert(misnamed, output).is_done());

    // The log names extensions in capitals whatever the case in the path: the input is
    // "misnamed.jpg" yet shows as .JPG. It also goes by the name, since the content here is PNG.
    // QStringList equality checks the order and rules out extra lines.
    EXPECT_EQ(reporter->logs(), (QStringList{QStringLiteral("🔄 开始格式转换..."),
                                             QStringLiteral("🖼️ 图片转换: .JPG → .JPG"),
                                             QStringLiteral("✅ 图片转换完成")}));
    EXPECT_EQ(reporter->statuses(), (QStringList{QStringLiteral("🔄 转换中..."),
                                                 QStringLiteral("🖼️ 图片转换中..."),
                                                 QStringLiteral("转换完成")}));
    ASSERT_EQ(reporter->boxes().size(), 1u);
    EXPECT_EQ(reporter->boxes()[0].text, QStringLiteral("图片转换完成!"));

    EXPECT_TRUE(fx::read_file(output).startsWith("\xFF\xD8"));  // a JPEG, whatever the case
    // Row 12 is the middle of the 24 rows. Columns 4 and 28 each lie 12 columns from the border at
    // x = 16, one in the transparent half and one in the red, so JPEG blur around the border does
    // not disturb the samples.
    const cv::Vec3b clear = pixel(output, 12, 4);
    const cv::Vec3b red = pixel(output, 12, 28);
    for (int c = 0; c < 3; ++c)
        EXPECT_GE(clear[c], 250);
    // Index 2 is red and index 0 blue. Limits stand in for exact values because JPEG is lossy: 255
    // may come back a little lower and 0 a little higher.
    EXPECT_GE(red[2], 240);
    EXPECT_LE(red[0], 15);
}

TEST_F(ConvertPicture, PaletteTransparencyBecomesWhiteButGreyAlphaKeepsItsGrey) {
    if (!fx::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed to write these";
    const QString rgba = half_transparent_png(dir.file(QStringLiteral("rgba.png")));
    // The split filter feeds the frame to both steps: palettegen builds a palette with one entry
    // kept for transparency, and paletteuse maps the frame onto it. With a threshold of 128, the
    // half with alpha 0 goes to the transparent entry and the half with alpha 255 stays opaque.
    const QString palette = ffmpeg_picture(
        dir.file(QStringLiteral("pal.png")), QStringLiteral("movie=") + rgba,
        {QStringLiteral("-vf"), QStringLiteral("split[a][b];[a]palettegen=reserve_transparent=1[p];"
                                               "[b][p]paletteuse=alpha_threshold=128")});
    // Checks the fixture before the conversion. If ffmpeg had written another kind of PNG, the
    // white result below would say nothing about palettes.
    ASSERT_EQ(load_picture(palette).mode, ColorMode::P);
    ASSERT_TRUE(convert(palette, dir.file(QStringLiteral("pal.jpeg"))).is_done());
    const cv::Vec3b clear = pixel(dir.file(QStringLiteral("pal.jpeg")), 12, 4);
    for (int c = 0; c < 3; ++c)
        EXPECT_GE(clear[c], 250);

    // The grey is 90 over the whole frame, while the alpha is 0 for columns 0 to 15 and 255 from
    // column 16 on. The gray colour source merely supplies a frame, as geq overwrites all its
    // values.
    const QString grey_alpha =
        ffmpeg_picture(dir.file(QStringLiteral("la.png")),
                       QStringLiteral("color=c=gray:s=32x24,format=yuva444p,"
                                      "geq=lum='90':cb='128':cr='128':a='if(lt(X,16),0,255)'"),
                       {QStringLiteral("-pix_fmt"), QStringLiteral("ya8")});
    ASSERT_EQ(load_picture(grey_alpha).mode, ColorMode::LA);
    ASSERT_TRUE(convert(grey_alpha, dir.file(QStringLiteral("la.jpg"))).is_done());
    // Column 4 is fully transparent, yet the stored grey must survive: about 90, not the 255 that
    // flattening onto white would give. The tolerance of 4 covers JPEG loss and colour conversion.
    const cv::Vec3b stored = pixel(dir.file(QStringLiteral("la.jpg")), 12, 4);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(stored[c], 90, 4);
}

// Converting to PNG keeps the picture's mode (the colour type in the IHDR chunk) and every
// pixel; only JPEG flattens.
TEST_F(ConvertPicture, PngKeepsPaletteGreyAndGreyWithAlpha) {
    if (!fx::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed to write these";
    const QString rgba = half_transparent_png(dir.file(QStringLiteral("rgba.png")));
    struct Case {
        const char* name;
        QString input;
        ColorMode mode;
        // Uses the PNG standard's numbers: 0 is greyscale, 3 is palette, 4 is greyscale with
        // alpha.
        int color_type;
    };
    // The inputs are written while this array is initialised, so ffmpeg has run for all four rows
    // before the loop starts. In the last row the grey is a ramp reaching 31 * 7 = 217 at the
    // right edge, and the alpha is 0 for rows 0 to 11 and 200 below. The partial value 200 would
    // expose a converter that keeps just on-or-off transparency.
    const Case cases[] = {
        {"palette with a transparent entry",
         ffmpeg_picture(dir.file(QStringLiteral("pal_t.png")), QStringLiteral("movie=") + rgba,
                        {QStringLiteral("-vf"),
                         QStringLiteral("split[a][b];[a]palettegen=reserve_transparent=1[p];"
                                        "[b][p]paletteuse=alpha_threshold=128")}),
         ColorMode::P, 3},
        {"opaque palette",
         ffmpeg_picture(dir.file(QStringLiteral("pal.png")),
                        QStringLiteral("testsrc2=size=40x30:rate=1"),
                        {QStringLiteral("-pix_fmt"), QStringLiteral("pal8")}),
         ColorMode::P, 3},
        {"grey",
         ffmpeg_picture(dir.file(QStringLiteral("grey.png")),
                        QStringLiteral("testsrc2=size=40x30:rate=1"),
                        {QStringLiteral("-pix_fmt"), QStringLiteral("gray")}),
         ColorMode::L, 0},
        {"grey with alpha",
         ffmpeg_picture(dir.file(QStringLiteral("la.png")),
                        QStringLiteral("color=c=gray:s=32x24,format=yuva444p,"
                                       "geq=lum='X*7':cb='128':cr='128':a='if(lt(Y,12),0,200)'"),
                        {QStringLiteral("-pix_fmt"), QStringLiteral("ya8")}),
         ColorMode::LA, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture source = load_picture(c.input);
        // Confirms that the input really has the mode the row claims; otherwise comparing modes
        // after the conversion could pass for the wrong reason.
        ASSERT_EQ(source.mode, c.mode);
        // An upper-case extension on purpose: the format goes by the extension in any case.
        const QString output = dir.file(QString::fromUtf8(c.name) + QStringLiteral(" out.PNG"));
        ASSERT_TRUE(convert(c.input, output).is_done());
        const QByteArray bytes = fx::read_file(output);
        // The colour type sits at offset 25: 8 bytes of signature, 4 of chunk length, 4 of chunk
        // name, 4 of width, 4 of height and 1 of bit depth come before it. The file must have at
        // least 26 bytes for that index to exist.
        ASSERT_GE(bytes.size(), 26);
        EXPECT_EQ(static_cast<unsigned char>(bytes[25]), c.color_type);
        const Picture back = load_picture(output);
        EXPECT_EQ(back.mode, c.mode);
        // cv::norm needs both matrices to have the same type, so a mismatch must stop the test
        // before the comparison.
        ASSERT_EQ(back.pixels.type(), source.pixels.type());
        // NORM_INF is the largest absolute difference in any channel of any pixel, so 0.0 means
        // the pictures are identical.
        EXPECT_EQ(cv::norm(back.pixels, source.pixels, cv::NORM_INF), 0.0);
    }
}

TEST_F(ConvertPicture, PngAndWebpKeepTheAlpha) {
    const QString input = half_transparent_png(dir.file(QStringLiteral("rgba.png")));
    for (const QString& name : {QStringLiteral("out.png"), QStringLiteral("out.webp")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(convert(input, dir.file(name)).is_done());
        const Picture back = load_picture(dir.file(name));
        // Has to hold before the Vec4b reads below, which take four bytes per pixel.
        ASSERT_EQ(back.pixels.channels(), 4);
        // Channel 3 is the alpha. Column 4 comes from the transparent half and column 28 from the
        // opaque one, and both values must be exact in PNG and WebP alike. Colours are not
        // compared here.
        EXPECT_EQ(back.pixels.at<cv::Vec4b>(12, 4)[3], 0);
        EXPECT_EQ(back.pixels.at<cv::Vec4b>(12, 28)[3], 255);
    }
}

TEST_F(ConvertPicture, QualityPresetReachesJpegAndWebpButNotPng) {
    // A busy picture, so the encoders' quality shows in the size.
    cv::Mat noise(96, 128, CV_8UC3);
    // The upper bound of randu is exclusive, so values run from 0 to 255.
    cv::randu(noise, 0, 256);
    // BMP stores the noise without loss, so the nine conversions start from the same pixels.
    const QString input = dir.file(QStringLiteral("noise.bmp"));
    ASSERT_TRUE(cv::imwrite(input.toStdString(), noise));
    for (const QString& ext :
         {QStringLiteral(".jpg"), QStringLiteral(".webp"), QStringLiteral(".png")}) {
        SCOPED_TRACE(ext.toStdString());
        QList<QByteArray> outputs;
        for (const QString& quality :
             {QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high")}) {
            // The preset is part of the name, as in "low.jpg", so no conversion overwrites
            // another's output.
            const QString output = dir.file(quality + ext);
            ASSERT_TRUE(convert(input, output, quality).is_done());
            outputs << fx::read_file(output);
        }
        // PNG output must be the same byte for byte under all three presets. That is stricter than
        // equal pixels: a preset that changed just the compression effort would fail here too.
        if (ext == QStringLiteral(".png")) {
            EXPECT_EQ(outputs[0], outputs[1]);
            EXPECT_EQ(outputs[1], outputs[2]);
        } else {
            // The sizes must grow strictly from low through medium to high. Were the preset
            // ignored, they would be equal and both checks would fail.
            EXPECT_LT(outputs[0].size(), outputs[1].size());
            EXPECT_LT(outputs[1].size(), outputs[2].size());
        }
    }
}

TEST_F(ConvertPicture, FailuresKeepTheOldOutputAndLeaveNothingBehind) {
    const QString input = half_transparent_png(dir.file(QStringLiteral("in.png")));
    const QString output = dir.file(QStringLiteral("out.png"));
    QFile old(output);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    // Closing flushes the bytes to disk, so the conversion below meets a complete existing file.
    old.close();
    const QString not_picture = dir.file(QStringLiteral("text.png"));
    QFile text(not_picture);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no picture here");
    text.close();

    struct Case {
        QString input, output;
    };
    // The first pair fails on its input, which has a picture name but no picture inside. The other
    // two have a good input and fail on the output name: one has no extension, the other asks for
    // GIF.
    for (const Case& c : {Case{not_picture, output}, Case{input, dir.file(QStringLiteral("noext"))},
                          Case{input, dir.file(QStringLiteral("out.gif"))}}) {
        SCOPED_TRACE(c.output.toStdString());
        const JobOutcome outcome = convert(c.input, c.output);
        ASSERT_TRUE(outcome.is_failed());
        EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("图片转换失败: ")));
        // The log puts its own prefix before the whole error, so two prefixes follow each other:
        // "❌ 转换失败: 图片转换失败: " and then the cause.
        EXPECT_EQ(reporter->logs().last(), QStringLiteral("❌ 转换失败: ") + outcome.error);
        EXPECT_TRUE(reporter->boxes().empty());
    }
    // The first case aimed at this existing file, so its old content shows that a failed
    // conversion does not truncate or replace it.
    EXPECT_EQ(fx::read_file(output), QByteArray("old"));
    // The three are in.png, out.png and text.png. Hidden files are counted as well, so a temporary
    // file with a leading dot would also make this fail.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}
