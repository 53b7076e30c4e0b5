// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace corvanta {

// Carries a picture's colour profile (ICC) and EXIF data over to a newly written file of the
// same picture, where the target's format can hold them (JPEG, PNG, WebP, TIFF). Every tag
// travels as stored except the orientation, which becomes 1 (upright): pictures are turned
// upright when read (see exif_orientation), so the old tag would turn them a second time. A
// source without metadata adds none to the target. Best effort: returns false when the target
// could not take what the source had (a format without room for it, or an unreadable file);
// the picture itself is never touched. A colour profile travels only when it describes what
// the target holds: R, G, B, or grey for a `grey_target`.
bool copy_picture_metadata(const QString& source_path, const QString& target_path,
                           bool grey_target = false);

// The EXIF orientation of an encoded picture (1 to 8, as the camera stored it: 6 is a phone held
// upright, its pixels stored turned a quarter to the left), or 1 when it has none or it cannot
// be read.
int exif_orientation(const QByteArray& bytes);

}  // namespace corvanta
