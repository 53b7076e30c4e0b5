// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image/picture.h"

#include <algorithm>
#include <cstring>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/core/failure.h"
#include "engine/platform/files.h"
#include "engine/platform/paths.h"
#include "engine/image/jpeg_check.h"
#include "engine/image/picture_header.h"
#include "engine/image/png_modes.h"
#include "engine/platform/failure_cause.h"
#include "engine/image/picture_metadata.h"
#include "engine/platform/temp_files.h"

namespace corvanta {

namespace {

// Defaults of a typical image library rather than OpenCV's own (JPEG 95, lossless-ish WebP,
// PNG level 1), so a picture saved without settings has the size people expect.
constexpr int kDefaultJpegQuality = 75;
constexpr int kDefaultWebpQuality = 80;
constexpr int kDefaultPngCompression = 6;

bool starts_with(const QByteArray& bytes, const char* magic, qsizetype length) {
    return bytes.size() >= length && std::memcmp(bytes.constData(), magic, size_t(length)) == 0;
}

bool is_png(const QByteArray& b) {
    return starts_with(b, "\x89PNG\r\n\x1a\n", 8);
}
bool is_jpeg(const QByteArray& b) {
    return starts_with(b, "\xff\xd8\xff", 3);
}
bool is_bmp(const QByteArray& b) {
    return starts_with(b, "BM", 2);
}

// An extended WebP whose header flags say it is animated (the flag byte's bit 1).
bool is_animated_webp(const QByteArray& b) {
    return b.size() >= 21 && starts_with(b, "RIFF", 4) && b.mid(8, 8) == "WEBPVP8X" &&
           (static_cast<unsigned char>(b[20]) & 0x02) != 0;
}

// PNG colour type from the IHDR chunk, which the format requires first: 0 grey, 2 RGB,
// 3 palette, 4 grey with alpha, 6 RGBA; -1 when the header is not there.
int png_color_type(const QByteArray& b) {
    if (b.size() < 26 || std::memcmp(b.constData() + 12, "IHDR", 4) != 0)
        return -1;
    return static_cast<unsigned char>(b[25]);
}

// Whether the PNG's chunks, each by its stated length, reach the end chunk inside the file. A
// cut-off file is told here: the decoder would find it too, but print its own English on
// standard error first.
bool png_is_complete(const QByteArray& b) {
    qsizetype pos = 8;
    while (pos + 12 <= b.size()) {
        const auto at = [&b](qsizetype k) { return quint32(static_cast<unsigned char>(b[k])); };
        const qint64 length =
            (at(pos) << 24) | (at(pos + 1) << 16) | (at(pos + 2) << 8) | at(pos + 3);
        if (b.mid(pos + 4, 4) == "IEND")
            return true;
        pos += 12 + length;
    }
    return false;
}

// OpenCV's JPEG decoder fills a cut-off scan with grey and reports success, so a file that ends
// early is found here: walk the marker segments to the first scan (skipping APPn segments by
// their length, which also skips an embedded thumbnail and its own end marker), then look for
// the end-of-image marker after it. Inside entropy-coded data 0xFF is always followed by 0x00 or
// a restart marker, so FF D9 there can only be the real end.
bool jpeg_is_complete(const QByteArray& b) {
    const auto* data = reinterpret_cast<const unsigned char*>(b.constData());
    const qsizetype size = b.size();
    qsizetype pos = 2;
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            return false;
        const unsigned char marker = data[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const qsizetype length = (qsizetype(data[pos + 2]) << 8) | data[pos + 3];
        if (marker == 0xDA) {
            for (qsizetype i = pos + 2 + length; i + 1 < size; ++i) {
                if (data[i] == 0xFF && data[i + 1] == 0xD9)
                    return true;
            }
            return false;
        }
        pos += 2 + length;
    }
    return false;
}

// Pixels stored as EXIF orientation `orientation` says, turned and mirrored so that they show
// as meant (the same steps as OpenCV's own reader takes for its colour modes).
cv::Mat upright(const cv::Mat& stored, int orientation) {
    cv::Mat out;
    switch (orientation) {
        case 2:
            cv::flip(stored, out, 1);
            return out;
        case 3:
            cv::flip(stored, out, -1);
            return out;
        case 4:
            cv::flip(stored, out, 0);
            return out;
        case 5:
            cv::transpose(stored, out);
            return out;
        case 6:
            cv::rotate(stored, out, cv::ROTATE_90_CLOCKWISE);
            return out;
        case 7:
            cv::transpose(stored, out);
            cv::flip(out, out, -1);
            return out;
        case 8:
            cv::rotate(stored, out, cv::ROTATE_90_COUNTERCLOCKWISE);
            return out;
        default:
            return stored;
    }
}

cv::Mat to_8_bits(const cv::Mat& m) {
    switch (m.depth()) {
        case CV_8U:
            return m;
        case CV_8S: {
            cv::Mat out;
            m.convertTo(out, CV_8U, 1.0, 128.0);
            return out;
        }
        case CV_16U: {
            // 65535 -> 255 with rounding, the usual way down from 16 bits.
            cv::Mat out;
            m.convertTo(out, CV_8U, 1.0 / 257.0);
            return out;
        }
        case CV_16S: {
            cv::Mat out;
            m.convertTo(out, CV_8U, 1.0 / 257.0, 128.0);
            return out;
        }
        default: {  // floating point pictures hold 0..1
            cv::Mat out;
            m.convertTo(out, CV_8U, 255.0);
            return out;
        }
    }
}

bool is_pixel_limit_error(const cv::Exception& e) {
    return e.func.find("validateInputImageSize") != std::string::npos;
}

}  // namespace

QString mode_name(ColorMode mode) {
    switch (mode) {
        case ColorMode::RGB:
            return QStringLiteral("RGB");
        case ColorMode::RGBA:
            return QStringLiteral("RGBA");
        case ColorMode::L:
            return QStringLiteral("L");
        case ColorMode::LA:
            return QStringLiteral("LA");
        case ColorMode::P:
            return QStringLiteral("P");
        case ColorMode::HSV:
            return QStringLiteral("HSV");
    }
    return {};
}

namespace {

QString gigabytes(qint64 bytes) {
    return QString::number(static_cast<double>(bytes) / double(qint64(1) << 30), 'f', 1);
}

// Refuses work at `level` (0: reading and saving alone) that needs more memory than we allow.
void refuse_over_budget(const PictureHeader& header, int level, qint64 needed,
                        const QString& name) {
    if (needed <= kPictureMemoryBudget)
        return;
    const QString work =
        level > 0 ? QStringLiteral("增强等级 %1 ").arg(level) : QStringLiteral("读取和保存");
    throw Failure(QStringLiteral("图片过大: %1 (%2 × %3 像素，%4需要约 %5 GB 内存，上限 %6 GB)")
                      .arg(name)
                      .arg(header.width)
                      .arg(header.height)
                      .arg(work, gigabytes(needed), gigabytes(kPictureMemoryBudget)));
}

// Refuses what the header says is too large to decode or to work on at `level`, a file far
// larger than its header makes plausible, and one far too small to hold the pixels its header
// claims, before a byte of it is read whole or decoded.
void check_picture_size(QIODevice& device, qint64 file_size, const QString& name, int level) {
    const auto header = read_picture_header(device);
    device.seek(0);
    // A damaged file first: its header's size is not to be believed, so it is no "too large".
    if (header && file_size < header->least_data_bytes) {
        throw Failure(QStringLiteral("图片数据不完整: %1 (文件头写着 %2 × %3 像素，"
                                     "但文件只有 %4 字节，远不够这么多像素)")
                          .arg(name)
                          .arg(header->width)
                          .arg(header->height)
                          .arg(file_size));
    }
    if (header && header->width * header->height > kMaxPicturePixels) {
        throw Failure(QStringLiteral("图片过大: %1 (%2 × %3 像素，最多约 %4 百万像素)")
                          .arg(name)
                          .arg(header->width)
                          .arg(header->height)
                          .arg(static_cast<double>(kMaxPicturePixels) / 1e6, 0, 'f', 0));
    }
    if (header)
        refuse_over_budget(*header, level, picture_working_bytes(*header, level, file_size), name);
    const qint64 largest = header ? largest_plausible_file(*header) : kPictureMemoryBudget / 4;
    if (file_size > largest) {
        throw Failure(QStringLiteral("图片过大: %1 (文件有 %2 MB，不像是一张能处理的图片)")
                          .arg(name)
                          .arg(file_size >> 20));
    }
}

}  // namespace

Picture load_picture(const QString& path, int level) {
    if (const QString reason = unusable_name_reason(path); !reason.isEmpty())
        throw Failure(reason);
    QFile file;
    const FileStatus info = file_status(path);
    if (info.is_folder)
        throw Failure(QStringLiteral("这是一个文件夹，不是图片: %1").arg(path));
    if (!info.exists) {
        throw Failure(QStringLiteral("文件不存在: %1").arg(path));
    }
    if (!info.is_file)
        throw Failure(QStringLiteral("输入的不是普通文件: %1").arg(path));
    if (QString error; !open_file(file, path, QIODevice::ReadOnly, &error)) {
        throw Failure(QStringLiteral("无法读取文件: %1 (%2)").arg(path, error));
    }
    check_picture_size(file, file.size(), file_name(path), level);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw Failure(QStringLiteral("无法读取文件: %1 (%2)").arg(path, file.errorString()));
    }
    return decode_picture(bytes, file_name(path), level);
}

