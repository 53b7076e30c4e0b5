// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/temp_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

#include <QDir>

#include "engine/core/failure.h"
#include "engine/platform/files.h"
#include "engine/platform/paths.h"
#include "engine/platform/failure_cause.h"
#include "engine/platform/leftovers.h"
#include "engine/platform/output_policy.h"

namespace corvanta {

namespace {

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Reserves a unique name by creating an empty file there (private to us, on the name's
// bytes: the folder may be named in GBK); the writer then fills it. The last "XXXXXX" of the
// template becomes the unique part.
QString reserve_name(const QString& templ) {
    QByteArray name = path_bytes(templ);
    const qsizetype unique = name.lastIndexOf("XXXXXX");
    const int fd = ::mkstemps(name.data(), static_cast<int>(name.size() - unique - 6));
    if (fd < 0) {
        throw Failure(
            QStringLiteral("无法创建临时文件: %1 (%2)").arg(shown_path(templ), system_text(errno)));
    }
    ::close(fd);
    return path_from_bytes(name);
}

// A name beside the user's output goes into this run's journal as soon as it exists, so that
// if we are killed before it is gone or in place, the next start removes it.
QString reserve_noted_name(RunFolder& run, const QString& templ) {
    const QString name = reserve_name(templ);
    run.note(name);
    return name;
}

QString run_temp_template(const RunFolder& run, const QString& ending) {
    if (!run.valid()) {
        throw Failure(QStringLiteral("无法在临时文件夹中创建工作文件夹: %1").arg(QDir::tempPath()));
    }
    return run.path() + QStringLiteral("/XXXXXX") + ending;
}

// Reserved names are created private to us; a finished file should look like any other file
// the user saves, or keep the permissions of the one it replaces.
void adopt_target_permissions(const QString& file, const QString& target) {
    struct stat st {};
    const mode_t mode = ::stat(path_bytes(target).constData(), &st) == 0 ? st.st_mode & 07777
                                                                         : 0644 & ~current_umask();
    ::chmod(path_bytes(file).constData(), mode);
}

}  // namespace

OutputKept::OutputKept(const QString& target)
    : Skipped(QStringLiteral("处理期间输出位置出现了文件，已保留该文件: %1").arg(target)),
      target_(target) {}

TempFile::TempFile(const QString& ending)
    : run_(this_run()), path_(reserve_name(run_temp_template(*run_, ending))) {}

TempFile::~TempFile() {
    if (!path_.isEmpty())
        remove_file(path_);
}

QString link_destination(const QString& path) {
    // A chain of links ends at the file the user means; a name that is no link is that file.
    QString current = path;
    for (int hops = 0; hops < 40; ++hops) {
        if (!file_status(current, false).is_link)
            return current;
        const QString next = link_target(current);  // absolute, resolved against the link
        if (next.isEmpty())
            return current;
        current = next;
    }
    return current;
}

namespace {

QString temp_name_beside(const QString& target, const QString& ending) {
    const QString folder = folder_part(target);
    const QString prefix = folder.isEmpty() ? QString() : folder + u'/';
    const QString marker = QStringLiteral(".part-XXXXXX");
    QString stem = stem_of(target);
    QString ext = extension_of(target);
    // ffmpeg is handed the hidden name as text: a name whose bytes are no UTF-8 lends it
    // nothing, so the hidden name stays plain.
    if (has_undecodable_bytes(stem))
        stem = QStringLiteral("corvanta");
    if (ext.isEmpty() || has_undecodable_bytes(ext))
        ext = ending;
    // The user's own name may use the whole limit; our marker must not push the temporary name
    // past it, so the borrowed stem gives way (whole characters, never half of one).
    const qint64 limit = name_limit(folder);
    const auto bytes = [](const QString& text) { return path_bytes(text).size(); };
    if (bytes(ext) + bytes(marker) + 1 > limit / 2)
        ext = ending.size() < 16 ? ending : QString();
    while (!stem.isEmpty() && 1 + bytes(stem) + bytes(marker) + bytes(ext) > limit) {
        stem.chop(stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    return prefix + u'.' + stem + marker + ext;
}

}  // namespace

AtomicOutput::AtomicOutput(QString target, const QString& ending)
    : target_(link_destination(target)),
      run_(this_run()),
      temp_path_(reserve_noted_name(*run_, temp_name_beside(target_, ending))) {}

AtomicOutput::~AtomicOutput() {
    if (!committed_) {
        remove_file(temp_path_);
        run_->forget(temp_path_);
    }
}

namespace {

// A writer that ran out of room does not always say so: ffmpeg reports a failed trailer write
// on a full disk and still exits with 0. A full disk after the write means the file cannot be
// trusted to be whole, so it never replaces the user's.
void refuse_if_disk_full(const QString& written, const QString& target) {
    const QString folder = folder_part(written);
    struct statvfs disk {};
    if (::statvfs(path_bytes(folder.isEmpty() ? QStringLiteral(".") : folder).constData(), &disk) ==
            0 &&
        disk.f_bavail == 0)
        throw Failure(QStringLiteral("磁盘空间不足，无法完整写入: %1").arg(file_name(target)));
}

}  // namespace

namespace {

// The file's bytes on the disk before its name says it is there: a rename alone can reach the
// disk before the data, and a power cut then leaves an empty file where the old one was.
void sync_file(const QString& path) {
    const int fd = ::open(path_bytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure(
            QStringLiteral("无法写入文件: %1 (%2)").arg(shown_path(path), system_text(errno)));
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0)
        throw Failure(
            QStringLiteral("无法写入文件: %1 (%2)").arg(shown_path(path), system_text(error)));
}

// A descriptor of the folder (the working one for an empty name), or -1 with errno set.
int open_folder(const QString& folder) {
    return ::open(path_bytes(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The rename itself is an entry of the folder, on the disk only once the folder is synced. The
// file is in place by then, so a folder that cannot be synced is no reason to fail.
void sync_folder(const QString& folder) {
    const int fd = open_folder(folder);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void sync_folder_of(const QString& path) {
    sync_folder(folder_part(path));
}

// Renames `from` to `to`; returns 0 or the system's error. With Existing::Keep the name is
// taken only while it is free, in one step: a file that appears between a look and a rename
// would otherwise be lost.
int rename_into_place(const QString& from, const QString& to, Existing existing) {
    const QByteArray source = path_bytes(from);
    const QByteArray target = path_bytes(to);
    if (existing == Existing::Replace)
        return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return error;
    // A file system without the flag: a hard link refuses an existing name just the same.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return 0;
    }
    error = errno;
    if (error != EPERM && error != ENOTSUP && error != ENOSYS)
        return error;
    // Nor hard links (FAT, some network shares): a look just before the rename is the best
    // that is left.
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0)
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

// A rename that failed with `error`: with Existing::Keep, a name found taken is the user's file
// kept; anything else is the system's failure.
[[noreturn]] void throw_rename_failure(int error, const QString& target, Existing existing) {
    if (error == EEXIST && existing == Existing::Keep)
        throw OutputKept(target);
    throw Failure(system_text(error));
}

}  // namespace

void AtomicOutput::commit(const CancelToken* cancel, Existing existing) {
    refuse_if_disk_full(temp_path_, target_);
    adopt_target_permissions(temp_path_, target_);
    sync_file(temp_path_);
    if (cancel)
        cancel->throw_if_cancelled();
    put_in_place(existing);
    sync_folder_of(target_);
}

void AtomicOutput::put_in_place(Existing existing) {
    if (const int error = rename_into_place(temp_path_, target_, existing); error != 0)
        throw_rename_failure(error, target_, existing);
    committed_ = true;
    run_->forget(temp_path_);
}

void commit_all(std::vector<std::unique_ptr<AtomicOutput>>& files, const CancelToken* cancel,
                Existing existing) {
    if (files.empty())
        return;
    refuse_if_disk_full(files.front()->temp_path_, files.front()->target_);
    std::vector<QString> folders;
    for (const auto& file : files) {
        adopt_target_permissions(file->temp_path_, file->target_);
        const QString folder = folder_part(file->target_);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    // One sync of each file system holding them, for all their bytes at once.
    for (const QString& folder : folders) {
        const int fd = open_folder(folder);
        if (fd < 0 || ::syncfs(fd) != 0) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            throw Failure(QStringLiteral("无法写入文件: %1 (%2)")
                              .arg(shown_path(folder), system_text(error)));
        }
        ::close(fd);
    }
    if (cancel)
        cancel->throw_if_cancelled();
    for (auto& file : files)
        file->put_in_place(existing);
    for (const QString& folder : folders)
        sync_folder(folder);
}

void move_file_replacing(const QString& source, const QString& link_or_target,
                         const CancelToken* cancel, Existing existing) {
    const QString target = link_destination(link_or_target);
    refuse_if_disk_full(source, target);
    // Our sources are temporary files, private to us until they become the user's.
    adopt_target_permissions(source, target);
    sync_file(source);
    if (cancel)
        cancel->throw_if_cancelled();
    const int error = rename_into_place(source, target, existing);
    if (error == 0) {
        sync_folder_of(target);
        return;
    }
    // Across file systems a rename cannot go; a copy beside the target then can.
    if (error != EXDEV)
        throw_rename_failure(error, target, existing);
    AtomicOutput out(target);
    std::error_code ec;
    std::filesystem::copy_file(fs_path(source), fs_path(out.temp_path()),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        throw Failure(QString::fromLocal8Bit(ec.message().c_str()));
    out.commit(cancel, existing);
    remove_file(source);
}

}  // namespace corvanta
