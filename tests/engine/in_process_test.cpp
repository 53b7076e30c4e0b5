// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <gtest/gtest.h>

#include "engine/media/media_probe.h"
#include "engine/media/frame_io.h"
#include "engine/video/video_analysis.h"
#include "engine/video/video_job.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::RecordingReporter;
using corvanta::testing::ScratchDir;
namespace fx = corvanta::testing;

namespace {

// The search path, pointed at an empty folder for as long as it lives.
class NoProgramsOnPath {
public:
    explicit NoProgramsOnPath(const ScratchDir& dir) : old_(qgetenv("PATH")) {
        const QString empty = dir.file(QStringLiteral("empty-bin"));
        QDir().mkpath(empty);
        qputenv("PATH", QFile::encodeName(empty));
    }
    ~NoProgramsOnPath() { qputenv("PATH", old_); }

private:
    QByteArray old_;
};

}  // namespace

// The video job, the analysis and the look-ups before them read through FFmpeg's libraries in
// this process: with neither ffmpeg nor ffprobe to be found, everything still works, sound and
// all. (The fixtures are made first, while ffmpeg is still there.)
TEST(InProcess, TheVideoJobAndTheAnalysisNeedNeitherFfmpegNorFfprobe) {
    if (!fx::have_ffmpeg())
        GTEST_SKIP() << "no ffmpeg to make the clip with";
    ScratchDir dir;
    const QString clip =
        fx::make_test_clip(dir, QStringLiteral("clip.mp4"), 96, 64, 25, 20, QStringLiteral("aac"));
    const QString cut = dir.file(QStringLiteral("cut.mp4"));
    fx::write_file(cut, fx::read_file(clip).left(300));
    const QString out = dir.file(QStringLiteral("out.mp4"));
    {
        const NoProgramsOnPath none(dir);

        const auto facts = probe_video_input(clip, CancelToken(), 5s);
        ASSERT_TRUE(facts.has_value());
        EXPECT_TRUE(facts->readable);
        EXPECT_TRUE(facts->has_video);
        EXPECT_EQ(facts->audio_streams, 1);
        EXPECT_EQ(facts->frames, 20);
        EXPECT_EQ(facts->width, 96);
        EXPECT_EQ(probe_has_audio(clip, CancelToken(), 5s), std::optional<bool>(true));
        const auto rates = probe_frame_rates(clip, CancelToken(), 5s);
        ASSERT_TRUE(rates.has_value());
        EXPECT_DOUBLE_EQ(rates->nominal, 25.0);
        // A file that lost its index is told as such, as ffprobe told it.
        const auto cut_facts = probe_video_input(cut, CancelToken(), 5s);
        ASSERT_TRUE(cut_facts.has_value());
        EXPECT_EQ(video_input_refusal(*cut_facts, QStringLiteral("cut.mp4")),
                  QStringLiteral("无法读取视频: cut.mp4 (文件头损坏 (moov atom not found))"));

        RecordingReporter analysis;
        const auto figures = analyze_video(clip, analysis, CancelToken());
        ASSERT_TRUE(figures.has_value());
        EXPECT_EQ(figures->frame_count, 20);
        EXPECT_FALSE(figures->samples.empty());

        VideoJobSettings job;
        job.input_path = clip;
        job.output_path = out;
        job.interpolation_factor = 2;
        job.enhancement_level = 0;
        RecordingReporter reporter;
        const JobOutcome outcome = process_video(job, reporter, CancelToken());
        ASSERT_TRUE(outcome.is_done() && !outcome.is_partial()) << outcome.error.toStdString();
        EXPECT_TRUE(reporter.has_log(QStringLiteral("🎵 音频已成功合并到视频中")));
    }
    EXPECT_EQ(fx::probe_frame_count(out), 39);
    EXPECT_TRUE(fx::has_audio_stream(out));
}
