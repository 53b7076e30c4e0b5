#include "engine/media/temp_files.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryFile>

#include "engine/core/failure.h"
#include "engine/core/paths.h"
#include "engine/media/leftovers.h"
#include "engine/media/output_policy.h"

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

QString link_destination(const QString& path) {
    // A chain of links ends at the file the user means; a name that is no link is that file.
    QString current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        const QString next = info.symLinkTarget();  // absolute, resolved against the link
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
    if (ext.isEmpty())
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
      temp_path_(reserve_name(temp_name_beside(target_, ending))) {}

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

void move_file_replacing(const QString& source, const QString& link_or_target,
                         const CancelToken* cancel) {
    const QString target = link_destination(link_or_target);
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
