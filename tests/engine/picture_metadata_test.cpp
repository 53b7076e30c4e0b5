// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image/picture_metadata.h"

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "engine/convert/convert_job.h"
#include "engine/image/enhance_chain.h"
#include "engine/image/picture.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using corvanta::testing::ScratchDir;

namespace {

// A small ICC-shaped blob: the size, the colour space and the signature are all that readers
// check.
Exiv2::DataBuf fake_icc_profile(const char* space = "RGB ") {
    Exiv2::DataBuf icc(132);
    std::fill(icc.pData_, icc.pData_ + icc.size_, Exiv2::byte{0});
    icc.pData_[3] = 132;  // big-endian size
    std::copy(space, space + 4, icc.pData_ + 16);
    const char* signature = "acsp";
    std::copy(signature, signature + 4, icc.pData_ + 36);
    return icc;
}

QString write_picture(const ScratchDir& dir, const QString& name) {
    const QString path = dir.file(name);
    cv::Mat pixels(24, 32, CV_8UC3, cv::Scalar(30, 120, 200));
    EXPECT_TRUE(cv::imwrite(path.toStdString(), pixels));
    return path;
}

// What add_metadata writes into a picture file; a null or zero field writes nothing.
struct Tags {
    const char* make = "Corvanta Test Camera";
    int orientation = 6;             // a phone held upright
    const char* icc_space = "RGB ";  // the profile's colour space
};

void add_metadata(const QString& path, const Tags& tags = {}) {
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    if (tags.make)
        image->exifData()["Exif.Image.Make"] = tags.make;
    if (tags.orientation)
        image->exifData()["Exif.Image.Orientation"] = uint16_t(tags.orientation);
    if (tags.icc_space) {
        Exiv2::DataBuf icc = fake_icc_profile(tags.icc_space);
        image->setIccProfile(icc, false);
    }
    image->writeMetadata();
}

struct Read {
    QString make;
    long orientation = 0;
    long icc_size = 0;
};

Read read_metadata(const QString& path) {
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    Read r;
    auto& exif = image->exifData();
    auto make = exif.findKey(Exiv2::ExifKey("Exif.Image.Make"));
    if (make != exif.end())
        r.make = QString::fromStdString(make->toString());
    auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation != exif.end())
        r.orientation = orientation->toLong();
    if (image->iccProfileDefined())
        r.icc_size = image->iccProfile()->size_;
    return r;
}

}  // namespace

class MetadataTravels : public ::testing::TestWithParam<const char*> {};

TEST_P(MetadataTravels, ExifAndIccReachTheNewFileAsStored) {
    ScratchDir dir;
    const QString source = write_picture(dir, QStringLiteral("源.jpg"));
    add_metadata(source);
    const QString target =
        write_picture(dir, QStringLiteral("目标") + QString::fromUtf8(GetParam()));
    EXPECT_TRUE(copy_picture_metadata(source, target));
    const Read r = read_metadata(target);
    EXPECT_EQ(r.make, QStringLiteral("Corvanta Test Camera"));
    EXPECT_EQ(r.orientation, 1) << "pictures are read upright: the tag must not turn them again";
    EXPECT_EQ(r.icc_size, 132);
    EXPECT_FALSE(cv::imread(target.toStdString()).empty()) << "the picture still decodes";
}

INSTANTIATE_TEST_SUITE_P(Formats, MetadataTravels,
                         ::testing::Values(".jpg", ".png", ".webp", ".tiff"));

TEST(Metadata, APictureWithoutMetadataGainsNone) {
    ScratchDir dir;
    const QString source = write_picture(dir, QStringLiteral("plain.png"));
    const QString target = write_picture(dir, QStringLiteral("out.jpg"));
    EXPECT_TRUE(copy_picture_metadata(source, target));
    const Read r = read_metadata(target);
    EXPECT_TRUE(r.make.isEmpty());
    EXPECT_EQ(r.icc_size, 0);
}

