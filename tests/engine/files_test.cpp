// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/files.h"

#include <cstdio>
#include <unistd.h>

#include <QFile>
#include <gtest/gtest.h>

#include "engine/platform/paths.h"
#include "support/media_fixtures.h"

using namespace corvanta;

namespace {

// GBK: 你好, 中文 and 资料 (a folder); none of their byte pairs happens to be UTF-8.
const QByteArray kHello = "\xc4\xe3\xba\xc3";
const QByteArray kChinese = "\xd6\xd0\xce\xc4";
const QByteArray kFolder = "\xd7\xca\xc1\xcf";

void touch(const QByteArray& path, const QByteArray& bytes = "x") {
    FILE* f = std::fopen(path.constData(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
    std::fclose(f);
}

}  // namespace

// Every helper works on the name's bytes: a GBK-named file is found, read, written, listed,
// linked to and removed as itself, where Qt's own classes would look for a U+FFFD name.
TEST(FileHelpers, GbkNamesAreWorkedOnByTheirBytes) {
    corvanta::testing::ScratchDir dir;
    const QByteArray base = QFile::encodeName(dir.path());
    ASSERT_EQ(::mkdir((base + '/' + kFolder).constData(), 0755), 0);
    const QByteArray file = base + '/' + kFolder + '/' + kHello + ".txt";
    touch(file, "hello");
    const QString path = path_from_bytes(file);

    const FileStatus status = file_status(path);
    EXPECT_TRUE(status.exists && status.is_file && !status.is_folder);
    EXPECT_EQ(status.size, 5);
    EXPECT_TRUE(is_folder(folder_part(path)));
    EXPECT_FALSE(file_exists(path_from_bytes(base + '/' + kFolder + '/' + kChinese + ".txt")));
    EXPECT_EQ(folder_entries(folder_part(path)), QStringList{file_name(path)});

    QFile in;
    ASSERT_TRUE(open_file(in, path, QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray("hello"));
    in.close();

    const QString written = path_from_bytes(base + '/' + kFolder + '/' + kChinese + ".txt");
    QFile out;
    ASSERT_TRUE(open_file(out, written, QIODevice::WriteOnly));
    out.write("new");
    out.close();
    EXPECT_EQ(file_status(written).size, 3);

    QString error;
    QFile missing;
    EXPECT_FALSE(
        open_file(missing, path_from_bytes(base + "/none/" + kHello), QIODevice::ReadOnly, &error));
    EXPECT_FALSE(error.isEmpty());

    const QByteArray link = base + '/' + kHello + ".lnk";
    ASSERT_EQ(::symlink((kFolder + '/' + kHello + ".txt").constData(), link.constData()), 0);
    EXPECT_TRUE(file_status(path_from_bytes(link), false).is_link);
    EXPECT_EQ(path_bytes(link_target(path_from_bytes(link))), file);
    EXPECT_EQ(path_bytes(canonical_path(path_from_bytes(link))), path_bytes(canonical_path(path)));

    const QString nested = path_from_bytes(base + '/' + kFolder + "/a/" + kChinese);
    EXPECT_TRUE(make_folders(nested));
    EXPECT_TRUE(is_folder(nested));

    EXPECT_TRUE(remove_file(path));
    EXPECT_FALSE(file_exists(path));
    EXPECT_FALSE(remove_file(path));
}

TEST(FileHelpers, AbsolutePathsKeepTheOddBytes) {
    const QString relative = path_from_bytes("a/../" + kHello + "/./x.mp4");
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(path_bytes(absolute_path(relative)), QByteArray(here) + '/' + kHello + "/x.mp4");
    EXPECT_EQ(path_bytes(absolute_path(path_from_bytes("//v/" + kHello + "/"))), "/v/" + kHello);
    EXPECT_TRUE(absolute_path({}).isEmpty());
}

// The file dialog hands back a GBK name as text with U+FFFD for each odd byte. The one entry
// that reads so is the file meant; a name that matches none is a new name (a save dialog's),
// and one that several entries read as cannot be told apart and is refused.
TEST(FileHelpers, ADialogsLossyNameLeadsToTheOneEntryItStandsFor) {
    corvanta::testing::ScratchDir dir;
    const QByteArray base = QFile::encodeName(dir.path());
    const QString root = dir.path();
    ASSERT_EQ(::mkdir((base + '/' + kFolder).constData(), 0755), 0);
    touch(base + '/' + kFolder + '/' + kHello + ".mp4");
    // Two names whose odd bytes differ but read the same: four U+FFFD and ".png".
    touch(base + '/' + kFolder + '/' + kHello + ".png");
    touch(base + '/' + kFolder + '/' + kChinese + ".png");
    touch(base + "/plain.mp4");

    const QString shown_folder = root + u'/' + QString::fromUtf8(kFolder);
    struct Case {
        const char* what;
        QString chosen;
        QByteArray expected;  // empty: refused
    };
    const Case cases[] = {
        {"a plain name stays", root + QStringLiteral("/plain.mp4"), base + "/plain.mp4"},
        {"folder and name both lossy", shown_folder + u'/' + QString::fromUtf8(kHello + ".mp4"),
         base + '/' + kFolder + '/' + kHello + ".mp4"},
        {"a new name in a lossy folder", shown_folder + QStringLiteral("/新.mp4"),
         base + '/' + kFolder + "/" + QByteArray("新.mp4")},
        {"two entries read the same", shown_folder + u'/' + QString::fromUtf8(kHello + ".png"),
         QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString refusal;
        const QString found = path_behind_shown_name(c.chosen, &refusal);
        EXPECT_EQ(path_bytes(found), c.expected);
        EXPECT_EQ(refusal.isEmpty(), !c.expected.isEmpty()) << refusal.toStdString();
        if (!refusal.isEmpty()) {
            // The folder is named with its bytes escaped.
            EXPECT_TRUE(refusal.contains(QStringLiteral("\\xd7\\xca\\xc1\\xcf")))
                << refusal.toStdString();
        }
    }
}
