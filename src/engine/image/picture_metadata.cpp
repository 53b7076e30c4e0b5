// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image/picture_metadata.h"

#include <exiv2/exiv2.hpp>
#include <mutex>

#include <QFile>

#include "engine/platform/files.h"
#include "engine/platform/paths.h"

namespace corvanta {

namespace {

void init_exiv2_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The XMP toolkit must be set up before threads use it; and the library's own warnings
        // would only clutter the terminal: failures are answered by our return value.
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

quint32 read_le32(const QByteArray& bytes, qsizetype at) {
    return static_cast<quint32>(static_cast<quint8>(bytes[at])) |
           static_cast<quint32>(static_cast<quint8>(bytes[at + 1])) << 8 |
           static_cast<quint32>(static_cast<quint8>(bytes[at + 2])) << 16 |
           static_cast<quint32>(static_cast<quint8>(bytes[at + 3])) << 24;
}

QByteArray le_bytes(quint32 value, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

QByteArray riff_chunk(const QByteArray& fourcc, const QByteArray& payload) {
    QByteArray chunk = fourcc + le_bytes(static_cast<quint32>(payload.size()), 4) + payload;
    if (payload.size() % 2)
        chunk.append('\0');
    return chunk;
}

// The library's WebP writer stores a colour profile under the wrong chunk name, so WebP gets
// its profile from us: an ICCP chunk right after the VP8X header, with the profile flag set.
// A simple (VP8 or VP8L only) file first gains the VP8X header that extended features need.
bool put_webp_icc_profile(const QString& path, const QByteArray& profile) {
    QFile in;
    if (!open_file(in, path, QIODevice::ReadOnly))
        return false;
    const QByteArray file = in.readAll();
    in.close();
    if (file.size() < 20 || !file.startsWith("RIFF") || file.mid(8, 4) != "WEBP")
        return false;

    QByteArray vp8x;
    QByteArray rest;
    quint32 width = 0;
    quint32 height = 0;
    bool alpha = false;
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const QByteArray fourcc = file.mid(at, 4);
        const quint32 size = read_le32(file, at + 4);
        const QByteArray payload = file.mid(at + 8, size);
        if (payload.size() != static_cast<qsizetype>(size))
            return false;
        if (fourcc == "VP8X") {
            vp8x = payload;
        } else if (fourcc == "VP8 " && size >= 10) {
            width = (read_le32(payload, 6) & 0x3fff);
            height = (read_le32(payload, 8) & 0x3fff);
            rest += riff_chunk(fourcc, payload);
        } else if (fourcc == "VP8L" && size >= 5) {
            const quint32 bits = read_le32(payload, 1);
            width = (bits & 0x3fff) + 1;
            height = ((bits >> 14) & 0x3fff) + 1;
            alpha = (bits >> 28) & 1;
            rest += riff_chunk(fourcc, payload);
        } else if (fourcc != "ICCP") {
            alpha = alpha || fourcc == "ALPH";
            rest += riff_chunk(fourcc, payload);
        }
        at += 8 + size + (size % 2);
    }
    if (vp8x.isEmpty()) {
        if (width == 0 || height == 0)
            return false;
        vp8x = le_bytes(alpha ? 0x10 : 0, 4) + le_bytes(width - 1, 3) + le_bytes(height - 1, 3);
    }
    vp8x[0] = static_cast<char>(static_cast<quint8>(vp8x[0]) | 0x20);
    const QByteArray body = "WEBP" + riff_chunk("VP8X", vp8x) + riff_chunk("ICCP", profile) + rest;

    // The file is our own hidden one, put in place only once whole; rewriting it is safe.
    QFile out;
    if (!open_file(out, path, QIODevice::WriteOnly))
        return false;
    const QByteArray whole = "RIFF" + le_bytes(static_cast<quint32>(body.size()), 4) + body;
    return out.write(whole) == whole.size() && out.flush();
}

// Whether an ICC profile describes what the target holds (its colour space signature, bytes
// 16 to 19 of the header): R, G, B, or grey.
bool profile_fits(const Exiv2::DataBuf& profile, bool grey_target) {
    if (profile.size_ < 20)
        return false;
    const std::string space(reinterpret_cast<const char*>(profile.pData_) + 16, 4);
    return space == (grey_target ? "GRAY" : "RGB ");
}

bool can_write(const Exiv2::Image& image, Exiv2::MetadataId id) {
    const Exiv2::AccessMode mode = image.checkMode(id);
    return mode == Exiv2::amWrite || mode == Exiv2::amReadWrite;
}

}  // namespace

bool copy_picture_metadata(const QString& source_path, const QString& target_path,
                           bool grey_target) {
    init_exiv2_once();
    try {
        auto source = Exiv2::ImageFactory::open(path_bytes(source_path).toStdString());
        source->readMetadata();
        const bool has_exif = !source->exifData().empty();
        // A profile for other colours than the target holds (a CMYK print profile: the decoder
        // already turned the inks into R, G, B; a grey one on a picture written in colour)
        // would make colour-managed viewers misread the pixels; such a profile stays behind.
        const bool has_icc =
            source->iccProfileDefined() && profile_fits(*source->iccProfile(), grey_target);
        if (!has_exif && !has_icc)
            return true;

        auto target = Exiv2::ImageFactory::open(path_bytes(target_path).toStdString());
        target->readMetadata();
        const bool is_webp = target->mimeType() == "image/webp";
        bool complete = true;
        if (has_exif) {
            if (can_write(*target, Exiv2::mdExif)) {
                Exiv2::ExifData exif = source->exifData();
                const Exiv2::ExifKey key("Exif.Image.Orientation");
                if (exif.findKey(key) != exif.end())
                    exif[key.key()] = uint16_t(1);
                target->setExifData(exif);
            } else {
                complete = false;
            }
        }
        if (has_icc) {
            // The library reports no access mode for colour profiles; every format that
            // takes EXIF from us (JPEG, PNG, WebP, TIFF) takes a profile too.
            if (is_webp) {
                // written below, once the library has finished with the file
            } else if (can_write(*target, Exiv2::mdExif)) {
                const Exiv2::DataBuf* profile = source->iccProfile();
                Exiv2::DataBuf copy(profile->pData_, profile->size_);
                target->setIccProfile(copy, /*bTestValid=*/false);
            } else {
                complete = false;
            }
        }
        target->writeMetadata();
        if (has_icc && is_webp) {
            const Exiv2::DataBuf* profile = source->iccProfile();
            complete = put_webp_icc_profile(
                           target_path, QByteArray(reinterpret_cast<const char*>(profile->pData_),
                                                   profile->size_)) &&
                       complete;
        }
        return complete;
    } catch (const Exiv2::Error&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

int exif_orientation(const QByteArray& bytes) {
    init_exiv2_once();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                               static_cast<long>(bytes.size()));
        if (!image.get())
            return 1;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it == exif.end() || it->count() < 1)
            return 1;
        const long value = it->toLong();
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    } catch (const Exiv2::Error&) {
        return 1;
    } catch (const std::exception&) {
        return 1;
    }
}

}  // namespace corvanta
