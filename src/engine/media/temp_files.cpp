#include "engine/media/temp_files.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryFile>

#include "engine/core/failure.h"
#include "engine/core/paths.h"
#include "engine/media/leftovers.h"

namespace corvanta {

namespace {

// Reserves a unique name by creating an empty file there; the writer then replaces it. The
// name goes into this run's journal, so that if we are killed before it is gone or in place,
// the next start removes it.
QString reserve_name(const QString& templ) {
    QTemporaryFile file(templ);
    file.setAutoRemove(false);
    if (!file.open()) {
        throw Failure(QStringLiteral("无法创建临时文件: %1").arg(file.errorString()));
    }
    note_own_file(file.fileName());
    return file.fileName();
}

std::filesystem::path fs_path(const QString& p) {
    return std::filesystem::path(p.toStdU16String());
}

// Reserved names are created private to us; a finished file should look like any other file
// the user saves, or keep the permissions of the one it replaces.
void adopt_target_permissions(const QString& file, const QString& target) {
    const auto permissions = QFile::exists(target)
                                 ? QFile::permissions(target)
                                 : (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                    QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(file, permissions);
}

}  // namespace

TempFile::TempFile(const QString& ending)
    : path_(reserve_name(QDir::tempPath() + u'/' + temp_name_prefix() + QStringLiteral("XXXXXX") +
                         ending)) {}

TempFile::~TempFile() {
    if (!path_.isEmpty())
        QFile::remove(path_);
}

AtomicOutput::AtomicOutput(QString target) : target_(std::move(target)) {
    const QString folder = folder_part(target_);
    const QString prefix = folder.isEmpty() ? QString() : folder + u'/';
    temp_path_ = reserve_name(prefix + u'.' + stem_of(target_) + QStringLiteral(".part-XXXXXX") +
                              extension_of(target_));
}

AtomicOutput::~AtomicOutput() {
    if (!committed_)
        QFile::remove(temp_path_);
}

namespace {

// A writer that ran out of room does not always say so: ffmpeg reports a failed trailer write
// on a full disk and still exits with 0. A full disk after the write means the file cannot be
// trusted to be whole, so it never replaces the user's.
void refuse_if_disk_full(const QString& written, const QString& target) {
    const QStorageInfo disk(folder_part(written).isEmpty() ? QStringLiteral(".")
                                                           : folder_part(written));
    if (disk.isValid() && disk.bytesAvailable() <= 0)
        throw Failure(QStringLiteral("磁盘空间不足，无法完整写入: %1").arg(file_name(target)));
}

}  // namespace

void AtomicOutput::commit(const CancelToken* cancel) {
    refuse_if_disk_full(temp_path_, target_);
    adopt_target_permissions(temp_path_, target_);
    if (cancel)
        cancel->throw_if_cancelled();
    std::error_code ec;
    std::filesystem::rename(fs_path(temp_path_), fs_path(target_), ec);
    if (ec)
        throw Failure(QString::fromLocal8Bit(ec.message().c_str()));
    committed_ = true;
}

void move_file_replacing(const QString& source, const QString& target,
                         const CancelToken* cancel) {
    refuse_if_disk_full(source, target);
    // Our sources are temporary files, private to us until they become the user's.
    adopt_target_permissions(source, target);
    if (cancel)
        cancel->throw_if_cancelled();
    std::error_code ec;
    std::filesystem::rename(fs_path(source), fs_path(target), ec);
    if (!ec)
        return;
    if (ec != std::errc::cross_device_link) {
        throw Failure(QString::fromLocal8Bit(ec.message().c_str()));
    }
    AtomicOutput out(target);
    std::filesystem::copy_file(fs_path(source), fs_path(out.temp_path()),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        throw Failure(QString::fromLocal8Bit(ec.message().c_str()));
    out.commit(cancel);
    QFile::remove(source);
}

}  // namespace corvanta
