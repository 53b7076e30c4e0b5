#include "engine/media/leftovers.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "engine/core/paths.h"
#include "engine/media/temp_files.h"
#include "support/media_fixtures.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

void touch(const QString& path, const QByteArray& bytes = "x") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The id of a process that has ended, as a killed copy of the program leaves its id behind.
qint64 dead_pid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

class LeftoversTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(journals()));
        ASSERT_TRUE(QDir().mkpath(temp()));
        ASSERT_TRUE(QDir().mkpath(output()));
        old_journals_ = qgetenv("CORVANTA_JOURNAL_DIR");
        old_temp_ = qgetenv("TMPDIR");
        qputenv("CORVANTA_JOURNAL_DIR", QFile::encodeName(journals()));
        qputenv("TMPDIR", QFile::encodeName(temp()));
    }
    void TearDown() override {
        qputenv("CORVANTA_JOURNAL_DIR", old_journals_);
        qputenv("TMPDIR", old_temp_);
    }
    QString journals() const { return dir_.file(QStringLiteral("journals")); }
    QString temp() const { return dir_.file(QStringLiteral("tmp")); }
    QString output() const { return dir_.file(QStringLiteral("输出")); }

    ScratchDir dir_;
    QByteArray old_journals_;
    QByteArray old_temp_;
};

}  // namespace

// Only files that a dead copy noted and that carry one of our names go; a live copy's files,
// and anything named like a user's file, stay whatever a journal says.
TEST_F(LeftoversTest, RemovesOnlyOurNamesOfDeadCopies) {
    const qint64 dead = dead_pid();
    const qint64 alive = ::getppid();
    struct Case {
        const char* what;
        qint64 owner;
        QString file;
        bool removed;
    };
    const Case cases[] = {
        {"a dead copy's part file", dead, output() + QStringLiteral("/.结果.part-Ab12Cd.mp4"),
         true},
        {"a dead copy's temporary file", dead,
         temp() + QStringLiteral("/corvanta_%1_Zx81Qp.mka").arg(dead), true},
        {"a user's file in a dead copy's journal", dead, output() + QStringLiteral("/keep.png"),
         false},
        {"a live copy's part file", alive, output() + QStringLiteral("/.b.part-Qq11Ww.png"), false},
    };
    for (const Case& c : cases) {
        touch(c.file);
        QFile journal(journals() + QStringLiteral("/%1.journal").arg(c.owner));
        ASSERT_TRUE(journal.open(QIODevice::Append));
        journal.write(QFile::encodeName(c.file) + '\n');
    }
    // A dead copy's temporary file that never reached its journal: its name says whose it was.
    const QString unjournaled = temp() + QStringLiteral("/corvanta_%1_Mn34Rt.mp4").arg(dead);
    touch(unjournaled);

    const QStringList removed = remove_leftovers();
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(c.file), !c.removed) << c.what;
    EXPECT_FALSE(QFile::exists(unjournaled));
    EXPECT_EQ(removed.size(), 3);
    EXPECT_EQ(folder_entries(journals()), QStringList{QStringLiteral("%1.journal").arg(alive)});
}

// A journal folder that another user made first (the fallback lives in the shared /tmp) is not
// believed, nor is a journal of another user's in ours: either could name any file of ours.
TEST_F(LeftoversTest, JournalsOfAnotherUserAreNotBelieved) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    const qint64 dead = dead_pid();
    const QString part = output() + QStringLiteral("/.clip.part-Ab12Cd.mp4");
    touch(part);
    QFile journal(journals() + QStringLiteral("/%1.journal").arg(dead));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write(QFile::encodeName(part) + '\n');
    journal.close();
    const QByteArray journal_path = QFile::encodeName(journal.fileName());
    const QByteArray folder_path = QFile::encodeName(journals());
    constexpr uid_t kNobody = 65534;

    struct Case {
        const char* what;
        const QByteArray& path;
    };
    for (const Case& c : {Case{"the folder", folder_path}, Case{"the journal", journal_path}}) {
        ASSERT_EQ(::chown(c.path.constData(), kNobody, kNobody), 0);
        remove_leftovers();
        EXPECT_TRUE(QFile::exists(part)) << "another user's " << c.what;
        ASSERT_EQ(::chown(c.path.constData(), 0, 0), 0);
    }
    remove_leftovers();
    EXPECT_FALSE(QFile::exists(part));
}

// Our own files go into our journal as they are made, so a kill at any moment leaves the next
// start a list to clean; a live copy's (ours, now) are never touched.
TEST_F(LeftoversTest, FilesWeMakeAreJournaledAndKeptWhileWeLive) {
    const QString target = output() + QStringLiteral("/结果.png");
    AtomicOutput part(target);
    TempFile temp_file(QStringLiteral(".mka"));
    EXPECT_TRUE(file_name(temp_file.path()).startsWith(temp_name_prefix()));
    QFile journal(journals() + QStringLiteral("/%1.journal").arg(::getpid()));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QByteArray noted = journal.readAll();
    EXPECT_TRUE(noted.contains(QFile::encodeName(part.temp_path())));
    EXPECT_TRUE(noted.contains(QFile::encodeName(temp_file.path())));
    EXPECT_EQ(remove_leftovers(), QStringList());
    EXPECT_TRUE(QFile::exists(part.temp_path()));
    EXPECT_TRUE(QFile::exists(temp_file.path()));
}