Picture decode_picture(const QByteArray& bytes, const QString& name, int level) {
    if (bytes.isEmpty())
        throw Failure(QStringLiteral("文件是空的: %1").arg(name));
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        check_picture_size(buffer, bytes.size(), name, level);
    }
    if (is_animated_webp(bytes)) {
        // The decoder reads still WebP only; an animation would come back as "no picture".
        throw Failure(QStringLiteral("不支持动画 WebP (只能处理静态图片): %1").arg(name));
    }
    if (is_jpeg(bytes)) {
        if (!jpeg_is_complete(bytes))
            throw Failure(QStringLiteral("图片文件不完整（数据被截断）: %1").arg(name));
        // A JPEG whose data the decoder finds wrong would come out in part grey blocks, and
        // the decoder's complaint would reach standard error in English.
        if (const QString complaint = jpeg_data_complaint(bytes); !complaint.isEmpty()) {
            throw Failure(
                QStringLiteral("图片数据不完整: %1 (JPEG 数据已损坏，无法完整解码)").arg(name));
        }
    }
    if (is_png(bytes) && !png_is_complete(bytes)) {
        throw Failure(QStringLiteral("图片文件已损坏或不完整: %1").arg(name));
    }
    const cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8U,
                         const_cast<char*>(bytes.constData()));
    cv::Mat decoded;
    try {
        decoded = cv::imdecode(buffer, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception& e) {
        if (is_pixel_limit_error(e)) {
            throw Failure(QStringLiteral("图片尺寸超出解码器的像素上限: %1").arg(name));
        }
        throw Failure(
            QStringLiteral("图片解码失败: %1 (%2)").arg(name, QString::fromStdString(e.msg)));
    }
    if (decoded.empty()) {
        if (is_png(bytes) || is_jpeg(bytes) || is_bmp(bytes)) {
            throw Failure(QStringLiteral("图片文件已损坏或不完整: %1").arg(name));
        }
        throw Failure(QStringLiteral("无法识别的图片文件: %1").arg(name));
    }

    Picture picture;
    picture.pixels = to_8_bits(decoded);
    switch (picture.pixels.channels()) {
        case 1:
            picture.mode = ColorMode::L;
            break;
        case 2:
            picture.mode = ColorMode::LA;
            break;
        case 3:
            picture.mode = ColorMode::RGB;
            break;
        default:
            picture.mode = ColorMode::RGBA;
            break;
    }
    if (is_png(bytes)) {
        const int color_type = png_color_type(bytes);
        if (color_type == 3) {
            picture.mode = ColorMode::P;
        } else if (color_type == 4 && picture.pixels.channels() == 4) {
            // OpenCV hands grey with alpha out as B = G = R plus alpha; keep it what it was.
            cv::Mat grey_alpha(picture.pixels.size(), CV_8UC2);
            const int from_to[] = {0, 0, 3, 1};
            cv::mixChannels(&picture.pixels, 1, &grey_alpha, 1, from_to, 2);
            picture = {grey_alpha, ColorMode::LA};
        }
    } else if (is_bmp(bytes) && picture.pixels.channels() == 4) {
        // 32-bit BMPs mostly leave the fourth byte unused (often zero); read them as colour.
        cv::cvtColor(picture.pixels, picture.pixels, cv::COLOR_BGRA2BGR);
        picture.mode = ColorMode::RGB;
    }
    // A phone stores a photo taken upright turned, with a tag that says so. Turned upright
    // here, it shows the right way in the preview, in formats without room for the tag (BMP)
    // and in viewers that ignore it; saved files get the tag reset (copy_picture_metadata).
    picture.pixels = upright(picture.pixels, exif_orientation(bytes));
    return picture;
}

