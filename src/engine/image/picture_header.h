// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QtGlobal>

class QIODevice;

namespace corvanta {

// What a picture file says about its size before anything is decoded. A decoder trusts these
// numbers and allocates for them, so they are checked first: a few bytes can claim a picture
// of many gigabytes.
struct PictureHeader {
    qint64 width = 0;
    qint64 height = 0;
    int channels = 0;          // as the decoder will hand them out (the largest it may)
    int bytes_per_sample = 1;  // 2 for 16-bit pictures, before they are brought to 8 bits
    // The fewest bytes of coded data that can fill this many pixels; 0 where no floor is known.
    // A file smaller than that has lost its data and would decode into a flat, made-up picture.
    qint64 least_data_bytes = 0;

    qint64 decoded_bytes() const { return width * height * channels * bytes_per_sample; }
};

// The largest picture the program takes on at all: about 358 megapixels, far above any camera.
inline constexpr qint64 kMaxPicturePixels = (qint64(1) << 30) / 3;

// The memory a picture's work may hold at its peak: the decoded samples and every full-size
// copy the steps keep at once. Checked against the header before a byte is decoded, so a
// picture that would need more is refused while it is still a few kilobytes of file.
inline constexpr qint64 kPictureMemoryBudget = qint64(4) << 30;

// Bytes held at the peak of reading a picture with this header, enhancing it at `level`
// (0: not at all, as a conversion or a preview) and saving it. Counted from what the decoder
// really hands out: a 1-bit or grey PNG is one byte a pixel when decoded, but the colour
// steps spread it to three or four, and each level keeps its own number of copies alive.
// `file_bytes` are the file's own, held while it is decoded (0 for a picture already decoded).
qint64 picture_working_bytes(const PictureHeader& header, int level, qint64 file_bytes = 0);

// Reads the header of a PNG, JPEG, BMP, WebP, TIFF or PNM picture from the device (seeking as
// needed, never reading the pixel data). None for other formats or a header too broken to say.
std::optional<PictureHeader> read_picture_header(QIODevice& device);

// Whether the bytes begin like a picture file of a kind read_picture_header knows, however
// broken the rest may be.
bool has_picture_signature(const QByteArray& first_bytes);

// How many bytes a file may have for its header to be believed: the decoded size with room for
// metadata and for codecs that do not compress (raw BMP, uncompressed TIFF, noise as PNG).
qint64 largest_plausible_file(const PictureHeader& header);

}  // namespace corvanta
