// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "engine/core/failure.h"
#include "engine/platform/paths.h"
#include "engine/image/picture.h"
#include "engine/image/picture_header.h"
#include "support/media_fixtures.h"

using namespace corvanta;
using corvanta::testing::ScratchDir;

namespace {

// A small colour gradient, so lossy codecs have something smooth to keep.
Picture gradient(int width, int height, int channels = 3) {
    cv::Mat m(height, width, CV_8UC(channels));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Channels are interleaved, so pixel x starts x * channels bytes into its row.
            uchar* p = m.ptr<uchar>(y) + x * channels;
            for (int c = 0; c < channels; ++c) {
                // Each channel lies 5 above the one before: at x = 10, y = 5 the values are 60, 65
                // and 70. Sums above 255 are held there instead of wrapping, so the far corner of
                // a 64 × 48 picture is flat white.
                p[c] = static_cast<uchar>(std::min(255, x * 4 + y * 4 + c * 5));
            }
            // Replaces the fourth value with an alpha ramp from 0 at the left edge to 255 at the
            // right: with a width of 16, x = 5 gives 5 * 255 / 15 = 85. A picture with alpha must
            // therefore be wider than one pixel.
            if (channels == 4)
                p[3] = static_cast<uchar>(x * 255 / (width - 1));
        }
    }
    // The mode says RGB, but the channels lie in OpenCV's order with blue first, as the red-pixel
    // checks further down show.
    return {m, channels == 4 ? ColorMode::RGBA : ColorMode::RGB};
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // ASSERT returns from this helper only, not from the test that called it, and it compiles here
    // because the function returns void.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray read_bytes(const QString& path) {
    QFile f(path);
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// What a call writes on standard error: the descriptor itself, where C libraries write.
QByteArray stderr_of(const std::function<void()>& f) {
    // Text already waiting in the stdio buffer belongs to the real stderr, so it has to go out
    // before the descriptor is switched.
    std::fflush(stderr);
    // A writable array, because mkstemp puts the final name in place of the X characters. The file
    // is opened again by that name below.
    char name[] = "/tmp/corvanta-stderr-XXXXXX";
    const int file = ::mkstemp(name);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    // f must not throw, or the lines that restore the descriptor are passed over. The caller wraps
    // its work in failure_of for that reason.
    f();
    // Flushed again before the switch back, otherwise buffered output of f would land on the real
    // stderr and be missing from the result.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    QFile written(QString::fromLocal8Bit(name));
    written.open(QIODevice::ReadOnly);
    const QByteArray text = written.readAll();
    written.remove();
    return text;
}

// Turns a Failure into its text; any other exception passes through. The marker returned when
// nothing was thrown makes a failed text check readable, and it can also be compared against
// directly.
QString failure_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Failure& e) {
        return e.text();
    }
    return QStringLiteral("<no failure>");
}

double max_difference(const cv::Mat& a, const cv::Mat& b) {
    // The largest absolute difference over all pixels and channels, so 0.0 means identical. Both
    // matrices need the same size and type, which is why callers assert those first.
    return cv::norm(a, b, cv::NORM_INF);
}

// zlib's CRC-32, for hand-made PNG headers.
quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        // Without the cast a byte such as 0x89 could be sign-extended where char is signed, and it
        // would then disturb the upper bits of the sum.
        crc ^= static_cast<uchar>(ch);
        // Takes one bit per round. 0 - (crc & 1) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Most significant byte first, as PNG and JPEG headers store numbers: 40000 is 0x9C40 and becomes
// 00 00 9C 40.
QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

}  // namespace

// The flag picks the comparison: exact equality for lossless formats, a loose mean for the others.
struct FormatCase {
    const char* extension;
    bool lossless;
};

