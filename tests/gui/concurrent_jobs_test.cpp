// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/image/picture.h"
#include "support/four_jobs.h"
#include "support/media_fixtures.h"

// A video job, an image enhancement with its save and two conversions at once: each tab must
// show only its own job's lines, in the order its job made them, and each job must end in its
// own box, while the UI thread keeps turning.
namespace corvanta {
namespace {

using testing::FakeDialogs;
using testing::FourJobs;
using testing::ScratchDir;
using testing::wait_until;

// The lines a tab gained since `before` lines were there.
QStringList new_lines(TaskPanel& panel, qsizetype before) {
    // mid() gives an empty list when the log has not grown, so a tab that stayed silent yields no
    // lines. The result holds as long as the log is appended to, not cleared, while the jobs run.
    return testing::log_lines(panel).mid(before);
}

// Whether `wanted` appears in `lines` in this order, other lines allowed in between.
bool in_order(const QStringList& lines, const QStringList& wanted) {
    // One pass over the log, with an index that moves on at each match. Every wanted entry uses up
    // a line of its own, so the four rules wanted from the video tab need four separate rule
    // lines. An empty `wanted` is met by any log.
    qsizetype next = 0;
    for (const QString& line : lines) {
        if (next < wanted.size() && line == wanted[next])
            ++next;
    }
    return next == wanted.size();
}

QString write_picture(const ScratchDir& dir) {
    cv::Mat m(cv::Size(160, 120), CV_8UC3);
    // The fixed seed gives the same picture on every run. The upper bound 256 is exclusive, so the
    // bytes cover 0 to 255.
    cv::RNG rng(5);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    // A zero kernel size makes OpenCV derive it from the sigma of 1.5.
    cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5);
    const QString path = dir.file(QStringLiteral("照片.png"));
    save_picture(Picture{m, ColorMode::RGB}, path);
    return path;
}

// Keeps title and message but drops the kind of box, so the test counts the "info" boxes
// separately.
std::vector<std::pair<QString, QString>> boxes(const FakeDialogs& dialogs) {
    std::vector<std::pair<QString, QString>> out;
    for (const auto& shown : dialogs.shown)
        out.emplace_back(shown.title, shown.message);
    return out;
}

TEST(ConcurrentJobsTest, EachTabGetsOnlyItsOwnLinesInOrderAndEveryJobItsOwnBox) {
    if (!testing::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is needed to make the clips";
    ScratchDir dir;
    // Eight frames with x2 interpolation: each of the seven gaps gains one frame, so (8 - 1) * 2 +
    // 1 = 15, the frame total and the number of enhancement steps expected below.
    const QString clip = testing::make_test_clip(dir, QStringLiteral("源.mp4"), 96, 64, 25, 8,
                                                 QStringLiteral("aac"));
    const QString convert_clip =
        testing::make_test_clip(dir, QStringLiteral("转换.mp4"), 160, 90, 25, 75);
    FourJobs jobs({clip, write_picture(dir), convert_clip, dir.path()});
    ASSERT_TRUE(jobs.prepare());

    // Counted after prepare() and before start(), so whatever the tabs logged while being set up
    // is left out of the comparison.
    const qsizetype video_before = testing::log_lines(jobs.video().task()).size();
    const qsizetype image_before = testing::log_lines(jobs.image().task()).size();
    const qsizetype one_before = testing::log_lines(jobs.convert_one().task()).size();
    const qsizetype two_before = testing::log_lines(jobs.convert_two().task()).size();
    // The second window runs a conversion and nothing else, so its video and image logs must be
    // the same text at the end.
    const QString second_video_log = jobs.second.app->video_frame->task().log_contents();
    const QString second_image_log = jobs.second.app->image_frame->task().log_contents();

    // The timer fires on the UI thread, so ticks can grow only if that thread gets back to its
    // event loop while the jobs run.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    jobs.start();
    const bool ended = wait_until([&] { return jobs.poll(); }, 300000);
    ticker.stop();
    // Comes before the ASSERT on `ended`, which returns from the test at once when it fails; this
    // way a timeout is settled too.
    jobs.settle();
    ASSERT_TRUE(ended);
    EXPECT_GT(ticks, 0);

    const QStringList video = new_lines(jobs.video().task(), video_before);
    const QStringList image = new_lines(jobs.image().task(), image_before);
    const QStringList one = new_lines(jobs.convert_one().task(), one_before);
    const QStringList two = new_lines(jobs.convert_two().task(), two_before);
    // Lines that one job makes in a fixed order; the video job's workers may interleave others.
    const QString rule(50, u'=');
    EXPECT_TRUE(in_order(
        video, {rule, QStringLiteral("🎬 视频处理开始"), QStringLiteral("输入: 源.mp4"),
                QStringLiteral("输出: video_out.mp4"), QStringLiteral("插帧: x2"),
                QStringLiteral("增强: 等级2"), rule, QStringLiteral("🎵 音频已成功合并到视频中"),
                rule, QStringLiteral("🎉 处理完成!"), QStringLiteral("   • 总帧数: 15 帧"), rule}))
        << video.join(u'\n').toStdString();
    QStringList enhanced;
    for (const QString& line : video)
        if (line.startsWith(QStringLiteral("💎 增强进度: ")))
            enhanced << line;
    // Exact equality, not in_order(): each step from 1/15 to 15/15 must appear once, in sequence,
    // with no gap or repeat.
    QStringList counted;
    for (int i = 1; i <= 15; ++i)
        counted << QStringLiteral("💎 增强进度: %1/15").arg(i);
    EXPECT_EQ(enhanced, counted);

    EXPECT_EQ(image, (QStringList{QStringLiteral("🤖 正在执行AI图片处理..."),
                                  QStringLiteral("✅ 预览生成完成，请查看效果"),
                                  QStringLiteral("✅ AI处理完成，请查看效果"),
                                  QStringLiteral("✅ 图片已保存到: ") + jobs.image_output()}));
    // Both conversions log the same four texts, so a line sent to the wrong convert tab shows up
    // as one list too long and the other too short.
    const QStringList conversion{
        QStringLiteral("🔄 开始格式转换..."), QStringLiteral("🎬 视频转换: .MP4 → .MKV"),
        QStringLiteral("🔧 使用FFmpeg进行转换..."), QStringLiteral("✅ 视频转换完成")};
    EXPECT_EQ(one, conversion);
    EXPECT_EQ(two, conversion);
    // The exact lists above keep video lines out of the other tabs; this checks the opposite
    // direction.
    for (const QString& line : video)
        EXPECT_FALSE(image.contains(line) || conversion.contains(line)) << line.toStdString();
    EXPECT_EQ(jobs.second.app->video_frame->task().log_contents(), second_video_log);
    EXPECT_EQ(jobs.second.app->image_frame->task().log_contents(), second_image_log);

    // Each job's own box, in its own window, and nothing else.
    auto first_boxes = boxes(*jobs.first.dialogs);
    // Which job ends first is not fixed, so both lists are sorted by title, then message, before
    // they are compared.
    std::sort(first_boxes.begin(), first_boxes.end());
    auto expected_first = std::vector<std::pair<QString, QString>>{
        {QStringLiteral("成功"), QStringLiteral("图片保存成功!")},
        {QStringLiteral("成功"), QStringLiteral("视频处理完成!")},
        {QStringLiteral("成功"), QStringLiteral("视频转换完成!")}};
    std::sort(expected_first.begin(), expected_first.end());
    EXPECT_EQ(first_boxes, expected_first);
    EXPECT_EQ(jobs.first.dialogs->of_kind(QStringLiteral("info")).size(), 3u);
    EXPECT_EQ(boxes(*jobs.second.dialogs),
              (std::vector<std::pair<QString, QString>>{
                  {QStringLiteral("成功"), QStringLiteral("视频转换完成!")}}));
    // QFileInfo reports size 0 for a missing file, so this covers existence as well.
    for (const QString& output : {jobs.video_output(), jobs.image_output(),
                                  jobs.first_convert_output(), jobs.second_convert_output()})
        EXPECT_TRUE(QFileInfo(output).size() > 0) << output.toStdString();
    EXPECT_EQ(testing::probe_frame_count(jobs.first_convert_output()), 75);
    EXPECT_EQ(testing::probe_frame_count(jobs.second_convert_output()), 75);
}

}  // namespace
}  // namespace corvanta
