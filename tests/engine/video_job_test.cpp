// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/video_job.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "engine/video/enhancement.h"
#include "engine/video/interpolation.h"
#include "engine/video/video_stream.h"
#include "support/fake_program.h"
#include "support/interpolation_sequence.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using namespace corvanta::testing;
using namespace std::chrono_literals;

namespace {

VideoJobSettings job(const QString& in, const QString& out, int factor = 2, int level = 0,
                     const QString& method = QStringLiteral("linear")) {
    VideoJobSettings s;
    s.input_path = in;
    s.output_path = out;
    s.interpolation_factor = factor;
    s.enhancement_level = level;
    s.method = method;
    return s;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList logs_starting(const RecordingReporter& r, const QString& prefix) {
    QStringList out;
    for (const QString& line : r.logs())
        if (line.startsWith(prefix))
            out << line;
    return out;
}

}  // namespace

TEST(VideoJob, StatisticsShowTheRealRatesAndCountsWithoutTheFfmpegProgram) {
    ScratchDir dir;
    const QString in = make_test_clip(dir, QStringLiteral("输入 clip.mp4"), 64, 48, 29.97, 5);
    struct Case {
        int factor;
        QString final_rate;
    };
    for (const Case& c : {Case{4, QStringLiteral("119.88")}, Case{14, QStringLiteral("419.58")}}) {
        const QString out = dir.file(QStringLiteral("out %1.mp4").arg(c.factor));
        RecordingReporter reporter;
        {
            FakeFfmpeg none(dir, "");  // no ffmpeg anywhere on the search path
            const JobOutcome outcome =
                process_video(job(in, out, c.factor), reporter, CancelToken());
            ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();
        }
        const int frames = 4 * c.factor + 1;
        const QStringList logs = reporter.logs();
        EXPECT_EQ(logs.mid(0, 8),
                  (QStringList{QString(50, u'='), QStringLiteral("🎬 视频处理开始"),
                               QStringLiteral("输入: 输入 clip.mp4"),
                               QStringLiteral("输出: out %1.mp4").arg(c.factor),
                               QStringLiteral("插帧: x%1").arg(c.factor),
                               QStringLiteral("增强: 等级0"), QString(50, u'='),
                               QStringLiteral("🎵 源视频没有音轨，输出的视频也没有声音")}));
        EXPECT_TRUE(reporter.has_log(QStringLiteral("✅ 帧提取完成: 5 帧")));
        EXPECT_TRUE(reporter.has_log(QStringLiteral("✅ 插帧完成: 5 → %1 帧").arg(frames)));
        EXPECT_TRUE(reporter.has_log(QStringLiteral("✅ 插帧完成: %1 帧").arg(frames)));
        const qsizetype stats = logs.indexOf(QStringLiteral("🎉 处理完成!"));
        ASSERT_GT(stats, 0);
        EXPECT_EQ(
            logs.mid(stats + 1, 5),
            (QStringList{QStringLiteral("📊 统计信息:"), QStringLiteral("   • 原始帧率: 29.97 FPS"),
                         QStringLiteral("   • 最终帧率: %1 FPS").arg(c.final_rate),
                         QStringLiteral("   • 帧率提升: %1.0倍").arg(c.factor),
                         QStringLiteral("   • 总帧数: %1 帧").arg(frames)}));
        ASSERT_EQ(reporter.boxes().size(), 1u);
        EXPECT_EQ(reporter.boxes()[0].title, QStringLiteral("成功"));
        EXPECT_EQ(reporter.boxes()[0].text, QStringLiteral("视频处理完成!"));
        EXPECT_EQ(probe_frame_count(out), frames);
        EXPECT_FALSE(has_audio_stream(out));
        // One progress over the whole job, never going back.
        double last = 0.0;
        for (const auto& e : reporter.events()) {
            if (!e.progress)
                continue;
            EXPECT_GE(*e.progress, last) << e.text.toStdString();
            last = *e.progress;
        }
        EXPECT_EQ(last, 100.0);
    }
}

TEST(VideoJob, EnhancementReportsAboutTwentyTimes) {
    for (auto [total, step] : {std::pair{19, 1}, {30, 1}, {40, 2}, {100, 5}, {397, 19}}) {
        EXPECT_EQ(enhancement_report_step(total), step) << total;
    }
    ScratchDir dir;
    const QString in = make_test_clip(dir, QStringLiteral("in.mp4"), 64, 48, 25, 100);
    RecordingReporter reporter;
    const QString out = dir.file(QStringLiteral("out.mp4"));
    ASSERT_TRUE(process_video(job(in, out, 4, 3), reporter, CancelToken()).is_done());
    const QStringList lines = logs_starting(reporter, QStringLiteral("💎 增强进度: "));
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines.front(), QStringLiteral("💎 增强进度: 1/397"));
    EXPECT_EQ(lines[1], QStringLiteral("💎 增强进度: 20/397"));
    EXPECT_EQ(lines.back(), QStringLiteral("💎 增强进度: 381/397"));
    EXPECT_TRUE(reporter.has_log(QStringLiteral("✅ 画质增强完成")));
    EXPECT_EQ(probe_frame_count(out), 397);