class PictureRoundTrip : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PictureRoundTrip, SavesAndLoadsEveryFormatByExtension) {
    ScratchDir dir;
    const Picture source = gradient(32, 24);
    const QString path = dir.file(QStringLiteral("图片") + QString::fromUtf8(GetParam().extension));
    save_picture(source, path);
    const Picture back = load_picture(path);
    EXPECT_EQ(back.mode, ColorMode::RGB);
    // Fatal, because cv::norm throws on matrices that do not match.
    ASSERT_EQ(back.pixels.size(), source.pixels.size());
    ASSERT_EQ(back.pixels.type(), CV_8UC3);
    if (GetParam().lossless) {
        EXPECT_EQ(max_difference(back.pixels, source.pixels), 0.0);
    } else {
        // total() counts pixels, not channels, so the limit of 30 is on the three channels
        // together, about 10 for each.
        EXPECT_LT(cv::norm(back.pixels, source.pixels, cv::NORM_L1) / double(source.pixels.total()),
                  30.0);
    }
    // Only the finished file is left in the folder: no temporary name survives.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureRoundTrip,
                         ::testing::Values(FormatCase{".png", true}, FormatCase{".PNG", true},
                                           FormatCase{".jpg", false}, FormatCase{".JPEG", false},
                                           FormatCase{".bmp", true}, FormatCase{".tif", true},
                                           FormatCase{".tiff", true}, FormatCase{".webp", false}),
                         [](const auto& param_info) {
                             // Skips the dot, which googletest does not allow in a test name.
                             std::string name = param_info.param.extension + 1;
                             // The index keeps names distinct even where letter case is ignored:
                             // png0 and PNG1.
                             return name + std::to_string(param_info.index);
                         });

TEST(PictureLoad, DecodesByContentNotByExtension) {
    ScratchDir dir;
    const Picture source = gradient(16, 12, 4);
    // PNG bytes under a name that claims JPEG.
    const QString path = dir.file(QStringLiteral("lies.jpg"));
    // The encoded bytes are written directly, since save_picture would choose the format from the
    // .jpg name.
    write_bytes(path, encode_picture(source, QStringLiteral(".png")));
    const Picture back = load_picture(path);
    // JPEG has no alpha, so this mode and the exact pixels prove that the content was followed.
    EXPECT_EQ(back.mode, ColorMode::RGBA);
    EXPECT_EQ(max_difference(back.pixels, source.pixels), 0.0);
}

TEST(PictureLoad, KnowsGreyPaletteGreyAlphaAndSixteenBitFiles) {
    if (!corvanta::testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed to write these";
    ScratchDir dir;
    struct Case {
        const char* pix_fmt;
        ColorMode mode;
        int channels;
    };
    // Sixteen-bit formats are expected as their 8-bit modes. The palette picture keeps mode P
    // although its pixels are already spread to three channels.
    const Case cases[] = {{"gray", ColorMode::L, 1},        {"ya8", ColorMode::LA, 2},
                          {"pal8", ColorMode::P, 3},        {"rgb48be", ColorMode::RGB, 3},
                          {"rgba64be", ColorMode::RGBA, 4}, {"gray16be", ColorMode::L, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pix_fmt);
        const QString path = dir.file(QString::fromUtf8(c.pix_fmt) + QStringLiteral(".png"));
        corvanta::testing::run_ffmpeg(
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=24x16:rate=1"), QStringLiteral("-frames:v"),
             QStringLiteral("1"), QStringLiteral("-pix_fmt"), QString::fromUtf8(c.pix_fmt), path});
        const Picture p = load_picture(path);
        EXPECT_EQ(p.mode, c.mode);
        EXPECT_EQ(p.pixels.depth(), CV_8U);
        EXPECT_EQ(p.pixels.channels(), c.channels);
        // cv::Size is width first, unlike the cv::Mat constructor, which takes rows first.
        EXPECT_EQ(p.pixels.size(), cv::Size(24, 16));
    }
}

TEST(PictureLoad, BringsSixteenBitsToEight) {
    ScratchDir dir;
    // 257 maps the 8-bit range onto the 16-bit one exactly (255 * 257 = 65535), so 257 * 100 must
    // come back as 100 and 65535 as 255, with no rounding in question.
    cv::Mat deep(12, 16, CV_16UC3, cv::Scalar(0, 257 * 100, 65535));
    std::vector<uchar> bytes;
    ASSERT_TRUE(cv::imencode(".png", deep, bytes));
    const QString path = dir.file(QStringLiteral("deep.png"));
    write_bytes(path,
                QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    const Picture p = load_picture(path);
    ASSERT_EQ(p.pixels.type(), CV_8UC3);
    // The values return in the order they were given to OpenCV's encoder, so loading does not swap
    // the channels.
    EXPECT_EQ(p.pixels.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 100, 255));
}

