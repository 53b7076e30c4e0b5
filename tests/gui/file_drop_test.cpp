// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

#include "engine/platform/paths.h"
#include "support/fake_dialogs.h"
#include "support/media_fixtures.h"

using namespace corvanta;
using corvanta::testing::drain_events;
using corvanta::testing::drop_on;
using corvanta::testing::ScratchDir;
using corvanta::testing::wait_until;
using corvanta::testing::Window;

namespace {}  // namespace

// Drops file URLs on the tabs of a real window and checks the input path each tab takes, the
// output path it suggests and the work that follows. Local files must be accepted, even under a
// name that is not valid UTF-8, while a web address is refused and leaves the input empty. The
// video preview is filled in by background work, so the tests poll for its frames and join the
// workers before the window and the scratch folder go away.
TEST(FileDrop, ADroppedFileRunsTheSameStepsAsBrowse) {
    ScratchDir dir;
    const QString clip =
        corvanta::testing::make_test_clip(dir, QStringLiteral("拖 入.mp4"), 64, 48, 10, 5);
    // Only a path, with no picture written to it: the checks on it concern path strings alone. The
    // capital extension must survive into the suggested output.
    const QString photo = dir.file(QStringLiteral("照片.JPG"));
    Window w;
    Corvanta& app = *w.app;

    ASSERT_TRUE(drop_on(app.video_frame, {QUrl::fromLocalFile(clip)}));
    EXPECT_EQ(app.video_frame->input_path(), clip);
    EXPECT_EQ(app.video_frame->output_path(), dir.file(QStringLiteral("拖 入_enhanced.mp4")));
    EXPECT_TRUE(
        app.video_frame->task().log_contents().contains(QStringLiteral("📦 正在分析视频文件...")));
    EXPECT_TRUE(wait_until([&] { return !app.video_frame->player()->preview_frames().empty(); }));

    ASSERT_TRUE(drop_on(app.image_frame, {QUrl::fromLocalFile(photo)}));
    EXPECT_EQ(app.image_frame->image_input_path(), photo);
    EXPECT_EQ(app.image_frame->image_output_path(), dir.file(QStringLiteral("照片_enhanced.JPG")));

    ASSERT_TRUE(drop_on(app.convert_frame, {QUrl::fromLocalFile(clip)}));
    EXPECT_EQ(app.convert_frame->convert_output_path(),
              dir.file(QStringLiteral("拖 入_converted.mp4")));

    // A filled-in output stays, as with the dialog.
    ASSERT_TRUE(drop_on(app.convert_frame, {QUrl::fromLocalFile(photo)}));
    EXPECT_EQ(app.convert_frame->convert_input_path(), photo);
    EXPECT_EQ(app.convert_frame->convert_output_path(),
              dir.file(QStringLiteral("拖 入_converted.mp4")));
    EXPECT_TRUE(w.dialogs->shown.empty());
    w.app->video_frame->workers().join_all();
    drain_events();
}

TEST(FileDrop, OnlyLocalFilesAreTakenAndEntriesLeaveTheDropToTheTab) {
    Window w;
    EXPECT_FALSE(drop_on(w.app->image_frame, {QUrl(QStringLiteral("https://example.org/a.png"))}));
    EXPECT_TRUE(w.app->image_frame->image_input_path().isEmpty());
    // Qt offers a drop to the innermost widget that accepts drops, so an entry that accepted them
    // would take the file before the tab saw it.
    for (QLineEdit* entry : w.app->convert_frame->findChildren<QLineEdit*>()) {
        EXPECT_FALSE(entry->acceptDrops()) << "an entry would paste the URL as text";
    }
    EXPECT_TRUE(w.app->convert_frame->acceptDrops());
}

// A file manager sends a GBK name (from an archive made on Chinese Windows) as the percent-
// encoded bytes of its URL. The tabs take the file under its very bytes: the clip is opened for
// its preview, and the suggested outputs keep the name's bytes.
TEST(FileDrop, ANameThatIsNotUtf8IsTakenByItsBytes) {
    ScratchDir dir;
    const QString clip =
        corvanta::testing::make_test_clip(dir, QStringLiteral("clip.mp4"), 64, 48, 10, 5);
    const QByteArray folder = QFile::encodeName(dir.path());
    // Not valid UTF-8: c4 opens a two-byte sequence, but e3 is not a continuation byte.
    const QByteArray gbk = "\xc4\xe3\xba\xc3";  // 你好
    // The clip is made under a plain name and then renamed through the C call, which takes the raw
    // bytes with no text conversion in between.
    ASSERT_EQ(
        ::rename(QFile::encodeName(clip).constData(), (folder + '/' + gbk + ".mp4").constData()),
        0);
    Window w;
    Corvanta& app = *w.app;
    const auto url = [&](const char* ext) {
        // The slash is left out of the encoding so that the path keeps its separators; the four
        // name bytes become %C4%E3%BA%C3.
        return QUrl::fromEncoded("file://" + (folder + '/' + gbk + ext).toPercentEncoding("/"));
    };
    // The same path in the program's QString form, for comparison with what the conversion tab
    // stores.
    const QString video = path_from_bytes(folder + '/' + gbk + ".mp4");

    ASSERT_TRUE(drop_on(app.video_frame, {url(".mp4")}));
    // Compared as bytes, so a name that merely looks alike after a lossy conversion would fail.
    EXPECT_EQ(path_bytes(app.video_frame->input_path()), folder + '/' + gbk + ".mp4");
    EXPECT_EQ(path_bytes(app.video_frame->output_path()), folder + '/' + gbk + "_enhanced.mp4");
    EXPECT_TRUE(wait_until([&] { return !app.video_frame->player()->preview_frames().empty(); }))
        << app.video_frame->task().log_contents().toStdString();
    // The log shows the odd bytes escaped, never as U+FFFD.
    EXPECT_FALSE(app.video_frame->task().log_contents().contains(QChar(0xFFFD)));

    // The output entry is still empty in this new window, so the tab suggests a name; in the first
    // test the second drop kept the earlier one.
    ASSERT_TRUE(drop_on(app.convert_frame, {url(".mp4")}));
    EXPECT_EQ(app.convert_frame->convert_input_path(), video);
    EXPECT_EQ(path_bytes(app.convert_frame->convert_output_path()),
              folder + '/' + gbk + "_converted.mp4");
    EXPECT_TRUE(w.dialogs->shown.empty());
    w.app->video_frame->workers().join_all();
    drain_events();
}