    // The status line is what stays on screen: every frame written while enhancing leaves one
    // that names the enhancement with its count and the saving, never a bare save status that
    // would hide the enhancement at once.
    QStringList writing;
    for (const QString& s : reporter.statuses())
        if (s.startsWith(QStringLiteral("💎")) || s.startsWith(QStringLiteral("💾 保存视频中... ")))
            writing << s.section(QStringLiteral(" 剩余"), 0, 0);
    ASSERT_EQ(writing.size(), 397);
    EXPECT_EQ(writing.front(), QStringLiteral("💎 增强中... 1/397 · 💾 保存视频中"));
    EXPECT_EQ(writing[199], QStringLiteral("💎 增强中... 200/397 · 💾 保存视频中"));
    EXPECT_EQ(writing.back(), QStringLiteral("💎 增强中... 397/397 · 💾 保存视频中"));
}

// Once frames are being written, reading, in-between frames and writing run together: the
// status then stays on that one stage with the written count (as the bar has it), and never
// falls back to the reader's count of an earlier stage, nor to a "read done" at the end.
TEST(VideoJob, StatusStaysOnTheStageTheJobIsIn) {
    ScratchDir dir;
    const QString in = make_test_clip(dir, QStringLiteral("in.mp4"), 64, 48, 25, 40);
    for (const int level : {0, 2}) {
        SCOPED_TRACE(level);
        RecordingReporter reporter;
        ASSERT_TRUE(process_video(job(in, dir.file(QStringLiteral("out.mp4")), 4, level), reporter,
                                  CancelToken())
                        .is_done());
        const QStringList statuses = reporter.statuses();
        const auto writing = [](const QString& s) {
            return s.startsWith(QStringLiteral("💎 增强中")) ||
                   s.startsWith(QStringLiteral("💾 保存视频中... "));
        };
        const auto first = std::find_if(statuses.begin(), statuses.end(), writing);
        ASSERT_NE(first, statuses.end());
        for (auto s = first; s != statuses.end(); ++s)
            EXPECT_FALSE(s->startsWith(QStringLiteral("📦"))) << s->toStdString();
    }
}

