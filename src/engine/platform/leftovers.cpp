// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/leftovers.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include "engine/platform/files.h"
#include "engine/platform/paths.h"

namespace corvanta {

namespace {

const QString kLockName = QStringLiteral("lock");
const QString kJournalName = QStringLiteral("journal");

// The hidden writer's names AtomicOutput gives; a journal line naming anything else is not
// believed, whoever wrote it.
const QRegularExpression& part_name() {
    static const QRegularExpression re(QStringLiteral("^\\..*\\.part-[A-Za-z0-9]{6}"));
    return re;
}

// Only a folder of our own user is believed: the temporary folder may be shared, and anyone
// could have made a folder there with a journal naming somebody else's files.
// `type` is the S_IFMT kind wanted (S_IFDIR, S_IFREG); a link is never taken for it.
bool is_own(const QString& path, mode_t type) {
    struct stat st {};
    return ::lstat(path_bytes(path).constData(), &st) == 0 && (st.st_mode & S_IFMT) == type &&
           st.st_uid == ::getuid();
}

// What tells one file from another that later takes its name: device and inode, and where
// the file system keeps it, the moment it was made (an inode number is soon used again).
struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 born_ns = 0;  // 0: not known
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(const QString& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path_bytes(path).constData(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_UID | STATX_INO | STATX_BTIME, &sx) != 0 ||
        !S_ISREG(sx.stx_mode) || sx.stx_uid != ::getuid())
        return std::nullopt;
    Identity id;
    id.device = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.inode = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME)
        id.born_ns = sx.stx_btime.tv_sec * 1000000000LL + sx.stx_btime.tv_nsec;
    return id;
}

QByteArray journal_line(const QString& path) {
    const std::optional<Identity> id = identity_of(path);
    if (!id)
        return {};
    return QByteArray::number(id->device) + ' ' + QByteArray::number(id->inode) + ' ' +
           QByteArray::number(id->born_ns) + ' ' + path_bytes(absolute_path(path)) + '\n';
}

// Removes the file a journal line names when it still is the file that was noted: one of our
// writer's names, the same identity, ours.
void remove_noted(const QByteArray& line, QStringList& removed) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 4)
        return;
    bool ok[3] = {};
    Identity noted;
    noted.device = fields[0].toULongLong(&ok[0]);
    noted.inode = fields[1].toULongLong(&ok[1]);
    noted.born_ns = fields[2].toLongLong(&ok[2]);
    const qsizetype path_start = fields[0].size() + fields[1].size() + fields[2].size() + 3;
    const QString path = path_from_bytes(line.mid(path_start));
    if (!ok[0] || !ok[1] || !ok[2] || !part_name().match(file_name(path)).hasMatch() ||
        identity_of(path) != noted)
        return;
    if (remove_file(path))
        removed << path;
}

bool process_alive(qint64 pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Whether the temporary folder is on storage that several machines share and whose locks hold
// across them (NFSv4, Lustre mounted with flock, GPFS, BeeGFS, CephFS), as the user says with
// CORVANTA_SHARED_TEMP=1: the cluster recipes put it beside the outputs, so that what a task
// killed on one node left is cleared by the next task on any node.
bool temp_folder_shared() {
    return qEnvironmentVariableIntValue("CORVANTA_SHARED_TEMP") == 1;
}

// Whether the lock is one a run of ours wrote, on this machine, for a process that is gone, and
// nobody holds it any more; it is then removed. A file that is no such lock (the user's), a
// run on another machine sharing the folder, or a process that lives (or whose id was taken
// by another since: we cannot tell) leaves the folder alone. Another machine's run, whose id
// means nothing here, is judged by its lock alone where the folder's locks are shared: a lock
// nobody holds is a run that has ended, wherever it ran.
bool lock_of_dead_run(const QString& lock_path) {
    QLockFile lock(lock_path);
    qint64 pid = 0;
    QString host, app;
    if (!lock.getLockInfo(&pid, &host, &app) || pid <= 0)
        return false;
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return temp_folder_shared() && lock.removeStaleLockFile();
    if (process_alive(pid))
        return false;
    // Refused while the lock is held: a run that is still writing keeps its folder whatever
    // the id says.
    return lock.removeStaleLockFile();
}

}  // namespace

