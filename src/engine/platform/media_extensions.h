// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace corvanta {

// The program's file kinds by extension (with the dot, lower case), in one place: the window's
// drops and "Open with", the command line's folders and --to, the conversion's dispatch and the
// output rules all decide by these lists.

// The videos the tabs and commands take: .mp4 .avi .mov .mkv .wmv .flv .webm .m4v .mts.
const QStringList& video_extensions();
// The pictures they take: .jpg .jpeg .png .bmp .tiff .webp.
const QStringList& picture_extensions();
// The picture formats the program writes: the pictures above and .tif.
const QStringList& picture_output_extensions();
// Whether `extension` (any case) is one of picture_output_extensions().
bool is_known_picture_extension(const QString& extension);

}  // namespace corvanta
