// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/picture_formats.h"

#include <QStringList>

namespace corvanta {

// Answers whether an extension names a picture format by whole-string lookup in a list built once,
// on the first call.
bool is_known_picture_extension(const QString& extension) {
    static const QStringList known = {QStringLiteral(".png"),  QStringLiteral(".jpg"),
                                      QStringLiteral(".jpeg"), QStringLiteral(".bmp"),
                                      QStringLiteral(".tif"),  QStringLiteral(".tiff"),
                                      QStringLiteral(".webp")};
    // ".PNG" is lowered to ".png" and matches; "png" without its dot does not.
    return known.contains(extension.toLower());
}

}  // namespace corvanta
