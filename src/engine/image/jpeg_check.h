// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace corvanta {

// The first complaint libjpeg has about a JPEG's data ("Corrupt JPEG data: premature end of
// data segment"), found by running its decoder over the whole file; empty for a sound file.
// The decoder's own reader would print that text on standard error and go on to hand out grey
// blocks as if nothing were wrong; here it is caught, and nothing is printed. The pass works
// row by row at an eighth of the size, so it holds a few rows, never the picture.
QString jpeg_data_complaint(const QByteArray& bytes);

}  // namespace corvanta
