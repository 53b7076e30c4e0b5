// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace corvanta {

// A file name is bytes to the system, and not every name is UTF-8: archives made on Chinese
// Windows carry GBK names. Inside the program such a byte is kept as the lone surrogate
// U+DC00 + byte, so a name survives the trip from bytes to text and back unchanged. These two
// are the one way between the two for every file name the program opens, renames or hands
// to ffmpeg.
QByteArray path_bytes(const QString& path);
QString path_from_bytes(const QByteArray& bytes);
// Whether the name holds bytes that are no UTF-8 (or U+FFFD, which a decoder put in place of
// some it could not read).
bool has_undecodable_bytes(const QString& path);
// The path for a message: each byte that is no UTF-8 shown as \xHH, the rest as it is.
QString shown_path(const QString& path);
// Why a name the system cannot address unchanged (one holding a NUL) is refused before
// anything runs; empty for a name that works, whatever its bytes.
QString unusable_name_reason(const QString& path);

// Path pieces by the program's own rules, worked on the text so that relative paths stay relative.

// The last component of a path ("/a/b/clip.mp4" -> "clip.mp4").
QString file_name(const QString& path);
// The folder part, without the trailing separator; empty for a bare file name.
QString folder_part(const QString& path);
// The extension with its dot, from the name's last dot, provided that dot is neither the
// first nor the last character of the name; otherwise empty ("movie.part1.mp4" -> ".mp4",
// ".bashrc" -> "", "clip." -> "").
QString extension_of(const QString& path);
// The file name without that extension.
QString stem_of(const QString& path);
// The container name an output path asks for, lower case without the dot ("mp4" when it has
// no extension, as ffmpeg and our writers then write MP4).
QString container_extension(const QString& output_path);
// The input's folder joined with stem + suffix + extension.
QString sibling_path(const QString& path, const QString& suffix, const QString& extension);

}  // namespace corvanta