void check_enhance_budget(const Picture& picture, int level, const QString& name) {
    if (level <= 0)
        return;
    PictureHeader header;
    header.width = picture.width();
    header.height = picture.height();
    header.channels = picture.pixels.channels();
    refuse_over_budget(header, level, picture_working_bytes(header, level), name);
}

Picture to_color(const Picture& picture) {
    const cv::Mat& m = picture.pixels;
    Picture out;
    if (picture.mode == ColorMode::HSV) {
        cv::cvtColor(m, out.pixels, cv::COLOR_HSV2BGR_FULL);
        out.mode = ColorMode::RGB;
        return out;
    }
    switch (m.channels()) {
        case 1:
            cv::cvtColor(m, out.pixels, cv::COLOR_GRAY2BGR);
            out.mode = ColorMode::RGB;
            return out;
        case 2: {
            out.pixels.create(m.size(), CV_8UC4);
            const int from_to[] = {0, 0, 0, 1, 0, 2, 1, 3};
            cv::mixChannels(&m, 1, &out.pixels, 1, from_to, 4);
            out.mode = ColorMode::RGBA;
            return out;
        }
        case 3:
            return {m.clone(), ColorMode::RGB};
        default:
            return {m.clone(), ColorMode::RGBA};
    }
}

Picture flatten_for_jpeg(const Picture& picture) {
    const cv::Mat& m = picture.pixels;
    if (picture.mode == ColorMode::HSV)
        return picture;
    if (m.channels() == 2) {
        // Grey with alpha keeps its grey as stored; the alpha simply goes.
        Picture out;
        cv::Mat grey;
        cv::extractChannel(m, grey, 0);
        cv::cvtColor(grey, out.pixels, cv::COLOR_GRAY2BGR);
        out.mode = ColorMode::RGB;
        return out;
    }
    if (m.channels() == 4) {
        // c' = (c·a + 255·(255 − a)) / 255, rounded: the picture pasted on white through its
        // alpha.
        cv::Mat out(m.size(), CV_8UC3);
        cv::parallel_for_(cv::Range(0, m.rows), [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                const uchar* src = m.ptr<uchar>(y);
                uchar* dst = out.ptr<uchar>(y);
                for (int x = 0; x < m.cols; ++x) {
                    const int a = src[4 * x + 3];
                    const int white = 255 * (255 - a) + 127;
                    for (int c = 0; c < 3; ++c) {
                        dst[3 * x + c] = static_cast<uchar>((src[4 * x + c] * a + white) / 255);
                    }
                }
            }
        });
        return {out, ColorMode::RGB};
    }
    if (picture.mode == ColorMode::P)
        return {m, ColorMode::RGB};
    return picture;
}