// The decoder hands out R, G, B (or grey) whatever the file stored: a CMYK print profile would
// make a colour-managed viewer read those as inks, a grey one on colour or a colour one on grey
// would be misread too, so only the profile for what the target holds travels, the EXIF data
// travelling always.
TEST(Metadata, OnlyProfilesForWhatTheTargetHoldsTravel) {
    struct Case {
        const char* space;
        bool grey_target;
        bool travels;
    };
    const Case cases[] = {
        {"RGB ", false, true}, {"GRAY", true, true},   {"GRAY", false, false},
        {"RGB ", true, false}, {"CMYK", false, false}, {"Lab ", false, false},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        const char* space = c.space;
        SCOPED_TRACE(std::string(space) + (c.grey_target ? " on grey" : " on colour"));
        const QString source = write_picture(dir, QStringLiteral("src.jpg"));
        add_metadata(source, {.orientation = 0, .icc_space = space});
        const QString target = write_picture(dir, QStringLiteral("out.png"));
        EXPECT_TRUE(copy_picture_metadata(source, target, c.grey_target));
        const Read r = read_metadata(target);
        EXPECT_EQ(r.make, QStringLiteral("Corvanta Test Camera"));
        EXPECT_EQ(r.icc_size, c.travels ? 132 : 0);
    }

    // Saved, the target's kind is what the encoder wrote: grey as a PNG keeps a grey profile,
    // as a WebP (colour only) it does not.
    const QString grey_source = dir.file(QStringLiteral("grey.png"));
    ASSERT_TRUE(cv::imwrite(grey_source.toStdString(), cv::Mat(24, 32, CV_8UC1, cv::Scalar(90))));
    add_metadata(grey_source, {.orientation = 0, .icc_space = "GRAY"});
    SaveOptions options;
    options.metadata_from = grey_source;
    for (const auto& [name, travels] :
         {std::pair{"grey_out.png", true}, {"grey_out.webp", false}}) {
        const QString out = dir.file(QString::fromLatin1(name));
        save_picture(load_picture(grey_source), out, options);
        EXPECT_EQ(read_metadata(out).icc_size, travels ? 132 : 0) << name;
    }
}

TEST(Metadata, AFormatWithoutRoomOrAMissingFileIsReportedNotFatal) {
    ScratchDir dir;
    const QString source = write_picture(dir, QStringLiteral("src.jpg"));
    add_metadata(source);
    const QString bmp = write_picture(dir, QStringLiteral("out.bmp"));
    EXPECT_FALSE(copy_picture_metadata(source, bmp));
    EXPECT_FALSE(cv::imread(bmp.toStdString()).empty());
    EXPECT_FALSE(copy_picture_metadata(dir.file(QStringLiteral("missing.jpg")), bmp));
}