TEST(PictureLoad, RefusesBadFilesWithAClearText) {
    ScratchDir dir;
    const QByteArray jpeg = encode_picture(gradient(64, 48), QStringLiteral(".jpg"));
    const QByteArray png = encode_picture(gradient(64, 48), QStringLiteral(".png"));

    // Headers that claim more than the program takes on: a PNG of 40000 × 40000 and one of
    // 100000 × 100000 pixels, and a JPEG of 65535 × 65535.
    const auto png_claiming = [&png](quint32 side) {
        // Width, height, 8 bits, colour type 2 (RGB) and three zero fields. The length is passed
        // explicitly because the literal contains zero bytes.
        const QByteArray ihdr =
            QByteArray("IHDR") + be32(side) + be32(side) + QByteArray("\x08\x02\0\0\0", 5);
        // The first 33 bytes of the real PNG are replaced: 8 of signature, 4 of length, 4 of type,
        // 13 of header data and 4 of checksum. The length field counts only the 13 data bytes,
        // while the checksum covers the type as well. It is computed afresh, so the header is
        // valid in itself and only its size stands out.
        return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) +
               png.mid(33);
    };
    QByteArray lying_jpeg = jpeg;
    // FF C0 opens the baseline frame header. Two bytes of marker, two of length and one of
    // precision precede the height and the width, hence the offset of 5.
    const qsizetype sof = lying_jpeg.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(sof, 0);
    lying_jpeg.replace(sof + 5, 4, QByteArray("\xff\xff\xff\xff", 4));
    // Damage the decoder meets only while decoding: a header claiming twice the side (the file
    // is still large enough to be believed), and a marker in the middle of the scan.
    QByteArray grown_jpeg = jpeg;
    // Height comes first: 0x0060 is 96 and 0x0080 is 128, twice the real 48 and 64.
    grown_jpeg.replace(sof + 5, 4, QByteArray("\x00\x60\x00\x80", 4));
    QByteArray scrambled_jpeg = jpeg;
    const qsizetype scan = scrambled_jpeg.indexOf(QByteArray("\xff\xda", 2));
    ASSERT_GT(scan, 0);
    // FF DA opens the scan, so the midpoint between it and the end of the file lies inside the
    // compressed data. The two bytes are overwritten, not inserted, and the length stays the same.
    scrambled_jpeg.replace((scan + scrambled_jpeg.size()) / 2, 2, QByteArray("\xff\xd5", 2));

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* text;
    };
    // Both files cut in half keep their headers, so the loss is in the picture data, not in the
    // recognition of the format.
    const Case cases[] = {
        {"text.png", QByteArray("just some words, no picture"), "无法识别的图片文件"},
        {"empty.jpg", QByteArray(), "文件是空的"},
        {"cut.jpg", jpeg.left(jpeg.size() / 2), "不完整"},
        {"cut.png", png.left(png.size() / 2), "已损坏或不完整"},
        {"huge.png", png_claiming(40000), "图片过大"},
        {"huger.png", png_claiming(100000), "图片过大"},
        // Its data could not fill a thousandth of what it claims: damaged before it is big.
        {"huge.jpg", lying_jpeg, "图片数据不完整"},
        {"grown.jpg", grown_jpeg, "图片数据不完整"},
        {"scrambled.jpg", scrambled_jpeg, "图片数据不完整"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QString::fromUtf8(c.name));
        write_bytes(path, c.bytes);
        QString failure;
        // failure_of sits inside stderr_of, so the exception is caught before the descriptor is
        // restored. The refusal text leaves through the captured variable, because stderr_of
        // returns only what was printed.
        const QByteArray said =
            stderr_of([&] { failure = failure_of([&] { load_picture(path); }); });
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.text))) << failure.toStdString();
        // The refusal is the whole story: no decoder's English on the terminal.
        EXPECT_TRUE(said.isEmpty()) << said.toStdString();
    }
    EXPECT_TRUE(failure_of([&] {
                    load_picture(dir.file(QStringLiteral("none.png")));
                }).contains(QStringLiteral("文件不存在")));
    EXPECT_TRUE(failure_of([&] { load_picture(dir.path()); }).contains(QStringLiteral("文件夹")));

    // 2.2 GB that start like a small PNG (a sparse file: it costs no disk) are refused by their
    // size before they are read, not read whole and handed to the decoder.
    const QString big = dir.file(QStringLiteral("big.png"));
    write_bytes(big, png);
    // 2200 << 20 is 2,306,867,200 bytes, more than a signed 32-bit number holds, so the shift has
    // to be done in 64 bits.
    ASSERT_TRUE(QFile::resize(big, qint64(2200) << 20));
    EXPECT_TRUE(failure_of([&] { load_picture(big); }).startsWith(QStringLiteral("图片过大")))
        << failure_of([&] { load_picture(big); }).toStdString();
}