// Streaming, pairs side by side, enhancement and the picture writer together must give exactly
// the frames of the whole-sequence functions, in order: at x4 two flows run at once, at x14 one
// does while the pair before streams its frames out.
TEST(VideoJob, PictureSequenceEqualsTheWholeSequencePathFrameForFrame) {
    ScratchDir dir;
    const QString in = make_test_clip(dir, QStringLiteral("in.mp4"), 96, 64, 25, 7);
    NullReporter quiet;
    const ExtractedVideo source = extract_frames(in, quiet);
    for (const int k : {4, 14}) {
        SCOPED_TRACE(k);
        const FrameSequence expected = corvanta_frame_interpolation(source.frames, quiet, k);
        const QString folder = dir.file(QStringLiteral("帧 frames x%1").arg(k));
        ASSERT_TRUE(QDir().mkpath(folder));
        RecordingReporter reporter;
        const JobOutcome outcome = process_video(
            job(in, folder + QStringLiteral("/f_%04d.png"), k, 2, QStringLiteral("optical")),
            reporter, CancelToken());
        ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();
        ASSERT_EQ(entries(folder).size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const QString file = folder + QStringLiteral("/f_%1.png").arg(i, 4, 10, QChar(u'0'));
            const cv::Mat got = cv::imread(QFile::encodeName(file).toStdString());
            ASSERT_FALSE(got.empty()) << i;
            EXPECT_EQ(cv::norm(got, enhance_frame(expected[i]), cv::NORM_INF), 0.0)
                << "frame " << i;
        }
    }
}

TEST(VideoJob, KeepsTheAudioOfAacAc3AndOpusSources) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    struct Case {
        QString name, codec;
    };
    for (const Case& c : {Case{QStringLiteral("aac.mp4"), QStringLiteral("aac")},
                          Case{QStringLiteral("ac3.avi"), QStringLiteral("ac3")},
                          Case{QStringLiteral("opus.mkv"), QStringLiteral("libopus")}}) {
        ScratchDir dir;
        const QString in = make_test_clip(dir, c.name, 64, 48, 25, 50, c.codec);
        const QString out = dir.file(QStringLiteral("结果 out.mp4"));
        RecordingReporter reporter;
        ASSERT_TRUE(process_video(job(in, out), reporter, CancelToken()).is_done())
            << c.name.toStdString();
        EXPECT_TRUE(reporter.has_log(QStringLiteral("🎵 音频已成功合并到视频中")))
            << c.name.toStdString();
        EXPECT_TRUE(has_audio_stream(out)) << c.name.toStdString();
        // MP4 takes all three as they are: copied, not encoded again.
        EXPECT_EQ(probe_value(out, QStringLiteral("a:0"), QStringLiteral("codec_name")),
                  probe_value(in, QStringLiteral("a:0"), QStringLiteral("codec_name")));
        EXPECT_EQ(entries(dir.path()), (QStringList{c.name, QStringLiteral("结果 out.mp4")}));
        // The log names the file the user chose, not the temporary one the frames went to.
        EXPECT_EQ(logs_starting(reporter, QStringLiteral("✅ 视频保存到: ")),
                  QStringList{QStringLiteral("✅ 视频保存到: %1").arg(out)});
    }
}

TEST(VideoJob, SourceWithoutAudioSaysSoOnce) {
    ScratchDir dir;
    const QString in = make_test_clip(dir, QStringLiteral("in.mp4"), 64, 48, 25, 4);
    {
        RecordingReporter reporter;
        const QString out = dir.file(QStringLiteral("silent.mp4"));
        ASSERT_TRUE(process_video(job(in, out), reporter, CancelToken()).is_done());
        // Said once, plainly: no failed extraction with an empty reason.
        EXPECT_TRUE(reporter.has_log(QStringLiteral("🎵 源视频没有音轨，输出的视频也没有声音")));
        EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("⚠️ 音频提取")));
        EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("🎵 正在")));
        EXPECT_FALSE(reporter.has_log(
            QStringLiteral("⚠️ 音频合并失败，已保存无音频视频")));
        EXPECT_EQ(probe_frame_count(out), 7);
    }
}