QByteArray encode_picture(const Picture& picture, const QString& extension,
                          const SaveOptions& options) {
    const QString ext = extension.toLower();
    if (!is_known_picture_extension(ext)) {
        throw Failure(ext.isEmpty() ? QStringLiteral("无法识别的图片格式: 文件名没有扩展名")
                                    : QStringLiteral("无法识别的图片格式: %1").arg(extension));
    }
    if (picture.empty())
        throw Failure(QStringLiteral("没有可保存的图片数据"));

    const bool jpeg = ext == QStringLiteral(".jpg") || ext == QStringLiteral(".jpeg");
    if (ext == QStringLiteral(".png")) {
        // PNG stores palette and grey-with-alpha pictures as they are; OpenCV would write both
        // as RGB(A). Grey alone OpenCV already writes as grey.
        const int compression = options.optimize ? 9 : kDefaultPngCompression;
        std::optional<std::vector<uchar>> own;
        if (picture.mode == ColorMode::P && picture.pixels.channels() >= 3)
            own = png::encode_palette(picture.pixels, compression);
        else if (picture.mode != ColorMode::HSV && picture.pixels.channels() == 2)
            own = png::encode_grey_alpha(picture.pixels, compression);
        if (own) {
            return QByteArray(reinterpret_cast<const char*>(own->data()),
                              static_cast<qsizetype>(own->size()));
        }
    }
    Picture source = jpeg ? flatten_for_jpeg(picture) : picture;
    cv::Mat pixels = source.pixels;
    if (source.mode == ColorMode::HSV) {
        cv::cvtColor(pixels, pixels, cv::COLOR_HSV2BGR_FULL);
    } else if (pixels.channels() == 2) {
        // No OpenCV encoder writes grey with alpha; B = G = R with the alpha keeps every pixel.
        pixels = to_color(source).pixels;
    }

    std::vector<int> params;
    std::string cv_ext = ext.toStdString();
    if (jpeg) {
        cv_ext = ".jpg";
        params = {cv::IMWRITE_JPEG_QUALITY, options.quality.value_or(kDefaultJpegQuality)};
        if (options.optimize)
            params.insert(params.end(), {cv::IMWRITE_JPEG_OPTIMIZE, 1});
    } else if (ext == QStringLiteral(".png")) {
        params = {cv::IMWRITE_PNG_COMPRESSION, options.optimize ? 9 : kDefaultPngCompression};
    } else if (ext == QStringLiteral(".webp")) {
        params = {cv::IMWRITE_WEBP_QUALITY,
                  std::clamp(options.quality.value_or(kDefaultWebpQuality), 1, 100)};
    } else if (ext == QStringLiteral(".tif")) {
        cv_ext = ".tiff";
    }

    std::vector<uchar> encoded;
    try {
        if (!cv::imencode(cv_ext, pixels, encoded, params)) {
            throw Failure(QStringLiteral("图片编码失败 (%1)").arg(ext));
        }
    } catch (const cv::Exception& e) {
        // The encoder's own words are English and carry OpenCV's source position; the user
        // reads what they mean ("尺寸超出 JPEG 的上限 …"), or only that the encoder failed.
        const QString cause = media_failure_cause(QString::fromStdString(e.msg));
        throw Failure(cause.isEmpty() ? QStringLiteral("图片编码失败 (%1)").arg(ext)
                                      : QStringLiteral("图片编码失败 (%1): %2").arg(ext, cause));
    }
    return QByteArray(reinterpret_cast<const char*>(encoded.data()),
                      static_cast<qsizetype>(encoded.size()));
}

void save_picture(const Picture& picture, const QString& path, const SaveOptions& options) {
    const QByteArray bytes = encode_picture(picture, extension_of(path), options);
    AtomicOutput output(path);
    QFile file;
    QString error;
    if (!open_file(file, output.temp_path(), QIODevice::WriteOnly, &error) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        throw Failure(QStringLiteral("无法写入文件: %1 (%2)")
                          .arg(path, error.isEmpty() ? file.errorString() : error));
    }
    file.close();
    if (!options.metadata_from.isEmpty()) {
        // Best effort: a picture whose profile cannot travel is still worth saving. Whether the
        // file holds grey or colour is the encoder's answer (a JPEG of grey with alpha, a WebP
        // of grey are colour), read back from what it wrote.
        QBuffer written;
        written.setData(bytes);
        written.open(QIODevice::ReadOnly);
        const std::optional<PictureHeader> header = read_picture_header(written);
        copy_picture_metadata(options.metadata_from, output.temp_path(),
                              header && header->channels <= 2);
    }
    output.commit(options.cancel, options.existing);
}

}  // namespace corvanta