// The budget counts what the work really holds: the channels the decoder hands out (a 1-bit or
// grey PNG is one byte a pixel), spread to colour and copied as each level does.
TEST(PictureBudget, CountsDecodedChannelsAndTheCopiesOfEachLevel) {
    struct Case {
        const char* what;
        qint64 side;
        int channels;
        // Indexed by the level itself.
        bool accepted[5];  // at levels 0 (read and save) to 4
    };
    // The 1-bit picture decodes to 18900² = 357 million bytes, less than the 432 million of RGB
    // 12000², yet it is refused from level 2 on while the latter passes up to level 3. Spread to
    // three channels it takes 1072 million, so raw decoded size alone does not decide.
    const Case cases[] = {
        {"a 12-megapixel photo", 3464, 3, {true, true, true, true, true}},
        {"100 megapixels of colour", 10000, 3, {true, true, true, true, true}},
        {"1-bit 18900²", 18900, 1, {true, true, false, false, false}},
        {"RGB 16000²", 16000, 3, {true, true, false, false, false}},
        {"RGBA 13000²", 13000, 4, {true, true, true, false, false}},
        {"RGB 12000²", 12000, 3, {true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        PictureHeader header;
        header.width = c.side;
        header.height = c.side;
        header.channels = c.channels;
        for (int level = 0; level <= 4; ++level) {
            SCOPED_TRACE(std::string(c.what) + " at level " + std::to_string(level));
            EXPECT_EQ(picture_working_bytes(header, level) <= kPictureMemoryBudget,
                      c.accepted[level]);
            // The estimate must rise strictly with each level; level 0 has no predecessor to
            // compare with.
            if (level > 0) {
                EXPECT_GT(picture_working_bytes(header, level),
                          picture_working_bytes(header, level - 1));
            }
        }
        // The optional third argument must add to the estimate; here it is 5 MiB.
        EXPECT_GT(picture_working_bytes(header, 0, 5 << 20), picture_working_bytes(header, 0));
    }
    // Wider samples are decoded as they are before they come down to 8 bits.
    PictureHeader deep{4000, 3000, 3, 2};
    // Differs from deep only in the last field, the bytes per sample: 36 million samples take 36
    // MB here and 72 MB there.
    PictureHeader plain{4000, 3000, 3, 1};
    EXPECT_GT(picture_working_bytes(deep, 2), picture_working_bytes(plain, 2));
}

// Refusals that must come from the header, before the pixels are decoded: each file is a few
// kilobytes that would decode into gigabytes (or into a made-up flat picture).
TEST(PictureBudget, RefusesFromTheHeaderBeforeDecoding) {
    if (!corvanta::testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed to write the animation";
    ScratchDir dir;
    const QByteArray png = encode_picture(gradient(64, 48), QStringLiteral(".png"));
    // Takes the bit depth and colour type as well, since both decide how many channels the decoder
    // hands out: type 0 is grey, type 2 is RGB.
    const auto png_claiming = [&png](quint32 side, int bits, int type) {
        const QByteArray ihdr = QByteArray("IHDR") + be32(side) + be32(side) +
                                QByteArray(1, char(bits)) + QByteArray(1, char(type)) +
                                QByteArray(3, '\0');
        return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) +
               png.mid(33);
    };
    // A 160 × 120 JPEG whose header says 18000 × 18000.
    QByteArray liar = encode_picture(gradient(160, 120), QStringLiteral(".jpg"));
    const qsizetype sof = liar.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(sof, 0);
    // One 32-bit value fills both fields: 18000 is 0x4650, so the bytes 46 50 46 50 set height and
    // width at once.
    liar.replace(sof + 5, 4, be32((18000u << 16) | 18000u));
    corvanta::testing::run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"),
                                   QStringLiteral("-i"), QStringLiteral("testsrc2=s=64x48:d=0.3"),
                                   QStringLiteral("-loop"), QStringLiteral("0"),
                                   dir.file(QStringLiteral("moving.webp"))});

    struct Case {
        const char* name;
        QByteArray bytes;
        int level;
        const char* text;
    };
    // The pictures refused at levels 2 and 3 match rows of the table in the test above. The JPEG
    // appears at levels 0 and 4 to show that the claim its data cannot support is reported first,
    // even where the level alone would ask for too much memory.
    const Case cases[] = {
        {"grey 30000².png", png_claiming(30000, 8, 0), 0,
         "图片过大: grey 30000².png (30000 × 30000"},
        {"1-bit 18900².png", png_claiming(18900, 1, 0), 2, "增强等级 2 需要约"},
        {"RGB 16000².png", png_claiming(16000, 8, 2), 3, "增强等级 3 需要约"},
        {"18000² of 160×120.jpg", liar, 0, "图片数据不完整: 18000² of 160×120.jpg"},
        {"18000² of 160×120 again.jpg", liar, 4, "图片数据不完整"},
        {"moving.webp", {}, 0, "不支持动画 WebP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QString::fromUtf8(c.name));
        // moving.webp has no bytes in the table, because ffmpeg has already written it into this
        // directory.
        if (!c.bytes.isEmpty())
            write_bytes(path, c.bytes);
        const QString text = failure_of([&] { load_picture(path, c.level); });
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.text))) << text.toStdString();
    }

    // A picture already read for the preview is held against the level chosen afterwards.
    static uchar never_read[16];
    // A cv::Mat built over foreign memory neither copies nor reads it. Only 16 bytes stand behind
    // the claimed 768 million, so check_enhance_budget may look at the size and type but must
    // never touch a pixel.
    const Picture big{cv::Mat(16000, 16000, CV_8UC3, never_read), ColorMode::RGB};
    // The same picture passes at level 0 and is refused at level 3, as the RGB 16000² row of the
    // budget table has it.
    EXPECT_NO_THROW(check_enhance_budget(big, 0, QStringLiteral("big.png")));
    EXPECT_TRUE(failure_of([&] {
                    check_enhance_budget(big, 3, QStringLiteral("big.png"));
                }).startsWith(QStringLiteral("图片过大: big.png")));
}

