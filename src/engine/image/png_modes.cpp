// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image/png_modes.h"

#include <csetjmp>
#include <cstdint>
#include <unordered_map>

#include <png.h>

#include "engine/core/failure.h"

namespace corvanta::png {

namespace {

// Writes 8-bit PNGs into memory through libpng, in palette and grey-with-alpha modes.
// encode_palette turns the pixels into one-byte indices with a colour and an alpha table, while
// encode_grey_alpha hands its rows on unchanged. Both end in encode, which owns the output vector
// and lends it to write_png; libpng passes each finished piece to append_bytes, which finds that
// vector through the io pointer. A libpng error comes back from write_png as false and leaves
// encode as a Failure.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uchar>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Given a null flush function, libpng would use its default one, which treats the io pointer as a
// FILE; here it points to a vector.
void flush_nothing(png_structp) {}

struct Layout {
    int color_type = PNG_COLOR_TYPE_GRAY;
    const std::vector<png_color>* palette = nullptr;
    const std::vector<png_byte>* alpha = nullptr;  // tRNS entries, palette only
};

// libpng reports failures by longjmp, so nothing in this function may need a destructor
// between setjmp and the end: the rows and the output live in the caller.
bool write_png(std::vector<uchar>& out, const cv::Mat& rows, const Layout& layout,
               int compression) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A libpng error in any call below returns here with a non-zero value, so both structs are
    // freed at this one place.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append_bytes, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(rows.cols),
                 static_cast<png_uint_32>(rows.rows), 8, layout.color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.palette != nullptr) {
        png_set_PLTE(png, info, layout.palette->data(), static_cast<int>(layout.palette->size()));
        // An empty alpha table means every colour is opaque, and the file then gets no tRNS chunk.
        if (layout.alpha != nullptr && !layout.alpha->empty()) {
            png_set_tRNS(png, info, layout.alpha->data(), static_cast<int>(layout.alpha->size()),
                         nullptr);
        }
    }
    png_set_compression_level(png, compression);
    png_write_info(png, info);
    // Rows are fetched one by one, so a matrix with padding between its rows is written correctly
    // too.
    for (int y = 0; y < rows.rows; ++y)
        png_write_row(png, rows.ptr<png_byte>(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::vector<uchar> encode(const cv::Mat& rows, const Layout& layout, int compression) {
    std::vector<uchar> out;
    if (!write_png(out, rows, layout, compression))
        throw Failure(QStringLiteral("图片编码失败 (.png)"));
    return out;
}

}  // namespace

std::optional<std::vector<uchar>> encode_palette(const cv::Mat& pixels, int compression) {
    CV_Assert(pixels.depth() == CV_8U && (pixels.channels() == 3 || pixels.channels() == 4));
    const int channels = pixels.channels();
    std::unordered_map<std::uint32_t, png_byte> index_of;
    std::vector<png_color> palette;
    std::vector<png_byte> alpha;
    bool translucent = false;
    cv::Mat indices(pixels.size(), CV_8UC1);
    // Neighbours mostly share their colour, so the last one found is tried before the map.
    std::uint32_t last_key = 0;
    png_byte last_index = 0;
    // Key 0 is a real colour (transparent black), so last_key alone cannot say that nothing has
    // been seen yet.
    bool have_last = false;
    for (int y = 0; y < pixels.rows; ++y) {
        const uchar* p = pixels.ptr<uchar>(y);
        uchar* dst = indices.ptr<uchar>(y);
        for (int x = 0; x < pixels.cols; ++x, p += channels) {
            const png_byte a = channels == 4 ? p[3] : 255;
            // B=1, G=2, R=3, A=255 gives 0xFF030201. Alpha is part of the key, so one colour at
            // two opacities takes two palette entries.
            const std::uint32_t key = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                      std::uint32_t(p[2]) << 16 | std::uint32_t(a) << 24;
            if (have_last && key == last_key) {
                dst[x] = last_index;
                continue;
            }
            auto found = index_of.find(key);
            if (found == index_of.end()) {
                // Only a new colour gets here, so exactly 256 still fit and the 257th gives none;
                // the cast below therefore sees 255 at most.
                if (palette.size() == 256)
                    return std::nullopt;
                found = index_of.emplace(key, static_cast<png_byte>(palette.size())).first;
                // libpng's entry is red, green, blue, the reverse of the pixel order. Both tables
                // grow together, so one index serves both.
                palette.push_back({p[2], p[1], p[0]});
                alpha.push_back(a);
                translucent = translucent || a != 255;
            }
            dst[x] = found->second;
            last_key = key;
            last_index = found->second;
            have_last = true;
        }
    }
    if (!translucent)
        alpha.clear();
    return encode(indices, {PNG_COLOR_TYPE_PALETTE, &palette, &alpha}, compression);
}

std::vector<uchar> encode_grey_alpha(const cv::Mat& pixels, int compression) {
    CV_Assert(pixels.type() == CV_8UC2);
    return encode(pixels, {PNG_COLOR_TYPE_GRAY_ALPHA, nullptr, nullptr}, compression);
}

}  // namespace corvanta::png