TEST(Metadata, AWebPWithoutExtendedHeaderGainsOneForItsProfile) {
    ScratchDir dir;
    const QString source = write_picture(dir, QStringLiteral("src.jpg"));
    add_metadata(source, {.make = nullptr, .orientation = 0});
    struct Case {
        const char* name;
        int quality;  // above 100 is lossless (VP8L)
    };
    for (const Case c : {Case{"lossless.webp", 101}, Case{"lossy.webp", 80}}) {
        const QString target = dir.file(QString::fromUtf8(c.name));
        cv::Mat rgba(20, 30, CV_8UC4, cv::Scalar(10, 20, 30, 128));
        ASSERT_TRUE(cv::imwrite(target.toStdString(), rgba, {cv::IMWRITE_WEBP_QUALITY, c.quality}));
        EXPECT_TRUE(copy_picture_metadata(source, target)) << c.name;
        EXPECT_EQ(read_metadata(target).icc_size, 132) << c.name;
        const cv::Mat back = cv::imread(target.toStdString(), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(back.channels(), 4) << c.name;
        EXPECT_EQ(back.size(), rgba.size()) << c.name;
    }
}

// The whole roads a user takes: an enhanced picture saved, and a picture converted.
TEST(Metadata, SurvivesEnhancementAndConversion) {
    ScratchDir dir;
    const QString source = write_picture(dir, QStringLiteral("相机.jpg"));
    add_metadata(source);

    const Picture enhanced = ai_image_enhance(load_picture(source), 2);
    SaveOptions options;
    options.metadata_from = source;
    const QString saved = dir.file(QStringLiteral("增强.jpg"));
    save_picture(enhanced, saved, options);
    Read r = read_metadata(saved);
    EXPECT_EQ(r.make, QStringLiteral("Corvanta Test Camera"));
    EXPECT_EQ(r.icc_size, 132);

    for (const char* ext : {".png", ".webp"}) {
        const QString converted = dir.file(QStringLiteral("转换") + QString::fromUtf8(ext));
        corvanta::testing::RecordingReporter reporter;
        CancelToken cancel;
        const JobOutcome outcome = convert_file(
            make_convert_settings(source, converted, QStringLiteral("high")), reporter, cancel);
        ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();
        r = read_metadata(converted);
        EXPECT_EQ(r.make, QStringLiteral("Corvanta Test Camera")) << ext;
        EXPECT_EQ(r.orientation, 1) << ext;
        EXPECT_EQ(r.icc_size, 132) << ext;
    }
}

// A photo stored turned, with the orientation tag that says how (a phone held upright stores 6),
// is read upright, and so shows and is saved upright everywhere, also in a format without room
// for the tag. The stored picture is 48 × 32 with its first pixels' corner marked red; each tag
// puts that corner in one place of the upright picture, and 5 to 8 swap the sides.
TEST(Metadata, ATurnedPhotoIsReadAndWrittenUpright) {
    enum Corner { TopLeft, TopRight, BottomRight, BottomLeft };
    struct Case {
        int orientation;
        Corner corner;
        bool swapped;
    };
    const Case cases[] = {
        {1, TopLeft, false}, {2, TopRight, false}, {3, BottomRight, false}, {4, BottomLeft, false},
        {5, TopLeft, true},  {6, TopRight, true},  {7, BottomRight, true},  {8, BottomLeft, true},
    };
    const auto red_corner = [](const cv::Mat& m) {
        const auto red = [&](int y, int x) {
            const cv::Vec3b p = m.at<cv::Vec3b>(y, x);
            return p[2] > 180 && p[0] < 80;
        };
        const int r = m.rows - 3;
        const int c = m.cols - 3;
        return red(2, 2) ? TopLeft : red(2, c) ? TopRight : red(r, c) ? BottomRight : BottomLeft;
    };
    ScratchDir dir;
    cv::Mat stored(32, 48, CV_8UC3, cv::Scalar(200, 60, 20));
    stored(cv::Rect(0, 0, 12, 12)).setTo(cv::Scalar(0, 0, 255));
    for (const Case& c : cases) {
        for (const char* ext : {".png", ".jpg"}) {
            SCOPED_TRACE(std::to_string(c.orientation) + ext);
            const QString source =
                dir.file(QStringLiteral("turned%1%2").arg(c.orientation).arg(ext));
            ASSERT_TRUE(cv::imwrite(source.toStdString(), stored));
            add_metadata(source,
                         {.make = nullptr, .orientation = c.orientation, .icc_space = nullptr});
            const Picture picture = load_picture(source);
            EXPECT_EQ(picture.pixels.size(), c.swapped ? cv::Size(32, 48) : cv::Size(48, 32));
            EXPECT_EQ(red_corner(picture.pixels), c.corner);

            // Written again, with and without room for the tag: upright, and a reader that
            // honours the tag turns it no further.
            for (const char* target : {".bmp", ".png"}) {
                const QString out = dir.file(
                    QStringLiteral("out%1%2%3").arg(c.orientation).arg(ext + 1).arg(target));
                SaveOptions options;
                options.metadata_from = source;
                save_picture(picture, out, options);
                const cv::Mat back = cv::imread(out.toStdString(), cv::IMREAD_COLOR);
                EXPECT_EQ(back.size(), picture.pixels.size()) << target;
                EXPECT_EQ(red_corner(back), c.corner) << target;
            }
        }
    }
}