TEST(VideoJob, ValidationShowsOnlyABox) {
    ScratchDir dir;
    const QString in = make_test_clip(dir, QStringLiteral("in.mp4"), 64, 48, 25, 2);
    struct Case {
        QString in, out, text;
    };
    for (const Case& c :
         {Case{QString(), QStringLiteral("o.mp4"), QStringLiteral("请选择有效的输入视频文件")},
          Case{dir.file(QStringLiteral("nope.mp4")), QStringLiteral("o.mp4"),
               QStringLiteral("请选择有效的输入视频文件")},
          Case{in, QString(), QStringLiteral("请选择输出视频文件")}}) {
        RecordingReporter reporter;
        EXPECT_TRUE(process_video(job(c.in, c.out), reporter, CancelToken()).is_failed());
        EXPECT_TRUE(reporter.logs().isEmpty());
        ASSERT_EQ(reporter.boxes().size(), 1u);
        EXPECT_EQ(reporter.boxes()[0].title, QStringLiteral("错误"));
        EXPECT_EQ(reporter.boxes()[0].text, c.text);
    }
}

// Each bad input ends with a "❌" line and an error box, leaves the folder as it was and
// never touches the source.
TEST(VideoJob, BadInputsFailCleanly) {
    ScratchDir dir;
    const QString good = make_test_clip(dir, QStringLiteral("good.mp4"), 64, 48, 25, 6);
    const QString fake = dir.file(QStringLiteral("fake.mp4"));
    write_file(fake, "not a video, just text");
    const QString truncated = dir.file(QStringLiteral("truncated.mp4"));
    write_file(truncated, contents(good).left(600));
    const QString audio_only = dir.file(QStringLiteral("audio only.m4a"));
    run_ffmpeg({"-f", "lavfi", "-i", "sine", "-t", "1", "-c:a", "aac", audio_only});
    const QString existing = dir.file(QStringLiteral("existing.mp4"));
    write_file(existing, "the user's old file");
    const QStringList before = entries(dir.path());

    struct Case {
        const char* what;
        QString in, out;
        QString error;  // exact failure text, or empty to accept any
    };
    const Case cases[] = {
        // Each says which file and why, in Chinese, before anything is read or written.
        {"not a video", fake, existing,
         QStringLiteral("无法读取视频: fake.mp4 (文件头损坏 (moov atom not found))")},
        {"truncated", truncated, existing, {}},
        {"no video frames", audio_only, existing,
         QStringLiteral("没有视频流: audio only.m4a (文件里只有声音或其他数据)")},
        {"output is the input", good, good,
         QStringLiteral("输出文件不能与输入文件相同，请另选输出路径: %1").arg(good)},
        {"output folder cannot be made", good, dir.file(QStringLiteral("existing.mp4/x.mp4")),
         QStringLiteral("无法创建输出文件夹: %1 (已有同名的文件)")
             .arg(dir.file(QStringLiteral("existing.mp4")))},
    };
    const QByteArray good_bytes = contents(good);
    for (const Case& c : cases) {
        RecordingReporter reporter;
        const JobOutcome outcome = process_video(job(c.in, c.out), reporter, CancelToken());
        ASSERT_TRUE(outcome.is_failed()) << c.what;
        if (!c.error.isEmpty()) {
            EXPECT_EQ(outcome.error, c.error) << c.what;
        }
        EXPECT_TRUE(reporter.has_log(QStringLiteral("❌ 处理失败: %1").arg(outcome.error)))
            << c.what;
        ASSERT_EQ(reporter.boxes().size(), 1u) << c.what;
        EXPECT_EQ(reporter.boxes()[0].title, QStringLiteral("错误"));
        EXPECT_EQ(reporter.boxes()[0].text, QStringLiteral("处理失败: %1").arg(outcome.error));
        EXPECT_EQ(entries(dir.path()), before) << c.what;
        EXPECT_EQ(contents(existing), QByteArray("the user's old file")) << c.what;
        EXPECT_EQ(contents(good), good_bytes) << c.what;
    }
}

