// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <gtest/gtest.h>

#include "engine/core/failure.h"
#include "engine/media/frame_io.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using namespace corvanta::testing;

TEST(FrameIo, ExtractReadsEveryFrameWithRateAndStatuses) {
    ScratchDir dir;
    // The name holds a non-ASCII character and a space, so the path has to come through every
    // conversion whole. The log expected below shows the bare file name, not the path.
    const QString clip = make_test_clip(dir, QStringLiteral("源 clip.mp4"), 64, 48, 29.97, 12);
    RecordingReporter reporter;
    const ExtractedVideo v = extract_frames(clip, reporter);
    ASSERT_EQ(v.frames.size(), 12u);
    // The tolerance is tight enough to tell 29.97 from the NTSC rate: 30000/1001 is about
    // 29.97003, off by 3e-5, and would fail.
    EXPECT_NEAR(v.fps, 29.97, 1e-6);
    EXPECT_EQ(v.frames[0].size(), cv::Size(64, 48));
    // Copying a cv::Mat shares its pixels, so a reader that stored one reused buffer would return
    // twelve views of the last frame. Different data pointers show that the first two frames own
    // separate memory.
    EXPECT_NE(v.frames[0].data, v.frames[1].data);
    EXPECT_EQ(reporter.logs(), (QStringList{QStringLiteral("📦 正在提取视频帧: 源 clip.mp4"),
                                            QStringLiteral("📊 视频信息: 29.97 FPS, 12 帧"),
                                            QStringLiteral("✅ 提取完成: 12 帧")}));
    const QStringList statuses = reporter.statuses();
    EXPECT_EQ(statuses.front(), QStringLiteral("📦 提取帧中..."));
    // Index 0 is the opening status, so with one status per frame the twelfth frame's lands at
    // index 12.
    EXPECT_EQ(statuses[12], QStringLiteral("📦 提取帧中... 12/12"));
    EXPECT_EQ(statuses.back(), QStringLiteral("📦 帧提取完成"));

    // A fresh reporter keeps the first run's lines out of the check. With a limit of 5 on a
    // 12-frame clip, the closing line must count the frames read, not the clip's length.
    RecordingReporter limited;
    EXPECT_EQ(extract_frames(clip, limited, 5).frames.size(), 5u);
    EXPECT_TRUE(limited.has_log(QStringLiteral("✅ 提取完成: 5 帧")));
}

TEST(FrameIo, UnopenableInputsFailWithTheFullPath) {
    ScratchDir dir;
    const QString fake = dir.file(QStringLiteral("不是视频.mp4"));
    QFile f(fake);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a video at all");
    f.close();
    // A file that exists but holds no video and a path that does not exist must give the same
    // message.
    for (const QString& path : {fake, dir.file(QStringLiteral("missing.mp4"))}) {
        RecordingReporter reporter;
        try {
            extract_frames(path, reporter);
            // Reached only when nothing was thrown. FAIL returns from the test, so the second path
            // is then not tried.
            FAIL() << "no failure for " << path.toStdString();
        } catch (const Failure& e) {
            EXPECT_EQ(e.text(), QStringLiteral("无法打开视频文件: %1").arg(path));
        }
    }
}

TEST(FrameIo, SaveResizesOddFramesToTheFirstAndReportsEachFrame) {
    ScratchDir dir;
    const QString out = dir.file(QStringLiteral("输出 video.mp4"));
    // Frame takes rows before columns: the first two are 64 wide and 48 high, the third 96 wide.
    const FrameSequence frames{Frame(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)),
                               Frame(48, 64, CV_8UC3, cv::Scalar(40, 50, 60)),
                               Frame(48, 96, CV_8UC3, cv::Scalar(70, 80, 90))};
    RecordingReporter reporter;
    save_video(frames, out, 10.0, reporter);
    EXPECT_EQ(
        reporter.logs(),
        (QStringList{QStringLiteral("💾 正在保存视频: 输出 video.mp4"),
                     QStringLiteral("⚠️ 检测到帧尺寸不一致，正在进行调整..."),
                     QStringLiteral("✅ 帧尺寸调整完成"),
                     QStringLiteral("✅ 视频保存到: %1").arg(out)}));
    EXPECT_EQ(
        reporter.statuses(),
        (QStringList{QStringLiteral("💾 保存视频中..."), QStringLiteral("💾 保存视频中... 1/3"),
                     QStringLiteral("💾 保存视频中... 2/3"), QStringLiteral("💾 保存视频中... 3/3"),
                     QStringLiteral("💾 视频保存完成")}));
    EXPECT_EQ(frames[2].cols, 96);  // the caller's frame is left alone
    EXPECT_EQ(probe_frame_count(out), 3);
    // The width is read from the written file: 64 shows that the first frame sets the size, not
    // the widest.
    EXPECT_EQ(probe_value(out, QStringLiteral("v:0"), QStringLiteral("width")),
              QStringLiteral("64"));
    EXPECT_EQ(probe_value(out, QStringLiteral("v:0"), QStringLiteral("codec_name")),
              QStringLiteral("h264"));
}

TEST(FrameIo, SaveRefusesNothingToSaveAndAnUnwritablePlace) {
    RecordingReporter reporter;
    try {
        save_video({}, QStringLiteral("/tmp/x.mp4"), 25.0, reporter);
        FAIL();
    } catch (const Failure& e) {
        EXPECT_EQ(e.text(), QStringLiteral("没有帧可以保存"));
    }
    // An empty sequence must fail before anything is reported. This has to be checked here,
    // because the next save uses the same reporter.
    EXPECT_TRUE(reporter.events().empty());
    ScratchDir dir;
    try {
        // The parent folders do not exist and save_video is expected not to create them. The
        // frame's pixels are left unset, as only the failure to create the file matters.
        save_video({Frame(48, 64, CV_8UC3)}, dir.file(QStringLiteral("no/such/dir/x.mp4")), 25.0,
                   reporter);
        FAIL();
    } catch (const Failure& e) {
        EXPECT_EQ(e.text(), QStringLiteral("无法创建视频文件"));
    }
}
