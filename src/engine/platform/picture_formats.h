// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace corvanta {

// The picture formats the program writes, by extension (with the dot, any case): .png .jpg
// .jpeg .bmp .tif .tiff .webp. Kept here, below the picture code, because the output rules and
// the converters decide by it too.
bool is_known_picture_extension(const QString& extension);

}  // namespace corvanta