namespace {
// Presses stop once the job has written a few frames.
class StopAfterFrames final : public Reporter {
public:
    StopAfterFrames(CancelToken& token, int frames) : token_(token), frames_(frames) {}
    void log(const QString& m) override { inner.log(m); }
    void status(const QString& m, std::optional<double> p) override {
        inner.status(m, p);
        // One status per written frame; while enhancing it names both stages.
        const bool frame_written = m.startsWith(QStringLiteral("💾 保存视频中... ")) ||
                                   m.startsWith(QStringLiteral("💎 增强中... "));
        if (frame_written && --frames_ == 0)
            token_.cancel();
    }
    void box(BoxKind k, const QString& t, const QString& m) override { inner.box(k, t, m); }
    RecordingReporter inner;

private:
    CancelToken& token_;
    int frames_;
};
}  // namespace

TEST(VideoJob, StopInTheMiddleLeavesTheOutputAsItWasAndNoTemporaryFiles) {
    ScratchDir dir;
    const QString in = make_test_clip(dir, QStringLiteral("in.mp4"), 96, 64, 25, 60, "aac");
    const QString out = dir.file(QStringLiteral("out.mp4"));
    write_file(out, "previous result");
    // A private temporary folder, so tests running alongside cannot muddle the count.
    const QString temp = dir.file(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temp));
    const QByteArray old_tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp));
    for (const QString& target : {out, dir.file(QStringLiteral("%03d.png"))}) {
        CancelToken token;
        StopAfterFrames reporter(token, 20);
        const JobOutcome outcome =
            process_video(job(in, target, 14, 2, QStringLiteral("optical")), reporter, token);
        EXPECT_TRUE(outcome.is_stopped()) << outcome.error.toStdString();
        EXPECT_TRUE(reporter.inner.boxes().empty());
        EXPECT_EQ(contents(out), QByteArray("previous result"));
        EXPECT_EQ(entries(dir.path()),
                  (QStringList{QStringLiteral("in.mp4"), QStringLiteral("out.mp4")}));
        EXPECT_TRUE(entries(temp).isEmpty()) << entries(temp).join(u' ').toStdString();
    }
    qputenv("TMPDIR", old_tmpdir);
    EXPECT_TRUE(entries(temp).isEmpty()) << entries(temp).join(u' ').toStdString();
}

// A file cut off by a failed copy or download still says in its header how long it was. The job
// has no counting pass of its own: by default it fails with both numbers and keeps the old
// output; kept at the user's word, it makes what the file holds, warns with both numbers and
// says so in its box, and its progress never passes 100 on the way.
TEST(VideoJob, TruncatedVideoFailsOrIsKeptNamingBothCountsAndNoPlainSuccess) {
    ScratchDir dir;
    const QString full = make_test_clip(dir, QStringLiteral("full.avi"), 64, 48, 25, 40, QString(),
                                        QStringLiteral("mjpeg"));
    const QByteArray bytes = contents(full);
    const QString cut = dir.file(QStringLiteral("cut.avi"));
    write_file(cut, bytes.left(bytes.size() / 2));
    const int decoded = probe_frame_count(cut);
    ASSERT_GT(decoded, 2);
    ASSERT_LT(decoded, 38);

    const QString out = dir.file(QStringLiteral("out.mp4"));
    write_file(out, "previous result");
    RecordingReporter refused;
    {
        FakeFfmpeg none(dir, "");
        const JobOutcome outcome = process_video(job(cut, out), refused, CancelToken());
        ASSERT_TRUE(outcome.is_failed());
        EXPECT_EQ(outcome.error, QStringLiteral("只读到 %1/40 帧 (文件不完整)").arg(decoded));
    }
    EXPECT_EQ(contents(out), QByteArray("previous result"));

    RecordingReporter reporter;
    {
        FakeFfmpeg none(dir, "");
        VideoJobSettings salvage = job(cut, out);
        salvage.partial = PartialInput::Keep;
        ASSERT_TRUE(process_video(salvage, reporter, CancelToken()).is_partial());
    }
    EXPECT_TRUE(reporter.has_log(ended_early_line(decoded, 40)));
    EXPECT_TRUE(reporter.has_log(QStringLiteral("✅ 帧提取完成: %1 帧").arg(decoded)));
    EXPECT_EQ(probe_frame_count(out), (decoded - 1) * 2 + 1);
    ASSERT_EQ(reporter.boxes().size(), 1u);
    EXPECT_NE(reporter.boxes()[0].title, QStringLiteral("成功"));
    EXPECT_TRUE(reporter.boxes()[0].text.contains(QString::number(decoded)));
    EXPECT_TRUE(reporter.boxes()[0].text.contains(QStringLiteral("40")));
    double last = 0.0;
    for (const auto& e : reporter.events()) {
        if (!e.progress)
            continue;
        EXPECT_LE(*e.progress, 100.0) << e.text.toStdString();
        if (e.text != QStringLiteral("💾 保存视频中...")) {  // each stage starts its bar at 0
            EXPECT_GE(*e.progress, last) << e.text.toStdString();
        }
        last = *e.progress;
    }

    // The whole file: no warning, the plain success.
    RecordingReporter whole;
    {
        FakeFfmpeg none(dir, "");
        ASSERT_TRUE(process_video(job(full, out), whole, CancelToken()).is_done());
    }
    EXPECT_FALSE(whole.has_log_starting(QStringLiteral("⚠️ 视频提前结束")));
    ASSERT_EQ(whole.boxes().size(), 1u);
    EXPECT_EQ(whole.boxes()[0].title, QStringLiteral("成功"));
}

