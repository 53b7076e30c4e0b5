// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "support/media_fixtures.h"

namespace corvanta::testing {

// Files a new user may hand the program that it cannot use: empty, random, cut off, named
// for another kind, lying about their size, a decompression bomb, unreadable, a folder, a named
// pipe, a picture of 900 megapixels, a JPEG whose header claims far more pixels than its data
// holds, a video of one pixel, an animated WebP, under names
// with blanks, Chinese, a leading "-", "%", a newline and 240 bytes. Every
// command and every tab must end each of them with a failure that says why, in bounded time and
// memory, without touching anything else.
struct BadInput {
    QString what;  // for the failure message
    QString path;
    bool picture_named = false;  // its extension is a picture's
};

// Writes the corpus into `dir` (a clip, a PNG and a JPEG are made to cut from).
std::vector<BadInput> make_bad_inputs(const ScratchDir& dir);

// A folder's files and their bytes, hidden ones included, to compare before and after.
std::map<QString, QByteArray> snapshot(const QString& folder);
// The names that differ between two snapshots, each marked gone, changed or new.
QStringList changed_files(const std::map<QString, QByteArray>& before,
                          const std::map<QString, QByteArray>& after);

// A PNG of `side` × `side` grey pixels, all zero: about 2 MB on disk that decode to side².
QByteArray zero_png_bomb(quint32 side);

}  // namespace corvanta::testing
