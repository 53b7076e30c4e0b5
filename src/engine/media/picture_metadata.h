// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace corvanta {

// Carries a picture's colour profile (ICC) and EXIF data over to a newly written file of the
// same picture, where the target's format can hold them (JPEG, PNG, WebP, TIFF). Orientation
// and every other tag travel as stored. A source without metadata adds none to the target.
// Best effort: returns false when the target could not take what the source had (a format
// without room for it, or an unreadable file); the picture itself is never touched.
bool copy_picture_metadata(const QString& source_path, const QString& target_path);

}  // namespace corvanta