// Outputs the window and the command line used to get wrong: a folder holding pictures (its
// files were replaced), a name with "%d" in it that is no pattern, and a name without an
// extension (the merge failed and the sound was lost).
TEST(VideoJob, OutputNamesMeanWhatTheySay) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString in = make_test_clip(dir, QStringLiteral("in.mp4"), 64, 48, 25, 5, "aac");
    const QString folder = dir.file(QStringLiteral("frames"));
    ASSERT_TRUE(QDir().mkpath(folder));
    write_file(folder + QStringLiteral("/000010.png"), "the user's picture");

    // A folder: the window asks for a file; the command line's sequence would take a name.
    for (const bool cli : {false, true}) {
        VideoJobSettings s = job(in, folder);
        s.folder_is_sequence = cli;
        RecordingReporter reporter;
        const JobOutcome outcome = process_video(s, reporter, CancelToken());
        ASSERT_TRUE(outcome.is_failed()) << cli;
        EXPECT_TRUE(outcome.error.startsWith(cli ? QStringLiteral("图片序列的文件已存在")
                                                 : QStringLiteral("输出路径是一个文件夹")))
            << outcome.error.toStdString();
        EXPECT_EQ(entries(folder), QStringList{QStringLiteral("000010.png")});
        EXPECT_EQ(contents(folder + QStringLiteral("/000010.png")),
                  QByteArray("the user's picture"));
    }

    struct Case {
        QString output;
        QString format;  // ffprobe's format_name holds this
    };
    for (const Case& c : {Case{dir.file(QStringLiteral("sale_50%discount.mp4")), "mp4"},
                          Case{dir.file(QStringLiteral("新建/noext")), "mp4"}}) {
        SCOPED_TRACE(c.output.toStdString());
        RecordingReporter reporter;
        const JobOutcome outcome = process_video(job(in, c.output), reporter, CancelToken());
        ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();
        EXPECT_TRUE(reporter.has_log(QStringLiteral("🎵 音频已成功合并到视频中")));
        EXPECT_TRUE(has_audio_stream(c.output));
        EXPECT_EQ(probe_frame_count(c.output), 9);
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                     QStringLiteral("format=format_name"), QStringLiteral("-of"),
                     QStringLiteral("csv=p=0"), c.output});
        ASSERT_TRUE(probe.waitForFinished(30000));
        EXPECT_TRUE(QString::fromUtf8(probe.readAllStandardOutput()).contains(c.format));
    }
}