struct RunFolder::State {
    QTemporaryDir dir{QDir::tempPath() + u'/' + run_folder_prefix() + QStringLiteral("XXXXXX")};
    std::unique_ptr<QLockFile> lock;
    std::mutex mutex;
    int journal_fd = -1;
    std::set<QString> unfinished;
};

RunFolder::RunFolder() : state_(std::make_unique<State>()) {
    // Removed by hand, after the unfinished files and the lock.
    state_->dir.setAutoRemove(false);
    if (!state_->dir.isValid())
        return;
    state_->lock = std::make_unique<QLockFile>(state_->dir.filePath(kLockName));
    if (!state_->lock->tryLock(0)) {
        state_->lock.reset();
        state_->dir.remove();
        return;
    }
    state_->journal_fd = ::open(path_bytes(state_->dir.filePath(kJournalName)).constData(),
                                O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

RunFolder::~RunFolder() {
    close();
}

void RunFolder::close() {
    if (!valid())
        return;
    remove_unfinished();
    {
        const std::lock_guard guard(state_->mutex);
        if (state_->journal_fd >= 0)
            ::close(state_->journal_fd);
        state_->journal_fd = -1;
    }
    state_->lock.reset();  // unlocks: a folder without its lock is nobody's to clean
    state_->dir.remove();
}

bool RunFolder::valid() const {
    return state_->lock != nullptr;
}

QString RunFolder::path() const {
    return valid() ? state_->dir.path() : QString();
}

void RunFolder::note(const QString& path) {
    const std::lock_guard guard(state_->mutex);
    state_->unfinished.insert(path);
    const QByteArray line = journal_line(path);
    if (state_->journal_fd < 0 || line.isEmpty())
        return;
    [[maybe_unused]] const ssize_t written =
        ::write(state_->journal_fd, line.constData(), static_cast<size_t>(line.size()));
}

void RunFolder::forget(const QString& path) {
    const std::lock_guard guard(state_->mutex);
    state_->unfinished.erase(path);
}

void RunFolder::remove_unfinished() {
    const std::lock_guard guard(state_->mutex);
    for (const QString& path : state_->unfinished)
        remove_file(path);
    state_->unfinished.clear();
}

namespace {

std::mutex& current_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::weak_ptr<RunFolder>& current_run() {
    static std::weak_ptr<RunFolder> run;
    return run;
}

std::shared_ptr<RunFolder> current() {
    const std::lock_guard guard(current_mutex());
    return current_run().lock();
}

}  // namespace

std::shared_ptr<RunFolder> this_run() {
    const std::lock_guard guard(current_mutex());
    std::shared_ptr<RunFolder> run = current_run().lock();
    if (!run) {
        run = std::make_shared<RunFolder>();
        current_run() = run;
    }
    return run;
}

void remove_unfinished_files() {
    if (const std::shared_ptr<RunFolder> run = current())
        run->remove_unfinished();
}

void close_this_run() {
    if (const std::shared_ptr<RunFolder> run = current())
        run->close();
}

QString run_folder_prefix() {
    return QStringLiteral("corvanta-run-");
}

QStringList remove_leftovers() {
    QStringList removed;
    const QDir temp(QDir::tempPath());
    const QStringList names =
        temp.entryList({run_folder_prefix() + u'*'},
                       QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString folder = temp.filePath(name);
        const QString lock_path = folder + u'/' + kLockName;
        if (!is_own(folder, S_IFDIR) || !is_own(lock_path, S_IFREG))
            continue;
        if (!lock_of_dead_run(lock_path))
            continue;
        QFile journal(folder + u'/' + kJournalName);
        if (is_own(journal.fileName(), S_IFREG) && journal.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : journal.readAll().split('\n'))
                remove_noted(line, removed);
        }
        journal.close();
        if (QDir(folder).removeRecursively())
            removed << folder;
    }
    return removed;
}

}  // namespace corvanta
