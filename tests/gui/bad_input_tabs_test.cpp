// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "gui/convert/convert_tab.h"
#include "gui/image/image_tab.h"
#include "gui/video/video_tab.h"
#include "support/bad_inputs.h"
#include "support/fake_dialogs.h"
#include "support/media_fixtures.h"

// The same bad inputs as the command line's corpus, through each tab's start: the video job
// ends in its "错误" box, a conversion in its box or its "❌" line, a picture preview in its
// "❌" line, each with a reason after the colon, and the output folder stays byte for byte as it
// was. The window always asks for a file, so an existing folder as the output is refused too.
namespace corvanta {
namespace {

using namespace corvanta::testing;

class BadInputTabsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_ffmpeg())
            GTEST_SKIP() << "ffmpeg is needed to make the corpus";
        corpus_ = make_bad_inputs(dir_);
        out_ = dir_.file(QStringLiteral("输出 out"));
        ASSERT_TRUE(QDir().mkpath(out_ + QStringLiteral("/frames")));
        for (const char* name : {"existing.mp4", "existing.png", "frames/000010.png"}) {
            QFile f(out_ + u'/' + QString::fromUtf8(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("the user's ") + name);
        }
        before_ = snapshot(out_);
    }
    void TearDown() override {
        if (!w_.app)
            return;
        w_.app->video_frame->workers().cancel_all();
        w_.app->video_frame->workers().join_all();
        w_.app->image_frame->workers().join_all();
        w_.app->convert_frame->join_workers();
        drain_events();
    }
    void expect_folder_unchanged() {
        const QStringList changed = changed_files(before_, snapshot(out_));
        EXPECT_TRUE(changed.isEmpty()) << changed.join(QStringLiteral(", ")).toStdString();
        before_ = snapshot(out_);
        EXPECT_EQ(snapshot(out_ + QStringLiteral("/frames")).size(), 1u);
    }
    // The last box shown, which must be an error with a reason.
    void expect_error_box(const QString& prefix) {
        ASSERT_FALSE(w_.dialogs->shown.empty());
        const auto& box = w_.dialogs->shown.back();
        EXPECT_EQ(box.kind, QStringLiteral("error"));
        EXPECT_EQ(box.title, QStringLiteral("错误"));
        EXPECT_TRUE(box.message.startsWith(prefix)) << box.message.toStdString();
        EXPECT_GT(box.message.size(), prefix.size()) << box.message.toStdString();
    }
    // The log's last failure line (read from the whole log: a file name may hold a newline).
    static void expect_reason_line(const TaskPanel& panel, const QString& prefix) {
        const QString log = panel.log_contents();
        const qsizetype at = log.lastIndexOf(prefix);
        ASSERT_GE(at, 0) << log.toStdString();
        EXPECT_FALSE(log.mid(at + prefix.size()).trimmed().isEmpty()) << log.toStdString();
    }

    ScratchDir dir_;
    std::vector<BadInput> corpus_;
    QString out_;
    std::map<QString, QByteArray> before_;
    Window w_;
};

TEST_F(BadInputTabsTest, VideoTabEndsEveryBadInputInAnErrorBox) {
    VideoTab& tab = *w_.app->video_frame;
    std::vector<std::pair<QString, QString>> runs;
    for (const BadInput& input : corpus_)
        runs.emplace_back(input.path, out_ + QStringLiteral("/existing.mp4"));
    // A good clip into a folder of pictures: the window never writes into a folder.
    const QString clip =
        make_test_clip(dir_, QStringLiteral("good.mp4"), 64, 48, 25, 4, QStringLiteral("aac"));
    runs.emplace_back(clip, out_ + QStringLiteral("/frames"));
    // The user's file is there and the user said to replace it: a bad input still leaves it.
    w_.dialogs->existing_answer = ExistingAnswer::Replace;
    for (const auto& [input, output] : runs) {
        SCOPED_TRACE(input.toStdString());
        w_.dialogs->shown.clear();
        tab.set_input_path(input);
        tab.set_output_path(output);
        tab.start_video_processing();
        ASSERT_TRUE(wait_until([&] { return tab.workers().running() == 0; }, 10000)) << "hung";
        drain_events();
        // One box, after the question about the existing file (a folder is no file to replace).
        ASSERT_EQ(w_.dialogs->of_kind(QStringLiteral("error")).size(), 1u);
        EXPECT_EQ(w_.dialogs->of_kind(QStringLiteral("existing")).size(),
                  output.endsWith(QStringLiteral(".mp4")) ? 1u : 0u);
        ASSERT_EQ(w_.dialogs->shown.size(),
                  w_.dialogs->of_kind(QStringLiteral("existing")).size() + 1);
        expect_error_box(QStringLiteral("处理失败: "));
        EXPECT_TRUE(tab.video_start_button()->isEnabled());
        expect_folder_unchanged();
    }
}

TEST_F(BadInputTabsTest, ConvertTabEndsEveryBadInputWithAReason) {
    ConvertTab& tab = *w_.app->convert_frame;
    w_.dialogs->existing_answer = ExistingAnswer::Replace;
    for (const BadInput& input : corpus_) {
        SCOPED_TRACE(input.what.toStdString());
        w_.dialogs->shown.clear();
        tab.task().clear_log();
        tab.set_convert_input_path(input.path);
        tab.set_convert_output_path(out_ + (input.picture_named ? QStringLiteral("/existing.png")
                                                                : QStringLiteral("/existing.mp4")));
        tab.start_format_conversion();
        ASSERT_TRUE(wait_until([&] { return tab.running_workers() == 0; }, 10000)) << "hung";
        drain_events();
        // The user's file is there: the question comes first, and was answered 替换.
        std::erase_if(w_.dialogs->shown, [](const FakeDialogs::Shown& box) {
            return box.kind == QStringLiteral("existing");
        });
        if (!w_.dialogs->shown.empty()) {
            expect_error_box({});  // refused at the start
        } else {
            expect_reason_line(tab.task(), QStringLiteral("❌ 转换失败: "));
            EXPECT_EQ(tab.task().status_text(), QStringLiteral("转换失败"));
        }
        expect_folder_unchanged();
    }
}

TEST_F(BadInputTabsTest, ImageTabEndsEveryBadInputInAFailedPreview) {
    ImageTab& tab = *w_.app->image_frame;
    for (const BadInput& input : corpus_) {
        SCOPED_TRACE(input.what.toStdString());
        tab.task().clear_log();
        tab.set_image_input_path(input.path);
        tab.generate_ai_preview();
        ASSERT_TRUE(wait_until([&] { return tab.workers().running() == 0; }, 10000)) << "hung";
        drain_events();
        expect_reason_line(tab.task(), QStringLiteral("❌ 预览生成失败: "));
        EXPECT_FALSE(tab.image_process_button()->isEnabled());
        expect_folder_unchanged();
    }
}

}  // namespace
}  // namespace corvanta