// The header says how large the decoded picture will be, for every format the program writes.
TEST(PictureHeader, ReadsTheSizeOfEveryFormatWithoutDecoding) {
    struct Case {
        const char* extension;
        int channels;  // of the source picture
    };
    for (const Case& c : {Case{".png", 3}, Case{".png", 4}, Case{".jpg", 3}, Case{".bmp", 3},
                          Case{".tiff", 3}, Case{".tif", 4}, Case{".webp", 3}, Case{".webp", 4}}) {
        SCOPED_TRACE(std::string(c.extension) + " " + std::to_string(c.channels));
        QBuffer buffer;
        // The two sides differ and neither is a multiple of 8, so swapped fields or a size rounded
        // to whole JPEG blocks would show.
        buffer.setData(
            encode_picture(gradient(37, 23, c.channels), QString::fromUtf8(c.extension)));
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const auto header = read_picture_header(buffer);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->width, 37);
        EXPECT_EQ(header->height, 23);
        // A header may promise more channels than the source had, which only makes the memory
        // estimate larger. Fewer would make it too small.
        EXPECT_GE(header->channels, c.channels);
        EXPECT_EQ(header->bytes_per_sample, 1);
    }
    QBuffer text;
    text.setData("just some words");
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // Unknown content gives an empty optional, not an exception.
    EXPECT_FALSE(read_picture_header(text).has_value());
}

