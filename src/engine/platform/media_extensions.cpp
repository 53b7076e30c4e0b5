// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/media_extensions.h"

namespace corvanta {

// Keeps the extension lists as function-local statics, built on first use and shared by reference.
// The output list grows out of the picture list, so an extension added to the pictures becomes a
// writable format too.
const QStringList& video_extensions() {
    static const QStringList list{
        QStringLiteral(".mp4"),  QStringLiteral(".avi"), QStringLiteral(".mov"),
        QStringLiteral(".mkv"),  QStringLiteral(".wmv"), QStringLiteral(".flv"),
        QStringLiteral(".webm"), QStringLiteral(".m4v"), QStringLiteral(".mts")};
    return list;
}

const QStringList& picture_extensions() {
    static const QStringList list{QStringLiteral(".jpg"),  QStringLiteral(".jpeg"),
                                  QStringLiteral(".png"),  QStringLiteral(".bmp"),
                                  QStringLiteral(".tiff"), QStringLiteral(".webp")};
    return list;
}

const QStringList& picture_output_extensions() {
    static const QStringList list = picture_extensions() + QStringList{QStringLiteral(".tif")};
    return list;
}

bool is_known_picture_extension(const QString& extension) {
    // The lookup is case-sensitive, hence toLower(): ".JPG" is found, while "jpg" without its dot
    // is not.
    return picture_output_extensions().contains(extension.toLower());
}

}  // namespace corvanta
