// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "engine/platform/paths.h"

namespace corvanta {

// Wraps the system's file calls so that names pass as raw bytes between Qt strings and the kernel.
// The plain questions (exists, file, folder) rest on one stat-based lookup, while the path helpers
// work either on the text alone or by asking the system to resolve links. Failures come back as
// empty or false values; open_file() can also give the reason. The dialog-name lookup builds on
// these pieces: it walks a path part by part, checks each with lstat and searches the folder's
// entries for the real name.
FileStatus file_status(const QString& path, bool follow_links) {
    FileStatus status;
    if (path.isEmpty())
        return status;
    const QByteArray name = path_bytes(path);
    struct stat st {};
    if ((follow_links ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0)
        return status;
    status.exists = true;
    status.is_file = S_ISREG(st.st_mode);
    status.is_folder = S_ISDIR(st.st_mode);
    status.is_link = S_ISLNK(st.st_mode);
    status.size = st.st_size;
    return status;
}

bool file_exists(const QString& path) {
    return file_status(path).exists;
}

bool is_file(const QString& path) {
    return file_status(path).is_file;
}

bool is_folder(const QString& path) {
    return file_status(path).is_folder;
}

QString absolute_path(const QString& path) {
    if (path.isEmpty())
        return {};
    if (path.startsWith(u'/'))
        return QDir::cleanPath(path);
    // The working folder's own name may hold odd bytes too, so it is read as bytes.
    char buffer[PATH_MAX];
    // When getcwd() fails, for example because the path does not fit the buffer, Qt's own idea of
    // the working folder is used.
    const QString here =
        ::getcwd(buffer, sizeof buffer) ? path_from_bytes(QByteArray(buffer)) : QDir::currentPath();
    return QDir::cleanPath(here + u'/' + path);
}

QString canonical_path(const QString& path) {
    if (path.isEmpty())
        return {};
    // With a null buffer realpath() allocates the result itself, so it has to be freed once its
    // bytes are copied.
    char* resolved = ::realpath(path_bytes(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QString canonical = path_from_bytes(QByteArray(resolved));
    std::free(resolved);
    return canonical;
}

QString link_target(const QString& path) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path_bytes(path).constData(), buffer, sizeof buffer);
    // readlink() writes no terminating zero and cuts a long target without an error. A completely
    // filled buffer may thus hold half a path and is treated as a failure.
    if (length <= 0 || length == static_cast<ssize_t>(sizeof buffer))
        return {};
    const QString target = path_from_bytes(QByteArray(buffer, static_cast<qsizetype>(length)));
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target);
    // A relative target counts from the folder the link is in, not from the working folder:
    // /a/b/link holding "../c" gives /a/c.
    const QString folder = folder_part(absolute_path(path));
    return QDir::cleanPath(folder + u'/' + target);
}

bool open_file(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* error) {
    const bool writing = mode & QIODevice::WriteOnly;
    // 0666 is narrowed by the user's umask. O_CLOEXEC keeps the descriptor from leaking into
    // programs started later, such as a converter that would hold the file open.
    const int flags = writing ? O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
    const int fd = ::open(path_bytes(path).constData(), flags, 0666);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // AutoCloseHandle hands the descriptor to `file`, which closes it from then on. If this open
    // fails, the descriptor is still ours and is closed below.
    if (file.open(fd, writing ? QIODevice::WriteOnly : QIODevice::ReadOnly,
                  QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    if (error)
        *error = file.errorString();
    return false;
}

bool remove_file(const QString& path) {
    return !path.isEmpty() && ::unlink(path_bytes(path).constData()) == 0;
}

bool make_folders(const QString& path) {
    // An empty path stands for the working folder, so there is nothing to make.
    if (path.isEmpty() || is_folder(path))
        return true;
    std::error_code ec;
    std::filesystem::create_directories(fs_path(path), ec);
    // The folder's presence decides, not `ec`: one that another process made in the meantime is
    // just as good.
    return is_folder(path);
}

QStringList folder_entries(const QString& folder) {
    QStringList names;
    DIR* dir = ::opendir(path_bytes(folder.isEmpty() ? QStringLiteral(".") : folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << path_from_bytes(name);
    }
    ::closedir(dir);
    return names;
}

std::filesystem::path fs_path(const QString& path) {
    return std::filesystem::path(path_bytes(path).toStdString());
}

QString path_behind_shown_name(const QString& chosen, QString* refusal) {
    // Links are not followed, so a dangling link whose name really holds U+FFFD still counts as
    // found and is kept.
    if (!chosen.contains(QChar(0xFFFD)) || file_status(chosen, false).exists)
        return chosen;
    const QStringList parts = chosen.split(u'/');
    QString resolved;  // the parts so far, with their real bytes
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // An absolute path splits into an empty first part: "/a/b" gives "", "a", "b". At "a"
        // `resolved` is still empty, which means the root, so "/" is searched and the joined name
        // is "/a". A relative path starts in ".".
        const QString folder = i == 0               ? QStringLiteral(".")
                               : resolved.isEmpty() ? QStringLiteral("/")
                                                    : resolved;
        const auto joined = [&](const QString& name) {
            return i == 0 ? name : resolved + u'/' + name;
        };
        QString name = parts[i];
        if (name.contains(QChar(0xFFFD)) && !file_status(joined(name), false).exists) {
            QStringList matches;
            // The dialog's text is the entry's bytes read as UTF-8, odd bytes as U+FFFD.
            for (const QString& entry : folder_entries(folder))
                if (QString::fromUtf8(path_bytes(entry)) == name)
                    matches << entry;
            if (matches.size() > 1) {
                if (refusal) {
                    *refusal = QStringLiteral(
                                   "文件夹 %1 里有 %2 个文件都显示为“%3”，无法分辨选的是哪一个，"
                                   "请先改名")
                                   .arg(shown_path(folder))
                                   .arg(matches.size())
                                   .arg(name);
                }
                // The empty result is given even when the caller passed no `refusal`.
                return {};
            }
            if (matches.size() == 1)
                name = matches.front();
        }
        // The next part is looked up below the real bytes found here; with the shown text its
        // folder could not be opened.
        resolved = joined(name);
    }
    return resolved;
}

}  // namespace corvanta