// A picture wider than JPEG allows fails in our words, not with OpenCV's exception text.
TEST(PictureSave, EncoderLimitsAreToldInChinese) {
    // One row is enough to pass the limit on a side, and it costs under 200 KB.
    const Picture wide{cv::Mat(1, 65535, CV_8UC3, cv::Scalar::all(0)), ColorMode::RGB};
    const QString text = failure_of([&] { encode_picture(wide, QStringLiteral(".jpg")); });
    // Compared as a whole, so that text added by the library would fail the test.
    EXPECT_EQ(text,
              QStringLiteral("图片编码失败 (.jpg): 尺寸超出 JPEG 的上限 (每边最多 65500 像素)"));
}

TEST(PictureSave, UnknownExtensionFailsAndKeepsTheExistingFile) {
    ScratchDir dir;
    // Two extensions that cannot be written and a name with none at all.
    for (const char* name : {"out.gif", "out.xyz", "noextension"}) {
        SCOPED_TRACE(name);
        const QString path = dir.file(QString::fromUtf8(name));
        write_bytes(path, "precious");
        const QString text = failure_of([&] { save_picture(gradient(16, 12), path); });
        EXPECT_TRUE(text.startsWith(QStringLiteral("无法识别的图片格式"))) << text.toStdString();
        EXPECT_EQ(read_bytes(path), QByteArray("precious"));
    }
    // Just the three files put there by hand: a refused save leaves no temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(PictureSave, ReplacesAnExistingFileAndFailsInAMissingFolder) {
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("out.png"));
    write_bytes(path, "old");
    save_picture(gradient(16, 12), path);
    EXPECT_EQ(load_picture(path).pixels.size(), cv::Size(16, 12));

    const QString missing = dir.file(QStringLiteral("no such folder/out.png"));
    // Any Failure will do here; its wording is left open.
    EXPECT_NE(failure_of([&] { save_picture(gradient(16, 12), missing); }),
              QStringLiteral("<no failure>"));
    EXPECT_FALSE(QFile::exists(missing));
}

// An output name may use the whole length the file system allows: the temporary name beside
// it gives way, never the user's name. A symbolic link is written through: the file it points
// to gets the picture and the link stays a link.
TEST(PictureSave, LongNamesAndLinksEndAsTheUserNamedThem) {
    ScratchDir dir;
    // The character takes three bytes in UTF-8, so the name has 80 * 3 + 4 = 244 bytes. With the
    // usual limit of 255 that leaves 11, too few for a long suffix on a temporary name.
    const QString long_name = dir.file(QString(80, QChar(0x4E2D)) + QStringLiteral(".png"));
    // Checks the premise of the test, counted in bytes as the file system does, not in characters.
    ASSERT_EQ(QFile::encodeName(file_name(long_name)).size(), 244);
    save_picture(gradient(16, 12), long_name);
    EXPECT_EQ(load_picture(long_name).pixels.size(), cv::Size(16, 12));

    const QString real = dir.file(QStringLiteral("real.jpg"));
    const QString link = dir.file(QStringLiteral("link.jpg"));
    save_picture(gradient(8, 8), real);
    ASSERT_TRUE(QFile::link(real, link));
    save_picture(gradient(20, 10), link);
    // A save that simply renamed its temporary file onto the link would leave a plain file here
    // and the old 8 × 8 picture in real.jpg.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(load_picture(real).pixels.size(), cv::Size(20, 10));
    // The long name, real.jpg and link.jpg. Hidden and system entries are listed too, so a
    // leftover temporary file would be counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
}

