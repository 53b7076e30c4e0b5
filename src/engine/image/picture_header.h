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

    qint64 decoded_bytes() const { return width * height * channels * bytes_per_sample; }
};

// The decoded size the program takes on: about 358 megapixels of colour, far above any camera.
inline constexpr qint64 kMaxDecodedPictureBytes = qint64(1) << 30;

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
