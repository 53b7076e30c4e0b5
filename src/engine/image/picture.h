// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>
#include <opencv2/core.hpp>

#include "engine/core/cancel.h"
#include "engine/platform/media_extensions.h"  // is_known_picture_extension: what save_picture writes
#include "engine/platform/temp_files.h"       // Existing, for SaveOptions

namespace corvanta {

// The colour mode a picture came in. Pixels always sit in OpenCV's order inside the program:
// RGB is B, G, R; RGBA is B, G, R, A; L is one grey plane; LA is grey then alpha; HSV is H, S, V
// with all three on 0..255 (hue's full circle spans 0..255). P marks a palette file: the decoder
// has already expanded it, so its pixels are B, G, R, or B, G, R, A where the palette had
// transparency.
enum class ColorMode { RGB, RGBA, L, LA, P, HSV };

struct Picture {
    cv::Mat pixels;  // 8 bits per channel
    ColorMode mode = ColorMode::RGB;

    bool empty() const { return pixels.empty(); }
    int width() const { return pixels.cols; }
    int height() const { return pixels.rows; }
    bool has_alpha() const { return pixels.channels() == 2 || pixels.channels() == 4; }
    Picture clone() const { return {pixels.clone(), mode}; }
};

// "RGB", "RGBA", "L", "LA", "P", "HSV".
QString mode_name(ColorMode mode);

// Decodes the first frame or page of a picture file, choosing the decoder by the file's content
// (never by its extension). 16-bit pictures come back as 8 bits. Throws Failure with a text
// for the user when the file cannot be read, is no picture, is cut short, or is larger than the
// decoder accepts. `level` is the enhancement the picture is read for (0: none): what the
// header says it would take at that level is held against kPictureMemoryBudget before the
// pixels are decoded ("图片过大"), and a header that claims more pixels than the file's data can
// fill is refused as damaged ("图片数据不完整").
Picture load_picture(const QString& path, int level = 0);
// The same, from bytes already in memory; `name` is only for the failure texts.
Picture decode_picture(const QByteArray& bytes, const QString& name, int level = 0);
// Refuses ("图片过大") a picture already in memory whose enhancement at `level` would hold more
// than kPictureMemoryBudget, before the first step allocates.
void check_enhance_budget(const Picture& picture, int level, const QString& name);

struct SaveOptions {
    std::optional<int> quality;  // JPEG 1-100, WebP 1-100; none keeps our defaults
    bool optimize = false;       // JPEG: optimised Huffman tables; PNG: highest compression
    // The file this picture came from: its colour profile and EXIF data travel into the saved
    // file where the format can hold them. Empty: the saved file carries none.
    QString metadata_from;
    // A stop request looked at just before the file goes into place (Cancelled then); none
    // for saves that cannot be stopped.
    const CancelToken* cancel = nullptr;
    // Keep: a file already at the path stays and the save throws OutputKept.
    Existing existing = Existing::Replace;
};

// Encodes in the format the path's extension names (any case): .png .jpg .jpeg .bmp .tif .tiff
// .webp; anything else throws Failure before anything is written. The file is written beside
// the target under a temporary name and renamed into place, so an existing file stays intact
// when the save fails. JPEG has no alpha: pictures with transparency are flattened onto white
// first (flatten_for_jpeg). A PNG keeps the picture's mode: palette (up to 256 colours), grey
// and grey with alpha are written as such. The target's folder must exist.
void save_picture(const Picture& picture, const QString& path, const SaveOptions& options = {});
// The encoded bytes alone, for a format given as its extension with the dot (".png").
QByteArray encode_picture(const Picture& picture, const QString& extension,
                          const SaveOptions& options = {});
// What JPEG can hold: a picture with transparency (RGBA, or a palette with transparency)
// composited onto white by its alpha; grey with alpha becomes its grey as RGB, alpha dropped;
// a palette without transparency becomes RGB. Anything else is returned as it is.
Picture flatten_for_jpeg(const Picture& picture);

// The picture as three-channel B, G, R (or B, G, R, A where it has transparency), for the
// steps and the screen that want colour. Grey is replicated, HSV converted back.
Picture to_color(const Picture& picture);

}  // namespace corvanta