TEST(PictureSave, JpegQualityAndOptimiseReachTheEncoder) {
    const Picture p = gradient(64, 48);
    // Compares encoded sizes only, as the visible effect of each option. An empty quality leaves
    // that option unset.
    const auto size = [&](std::optional<int> quality, bool optimize, const QString& ext) {
        SaveOptions o;
        o.quality = quality;
        o.optimize = optimize;
        return encode_picture(p, ext, o).size();
    };
    const QString jpg = QStringLiteral(".jpg");
    EXPECT_LT(size(10, false, jpg), size(95, false, jpg));
    // Equality is allowed, since optimising may find nothing to save.
    EXPECT_LE(size(95, true, jpg), size(95, false, jpg));
    EXPECT_LE(size(std::nullopt, true, QStringLiteral(".png")),
              encode_picture(p, QStringLiteral(".png")).size());
}

TEST(FlattenForJpeg, CompositesOntoWhiteByAlpha) {
    cv::Mat rgba(1, 3, CV_8UC4);
    rgba.at<cv::Vec4b>(0, 0) = {10, 20, 30, 0};     // transparent: white
    rgba.at<cv::Vec4b>(0, 1) = {10, 20, 30, 255};   // opaque: itself
    rgba.at<cv::Vec4b>(0, 2) = {0, 100, 200, 128};  // half: (c·128 + 255·127) / 255
    const Picture flat = flatten_for_jpeg({rgba, ColorMode::RGBA});
    EXPECT_EQ(flat.mode, ColorMode::RGB);
    ASSERT_EQ(flat.pixels.type(), CV_8UC3);
    EXPECT_EQ(flat.pixels.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(flat.pixels.at<cv::Vec3b>(0, 1), cv::Vec3b(10, 20, 30));
    // By the formula above, 0 gives 32385 / 255 = 127, 100 gives 45185 / 255 = 177 and 200 gives
    // 57985 / 255 = 227, with fractions dropped.
    EXPECT_EQ(flat.pixels.at<cv::Vec3b>(0, 2), cv::Vec3b(127, 177, 227));

    cv::Mat la(1, 1, CV_8UC2, cv::Scalar(90, 0));
    const Picture grey = flatten_for_jpeg({la, ColorMode::LA});
    EXPECT_EQ(grey.mode, ColorMode::RGB);
    // Grey with alpha is treated differently from RGBA: although alpha is 0 here, the grey value
    // is repeated into three channels and not blended onto white.
    EXPECT_EQ(grey.pixels.at<cv::Vec3b>(0, 0), cv::Vec3b(90, 90, 90));

    const Picture palette =
        flatten_for_jpeg({cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)), ColorMode::P});
    // Palette pixels are already held as three channels, so the mode is what has to change.
    EXPECT_EQ(palette.mode, ColorMode::RGB);
    const Picture plain = gradient(4, 4);
    // The same data pointer means an RGB picture is passed through without a copy. The result
    // shares its pixels with the input, so writing to one would change both.
    EXPECT_EQ(flatten_for_jpeg(plain).pixels.data, plain.pixels.data);
}

TEST(PictureSave, TransparentPictureSavedAsJpegIsWhiteWhereItWasClear) {
    ScratchDir dir;
    // Opaque red, given blue first.
    cv::Mat rgba(24, 32, CV_8UC4, cv::Scalar(0, 0, 255, 255));
    // The left half is clear black, so merely dropping the alpha would leave it black and not
    // white.
    rgba(cv::Rect(0, 0, 16, 24)).setTo(cv::Scalar(0, 0, 0, 0));
    const QString path = dir.file(QStringLiteral("flat.jpg"));
    save_picture({rgba, ColorMode::RGBA}, path);
    const Picture back = load_picture(path);
    ASSERT_EQ(back.pixels.type(), CV_8UC3);
    // at() takes the row first. Both samples lie 12 columns from the border at column 16, where
    // JPEG would smear the two colours into each other.
    const cv::Vec3b clear = back.pixels.at<cv::Vec3b>(12, 4);
    const cv::Vec3b red = back.pixels.at<cv::Vec3b>(12, 28);
    for (int c = 0; c < 3; ++c)
        EXPECT_GE(clear[c], 250);
    // The limits leave room for JPEG's rounding. Channel 2 is red and channel 0 is blue, so a
    // swapped order would fail here.
    EXPECT_GE(red[2], 240);
    EXPECT_LE(red[0], 15);
}
