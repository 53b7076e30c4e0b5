// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

#include <QIODevice>
#include <QString>
#include <QStringList>

class QFile;

namespace corvanta {

// The system calls every user's file name goes through, on the name's own bytes (path_bytes):
// Qt's file classes encode a name as UTF-8 text and would write a GBK name's odd bytes as
// U+FFFD, reading or writing another file than the one named.

// What lstat/stat say about a name; exists is false when the name cannot be looked at.
struct FileStatus {
    bool exists = false;
    bool is_file = false;    // a regular file
    bool is_folder = false;  // a directory
    bool is_link = false;    // only when links are not followed
    qint64 size = 0;
};
FileStatus file_status(const QString& path, bool follow_links = true);
// Whether the name leads to anything (a link that leads nowhere does not).
bool file_exists(const QString& path);
bool is_file(const QString& path);
bool is_folder(const QString& path);

// The path made absolute against the working folder and cleaned (".", "..", double slashes),
// on the text alone: links are not followed and odd bytes stay as they are.
QString absolute_path(const QString& path);
// The same file's path with every link and "." / ".." resolved; empty when it does not exist.
QString canonical_path(const QString& path);
// What a symbolic link holds, resolved against the link's folder; empty for no link.
QString link_target(const QString& path);

// Opens `file` on the name's bytes (QFile::open on the descriptor, which it then owns).
// ReadOnly, or WriteOnly, which makes or empties the file. On failure `error` says why.
bool open_file(QFile& file, const QString& path, QIODevice::OpenMode mode,
               QString* error = nullptr);
// Removes a file (not a folder); true when it is gone because of this call.
bool remove_file(const QString& path);
// Makes the folder and those above it that are missing; true when it is there afterwards.
bool make_folders(const QString& path);
// The names in a folder (without "." and ".."), unsorted; empty when it cannot be read.
QStringList folder_entries(const QString& folder);

// The name for std::filesystem: its bytes, which a path built from text would re-encode.
std::filesystem::path fs_path(const QString& path);

// A file dialog shows a name that is no UTF-8 with U+FFFD in place of its odd bytes and hands
// that text back, which names no file. Each part of `chosen` that is missing and holds U+FFFD is
// taken to be the one entry of its folder that reads so; the path with their real bytes is
// returned. A part that matches no entry is left as it is (a new name to be saved); one that
// matches several cannot be told apart, and `refusal` says so (the result is then empty).
QString path_behind_shown_name(const QString& chosen, QString* refusal);

}  // namespace corvanta
