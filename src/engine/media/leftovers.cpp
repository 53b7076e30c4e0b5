#include "engine/media/leftovers.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "engine/core/paths.h"

namespace corvanta {

namespace {

const QRegularExpression& part_name() {
    static const QRegularExpression re(QStringLiteral("^\\..+\\.part-[A-Za-z0-9]{6}"));
    return re;
}

const QRegularExpression& temp_name() {
    static const QRegularExpression re(QStringLiteral("^corvanta_(\\d+)_[A-Za-z0-9]{6}"));
    return re;
}

const QRegularExpression& journal_name() {
    static const QRegularExpression re(QStringLiteral("^(\\d+)\\.journal$"));
    return re;
}

bool is_our_name(const QString& path) {
    const QString name = file_name(path);
    return part_name().match(name).hasMatch() || temp_name().match(name).hasMatch();
}

bool process_alive(qint64 pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The journals say which files may be deleted, so only a folder and journals of our own user
// are believed: the fallback folder lives in the shared /tmp, where anyone could have made it
// first and filled it with journals naming somebody else's files.
bool owned_by_us(const struct stat& st) {
    return st.st_uid == ::getuid();
}

bool folder_is_ours(const QString& folder) {
    struct stat st {};
    return ::lstat(path_bytes(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           owned_by_us(st);
}

// This process's journal, opened and locked at the first file noted, unlocked and removed when
// the process ends normally (by then every file it names is gone or in place).
class Journal {
public:
    void note(const QString& path) {
        const std::lock_guard lock(mutex_);
        if (fd_ < 0 && !open())
            return;
        const QByteArray line = path_bytes(QFileInfo(path).absoluteFilePath()) + '\n';
        [[maybe_unused]] const ssize_t written = ::write(fd_, line.constData(), line.size());
    }
    ~Journal() {
        if (fd_ >= 0) {
            ::unlink(path_bytes(path_).constData());
            ::close(fd_);
        }
    }

private:
    bool open() {
        const QString folder = journal_folder();
        if (!QDir().mkpath(folder) || !folder_is_ours(folder))
            return false;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        path_ = folder + QStringLiteral("/%1.journal").arg(::getpid());
        fd_ = ::open(path_bytes(path_).constData(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return false;
        ::flock(fd_, LOCK_EX | LOCK_NB);
        return true;
    }

    std::mutex mutex_;
    int fd_ = -1;
    QString path_;
};

Journal& journal() {
    static Journal instance;
    return instance;
}

void remove_into(const QString& path, QStringList& removed) {
    if (QFile::remove(path))
        removed << path;
}

}  // namespace

QString journal_folder() {
    const QString forced = qEnvironmentVariable("CORVANTA_JOURNAL_DIR");
    if (!forced.isEmpty())
        return forced;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/corvanta");
    return QStringLiteral("/tmp/corvanta-journal-%1").arg(::getuid());
}

QString temp_name_prefix() {
    return QStringLiteral("corvanta_%1_").arg(::getpid());
}

void note_own_file(const QString& path) {
    journal().note(path);
}

QStringList remove_leftovers() {
    QStringList removed;
    const QString folder = journal_folder();
    const QDir journals(folder);
    const QStringList names = folder_is_ours(folder)
                                  ? journals.entryList({QStringLiteral("*.journal")}, QDir::Files)
                                  : QStringList();
    for (const QString& name : names) {
        const auto match = journal_name().match(name);
        if (!match.hasMatch())
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        if (pid == ::getpid() || process_alive(pid))
            continue;
        const QString path = journals.filePath(name);
        const int fd = ::open(path_bytes(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A lock we cannot take means its owner lives on after all (under another id's name).
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && owned_by_us(st) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            QFile file;
            if (file.open(fd, QIODevice::ReadOnly)) {
                for (const QByteArray& line : file.readAll().split('\n')) {
                    const QString noted = path_from_bytes(line);
                    if (!noted.isEmpty() && is_our_name(noted))
                        remove_into(noted, removed);
                }
            }
            QFile::remove(path);
        }
        ::close(fd);
    }
    // Temporary files whose journal could not be written still carry their owner's id.
    const QDir temp(QDir::tempPath());
    for (const QString& name :
         temp.entryList({QStringLiteral("corvanta_*")}, QDir::Files | QDir::Hidden)) {
        const auto match = temp_name().match(name);
        if (!match.hasMatch())
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        if (pid != ::getpid() && !process_alive(pid))
            remove_into(temp.filePath(name), removed);
    }
    return removed;
}

}  // namespace corvanta
