// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image/picture_header.h"

#include <algorithm>
#include <cstring>

#include <QByteArray>
#include <QIODevice>

namespace corvanta {

namespace {

// Header fields are up to 32 bits wide; a side this long is refused anyway, and keeping both
// below it keeps their product (times channels and sample size) inside 64 bits.
constexpr qint64 kLargestSide = qint64(1) << 24;

QByteArray read_at(QIODevice& device, qint64 offset, qint64 length) {
    if (!device.seek(offset))
        return {};
    return device.read(length);
}

quint32 be(const QByteArray& b, qsizetype at, int bytes) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<uchar>(b[at + i]);
    return v;
}

quint32 le(const QByteArray& b, qsizetype at, int bytes) {
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<uchar>(b[at + i]);
    return v;
}

std::optional<PictureHeader> make(qint64 width, qint64 height, int channels, int bytes) {
    PictureHeader h;
    h.width = std::min(width, kLargestSide);
    h.height = std::min(height, kLargestSide);
    h.channels = std::clamp(channels, 1, 4);
    h.bytes_per_sample = bytes;
    return h;
}

std::optional<PictureHeader> png_header(const QByteArray& b) {
    if (b.size() < 26 || std::memcmp(b.constData() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const int depth = static_cast<uchar>(b[24]);
    const int type = static_cast<uchar>(b[25]);
    // Grey stays one plane; everything else may come out with alpha (palettes with
    // transparency, grey with alpha as four channels).
    const int channels = type == 0 ? 1 : (type == 2 ? 3 : 4);
    return make(be(b, 16, 4), be(b, 20, 4), channels, depth > 8 ? 2 : 1);
}

std::optional<PictureHeader> jpeg_header(QIODevice& device) {
    qint64 pos = 2;
    for (int segments = 0; segments < 10000; ++segments) {
        const QByteArray m = read_at(device, pos, 2);
        if (m.size() < 2 || static_cast<uchar>(m[0]) != 0xFF)
            return std::nullopt;
        const uchar marker = static_cast<uchar>(m[1]);
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)  // image end or scan before any frame header
            return std::nullopt;
        const QByteArray seg = read_at(device, pos + 2, 8);
        if (seg.size() < 2)
            return std::nullopt;
        const qint64 length = be(seg, 0, 2);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (seg.size() < 8)
                return std::nullopt;
            const int bits = static_cast<uchar>(seg[2]);
            const int components = static_cast<uchar>(seg[7]);
            auto header = make(be(seg, 5, 2), be(seg, 3, 2), components, bits > 8 ? 2 : 1);
            // Huffman coding spends at least one bit on every 8 × 8 block of the first
            // component (its DC difference), progressive or not. Arithmetic coding (C9-CB,
            // CD-CF) can go below that, so it has no floor here.
            const bool huffman = marker <= 0xC7;
            if (header && huffman) {
                header->least_data_bytes =
                    ((header->width + 7) / 8) * ((header->height + 7) / 8) / 8;
            }
            return header;
        }
        if (length < 2)
            return std::nullopt;
        pos += 2 + length;
    }
    return std::nullopt;
}

std::optional<PictureHeader> bmp_header(const QByteArray& b) {
    if (b.size() < 26)
        return std::nullopt;
    const quint32 info_size = le(b, 14, 4);
    if (info_size == 12) {  // the old OS/2 header: 16-bit sides
        return make(le(b, 18, 2), le(b, 20, 2), 3, 1);
    }
    if (b.size() < 30)
        return std::nullopt;
    const auto width = static_cast<qint32>(le(b, 18, 4));
    const auto height = static_cast<qint32>(le(b, 22, 4));
    const quint32 bits = le(b, 28, 2);
    return make(std::abs(qint64(width)), std::abs(qint64(height)), bits == 32 ? 4 : 3, 1);
}

std::optional<PictureHeader> webp_header(const QByteArray& b) {
    if (b.size() < 30)
        return std::nullopt;
    const QByteArray chunk = b.mid(12, 4);
    if (chunk == "VP8 ") {
        return make(le(b, 26, 2) & 0x3FFF, le(b, 28, 2) & 0x3FFF, 4, 1);
    }
    if (chunk == "VP8L") {
        const quint32 bits = le(b, 21, 4);
        return make((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, 4, 1);
    }
    if (chunk == "VP8X") {
        return make(qint64(le(b, 24, 3)) + 1, qint64(le(b, 27, 3)) + 1, 4, 1);
    }
    return std::nullopt;
}

std::optional<PictureHeader> tiff_header(QIODevice& device, bool little) {
    const auto num = [little](const QByteArray& b, qsizetype at, int bytes) {
        return little ? le(b, at, bytes) : be(b, at, bytes);
    };
    const QByteArray head = read_at(device, 0, 8);
    if (head.size() < 8)
        return std::nullopt;
    const qint64 ifd = num(head, 4, 4);
    const QByteArray count_bytes = read_at(device, ifd, 2);
    if (count_bytes.size() < 2)
        return std::nullopt;
    const qint64 count = num(count_bytes, 0, 2);
    const QByteArray entries = read_at(device, ifd + 2, count * 12);
    if (entries.size() < count * 12)
        return std::nullopt;
    qint64 width = 0;
    qint64 height = 0;
    int samples = 1;
    int bits = 8;
    for (qint64 i = 0; i < count; ++i) {
        const qsizetype at = static_cast<qsizetype>(i * 12);
        const quint32 tag = num(entries, at, 2);
        const quint32 type = num(entries, at + 2, 2);
        // SHORT values sit left-aligned in the value field; LONG ones fill it.
        const quint32 value = type == 3 ? num(entries, at + 8, 2) : num(entries, at + 8, 4);
        switch (tag) {
            case 256:
                width = value;
                break;
            case 257:
                height = value;
                break;
            case 258:
                if (num(entries, at + 4, 4) <= 2) {
                    bits = static_cast<int>(value);
                } else {
                    // One value per sample, kept elsewhere; the first speaks for all.
                    const QByteArray first = read_at(device, num(entries, at + 8, 4), 2);
                    bits = first.size() == 2 ? static_cast<int>(num(first, 0, 2)) : 16;
                }
                break;
            case 277:
                samples = static_cast<int>(value);
                break;
            default:
                break;
        }
    }
    if (width == 0 || height == 0)
        return std::nullopt;
    return make(width, height, samples, bits > 8 ? 2 : 1);
}

std::optional<PictureHeader> pnm_header(const QByteArray& b) {
    const char kind = b[1];
    QList<qint64> numbers;
    qsizetype i = 2;
    const int wanted = (kind == '1' || kind == '4') ? 2 : 3;
    while (i < b.size() && numbers.size() < wanted) {
        const char c = b[i];
        if (c == '#') {
            while (i < b.size() && b[i] != '\n')
                ++i;
        } else if (c >= '0' && c <= '9') {
            qint64 v = 0;
            while (i < b.size() && b[i] >= '0' && b[i] <= '9' && v < kLargestSide)
                v = v * 10 + (b[i++] - '0');
            numbers << v;
            continue;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return std::nullopt;
        }
        ++i;
    }
    if (numbers.size() < wanted)
        return std::nullopt;
    const bool colour = kind == '3' || kind == '6';
    const bool wide = wanted == 3 && numbers[2] > 255;
    return make(numbers[0], numbers[1], colour ? 3 : 1, wide ? 2 : 1);
}

}  // namespace

std::optional<PictureHeader> read_picture_header(QIODevice& device) {
    const QByteArray b = read_at(device, 0, 64);
    const auto starts = [&b](const char* magic, qsizetype n) {
        return b.size() >= n && std::memcmp(b.constData(), magic, size_t(n)) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8))
        return png_header(b);
    if (starts("\xff\xd8\xff", 3))
        return jpeg_header(device);
    if (starts("BM", 2))
        return bmp_header(b);
    if (starts("RIFF", 4) && b.mid(8, 4) == "WEBP")
        return webp_header(b);
    if (starts("II*\0", 4))
        return tiff_header(device, true);
    if (starts("MM\0*", 4))
        return tiff_header(device, false);
    if (b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6')
        return pnm_header(b);
    return std::nullopt;
}

bool has_picture_signature(const QByteArray& b) {
    const auto starts = [&b](const char* magic, qsizetype n) {
        return b.size() >= n && std::memcmp(b.constData(), magic, size_t(n)) == 0;
    };
    return starts("\x89PNG\r\n\x1a\n", 8) || starts("\xff\xd8\xff", 3) ||
           (starts("RIFF", 4) && b.mid(8, 4) == "WEBP") || starts("II*\0", 4) ||
           starts("MM\0*", 4) || (starts("BM", 2) && b.size() >= 26);
}

qint64 picture_working_bytes(const PictureHeader& header, int level, qint64 file_bytes) {
    const qint64 pixels = header.width * header.height;
    // The decoder's own samples, then the 8-bit copy when they came wider.
    qint64 per_pixel = qint64(header.channels) * header.bytes_per_sample;
    if (header.bytes_per_sample > 1)
        per_pixel += header.channels;
    // Full-size colour copies alive at once at each level's busiest moment, taken from the
    // growth between two picture sizes so that the program's own start-up is left out
    // (bench/picture_memory.sh): saving holds the encoded file twice (the encoder's and ours);
    // the blends, the bilateral filters, CLAHE's Lab planes and the denoise's bands each keep
    // more. Grey counts as colour, since every level from 2 on spreads it to three channels.
    static constexpr qint64 kColourCopies[] = {2, 3, 5, 7, 10};
    const int colour = header.channels == 4 || header.channels == 2 ? 4 : 3;
    per_pixel += kColourCopies[std::clamp(level, 0, 4)] * colour;
    return file_bytes + pixels * per_pixel;
}

qint64 largest_plausible_file(const PictureHeader& header) {
    const qint64 decoded = header.decoded_bytes();
    return decoded + decoded / 4 + (qint64(16) << 20);
}

}  // namespace corvanta
