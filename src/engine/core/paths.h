#pragma once

#include <QString>

namespace corvanta {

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
// The input's folder joined with stem + suffix + extension.
QString sibling_path(const QString& path, const QString& suffix, const QString& extension);

}  // namespace corvanta
