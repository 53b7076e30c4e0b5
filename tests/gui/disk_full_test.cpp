// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/mount.h>

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "engine/image/picture.h"
#include "engine/video/video_job.h"
#include "gui/convert/convert_tab.h"
#include "gui/image/image_tab.h"
#include "support/fake_dialogs.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

// An output folder on a disk that fills up part-way through the write: a small tmpfs mounted for
// the test (needs root, as in CI; skipped elsewhere). Every save must end in a "❌" line, no
// success box and nothing at all left in that folder.
namespace corvanta {
namespace {

using testing::drain_events;
using testing::folder_entries;
using testing::ScratchDir;
using testing::wait_until;
using testing::Window;

class DiskFullTest : public ::testing::Test {
protected:
    void SetUp() override {
        full_ = scratch_.file(QStringLiteral("小盘"));
        ASSERT_TRUE(QDir().mkpath(full_));
        if (::mount("tmpfs", QFile::encodeName(full_).constData(), "tmpfs", 0, "size=300k") != 0)
            GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
        mounted_ = true;
    }
    void TearDown() override {
        w_.app->image_frame->workers().join_all();
        w_.app->convert_frame->join_workers();
        drain_events();
        if (mounted_)
            ::umount2(QFile::encodeName(full_).constData(), MNT_DETACH);
    }
    bool no_success_box() { return w_.dialogs->of_kind(QStringLiteral("info")).empty(); }

    ScratchDir scratch_;
    QString full_;
    bool mounted_ = false;
    Window w_;
};

TEST_F(DiskFullTest, ImageSaveLargerThanTheDisk) {
    // Noise does not compress: about 900 KB of PNG for a 300 KB disk.
    cv::Mat noise(cv::Size(640, 480), CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    const QString input = scratch_.file(QStringLiteral("噪声.png"));
    save_picture(Picture{noise, ColorMode::RGB}, input);

    ImageTab& tab = *w_.app->image_frame;
    tab.set_image_input_path(input);
    tab.set_image_output_path(full_ + QStringLiteral("/结果.png"));
    tab.set_image_enhancement_level(0);
    tab.generate_ai_preview();
    ASSERT_TRUE(wait_until([&] { return tab.image_process_button()->isEnabled(); }));
    tab.process_ai_image();
    ASSERT_TRUE(wait_until([&] { return tab.image_save_button()->isEnabled(); }));
    tab.save_processed_image();
    tab.workers().join_all();
    drain_events();

    EXPECT_TRUE(testing::last_log_line(tab.task()).startsWith(QStringLiteral("❌ 保存失败: ")))
        << testing::last_log_line(tab.task()).toStdString();
    EXPECT_TRUE(no_success_box());
    const auto errors = w_.dialogs->of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].message.startsWith(QStringLiteral("保存失败: ")));
    EXPECT_EQ(folder_entries(full_), QStringList());
}

TEST_F(DiskFullTest, VideoConversionLargerThanTheDisk) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed";
    // Noise frames: megabytes of video however it is encoded.
    const QString input = scratch_.file(QStringLiteral("噪声.mp4"));
    testing::run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("nullsrc=s=160x120:r=25,geq=random(1)*255:128:128"),
                         QStringLiteral("-frames:v"), QStringLiteral("50"), QStringLiteral("-c:v"),
                         QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                         QStringLiteral("yuv420p"), input});
    ASSERT_GT(QFileInfo(input).size(), 300 * 1024);

    ConvertTab& tab = *w_.app->convert_frame;
    tab.set_convert_input_path(input);
    tab.set_convert_output_path(full_ + QStringLiteral("/结果.mkv"));
    tab.start_format_conversion();
    ASSERT_TRUE(wait_until([&] { return tab.running_workers() == 0; }, 120000));
    drain_events();

    EXPECT_TRUE(testing::last_log_line(tab.task()).startsWith(QStringLiteral("❌ 转换失败: ")))
        << tab.task().log_contents().toStdString();
    EXPECT_EQ(tab.task().status_text(), QStringLiteral("转换失败"));
    EXPECT_TRUE(no_success_box());
    EXPECT_TRUE(tab.convert_start_button->isEnabled());
    EXPECT_EQ(folder_entries(full_), QStringList());
}

// The video job writes its result once, beside the output: a temporary folder with no room
// left does not stand in its way, and the user's old file is replaced only by the finished one.
TEST_F(DiskFullTest, VideoJobNeedsNoRoomInTheTemporaryFolder) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed";
    const QString input = testing::make_test_clip(scratch_, QStringLiteral("in.mp4"), 640, 360, 25,
                                                  50, QStringLiteral("aac"));
    const QString output = scratch_.file(QStringLiteral("结果.mp4"));
    testing::write_file(output, "previous result");
    const QByteArray old_tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(full_));
    VideoJobSettings settings;
    settings.input_path = input;
    settings.output_path = output;
    settings.interpolation_factor = 14;
    settings.enhancement_level = 0;
    testing::RecordingReporter reporter;
    const JobOutcome outcome = process_video(settings, reporter, CancelToken());
    qputenv("TMPDIR", old_tmpdir);

    EXPECT_TRUE(outcome.is_done()) << outcome.error.toStdString();
    EXPECT_EQ(testing::probe_frame_count(output), 49 * 14 + 1);
    EXPECT_TRUE(testing::has_audio_stream(output));
    EXPECT_TRUE(folder_entries(full_).filter(QStringLiteral(".mp4")).isEmpty());
}

}  // namespace
}  // namespace corvanta
