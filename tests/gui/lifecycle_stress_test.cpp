// SPDX-License-Identifier: GPL-3.0-or-later
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "engine/image/picture.h"
#include "support/fake_dialogs.h"
#include "support/media_fixtures.h"

// Random starts, stops, resets and new inputs across the three tabs, with real small media and
// the real engine, as an impatient user would press them. Run under AddressSanitizer and
// UndefinedBehaviorSanitizer by the test command. Whatever the order, every job must end in a
// final state, every tab must come back idle without lying about how its last job ended, and
// no output may exist that no finished job wrote.
namespace corvanta {
namespace {

using testing::drain_events;
using testing::folder_entries;
using testing::ScratchDir;
using testing::wait_until;
using testing::Window;

// With 1 to 6 steps each, this makes about 700 actions; the pauses average 20 ms and add up to
// roughly 14 seconds.
constexpr int kSequences = 200;

// The seed is a parameter so that the two pictures differ but stay the same from run to run. The
// format follows the extension in the name.
QString write_picture(const ScratchDir& dir, const QString& name, cv::Size size, int seed) {
    cv::Mat m(size, CV_8UC3);
    cv::RNG rng(static_cast<uint64_t>(seed));
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    const QString path = dir.file(name);
    save_picture({m, ColorMode::RGB}, path);
    return path;
}

class LifecycleStressTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so the clips below can rely on
        // ffmpeg.
        if (!testing::have_ffmpeg())
            GTEST_SKIP() << "ffmpeg is needed";
        // Outputs get a folder of their own, apart from the inputs, so the final listing holds
        // nothing but what the jobs left.
        ASSERT_TRUE(QDir().mkpath(out()));
        // One clip is made with an audio codec and one without, and some names have spaces and
        // non-ASCII letters, so random picks cover these too.
        clips_ = {testing::make_test_clip(in_, QStringLiteral("a.mp4"), 64, 48, 25, 12,
                                          QStringLiteral("aac")),
                  testing::make_test_clip(in_, QStringLiteral("b 片.mp4"), 48, 32, 25, 8)};
        pictures_ = {write_picture(in_, QStringLiteral("p.png"), {96, 64}, 1),
                     write_picture(in_, QStringLiteral("q 图.jpg"), {400, 300}, 2)};
    }

    QString out() const { return out_dir_.file(QStringLiteral("out")); }
    VideoTab& video() { return *w_.app->video_frame; }
    ImageTab& image() { return *w_.app->image_frame; }
    ConvertTab& convert() { return *w_.app->convert_frame; }

    template <typename T>
    const T& pick(const std::vector<T>& from) {
        // Both bounds are inclusive, hence size() - 1. The vector must not be empty, or the bound
        // would wrap round to a huge index.
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng_)];
    }

    // The answer to the question about a file already at the output: mostly 替换, so that
    // real jobs run, sometimes 跳过 or 取消.
    void answer_existing() {
        w_.dialogs->existing_answer = pick(std::vector<ExistingAnswer>{
            ExistingAnswer::Replace, ExistingAnswer::Replace, ExistingAnswer::Replace,
            ExistingAnswer::Skip, ExistingAnswer::Cancel});
    }

    // Remembers every job that may write a file, with the file it would write.
    void remember(const JobSlot& slot, const QString& output) {
        // A start can be turned down, for example with no input chosen, and then the slot may hold
        // no job. The bare file name is enough because all outputs go to the same folder.
        if (slot.current())
            writers_.push_back({slot.current(), QFileInfo(output).fileName()});
    }

    std::vector<std::function<void()>> actions() {
        return {
            [&] { video().choose_video_input(pick(clips_)); },
            [&] {
                video().set_output_path(out() + QStringLiteral("/视频.mp4"));
                video().interpolation_row()->set_value(2);
                video().enhancement_row()->set_value(0);
                if (video().video_start_button()->isEnabled()) {
                    answer_existing();
                    video().start_video_processing();
                    remember(video().video_job(), video().output_path());
                }
            },
            [&] {
                if (video().video_stop_button()->isEnabled())
                    video().stop_video_processing();
            },
            [&] { video().reset_all_video(); },
            [&] { image().choose_image_input(pick(pictures_)); },
            [&] {
                if (image().image_preview_button()->isEnabled() &&
                    !image().image_input_path().isEmpty())
                    image().generate_ai_preview();
            },
            [&] {
                image().set_image_enhancement_level(std::uniform_int_distribution<int>(0, 4)(rng_));
                if (image().image_process_button()->isEnabled())
                    image().process_ai_image();
            },
            [&] {
                image().set_image_output_path(out() + QStringLiteral("/图片.png"));
                if (image().image_save_button()->isEnabled()) {
                    answer_existing();
                    image().save_processed_image();
                    remember(image().saving(), image().image_output_path());
                }
            },
            [&] { image().reset_all_image(); },
            [&] {
                const bool video_input = std::uniform_int_distribution<int>(0, 1)(rng_) == 0;
                convert().set_convert_input_path(video_input ? pick(clips_) : pick(pictures_));
                convert().set_convert_output_path(out() + (video_input
                                                               ? QStringLiteral("/转换.mkv")
                                                               : QStringLiteral("/转换.webp")));
                if (convert().convert_start_button->isEnabled()) {
                    answer_existing();
                    convert().start_format_conversion();
                    remember(convert().conversion(), convert().convert_output_path());
                }
            },
            [&] {
                if (convert().convert_stop_button->isEnabled())
                    convert().stop_format_conversion();
            },
            [&] { convert().reset_all_convert(); },
        };
    }

    ScratchDir in_;
    ScratchDir out_dir_;
    Window w_;
    // The fixed seed repeats the same draws with the same standard library, but which actions take
    // effect still depends on how far the jobs have got.
    std::mt19937 rng_{20261215};
    std::vector<QString> clips_;
    std::vector<QString> pictures_;
    // Holds the job itself, because its slot moves on to the next job while the final state is
    // still needed at the end.
    struct Writer {
        JobPtr job;
        QString file;
    };
    std::vector<Writer> writers_;
};

TEST_F(LifecycleStressTest, RandomStopsStartsResetsAndNewInputsEndHonestly) {
    const auto all = actions();
    std::uniform_int_distribution<int> steps(1, 6);
    std::uniform_int_distribution<int> pause_ms(0, 40);
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        for (int step = steps(rng_); step > 0; --step) {
            pick(all)();
            const int pause = pause_ms(rng_);
            // The condition is never met, so this is a timed pause that still handles events. A
            // plain sleep would hold back the results and button changes that workers post to this
            // thread.
            wait_until([] { return false; }, pause);
        }
    }

    // Let everything that is still going end on its own.
    ASSERT_TRUE(wait_until(
        [&] {
            // Counts workers, not jobs, so a job that was stopped or replaced is waited for until
            // its thread has really ended. The limit is five minutes.
            return video().workers().running() == 0 && image().workers().running() == 0 &&
                   convert().running_workers() == 0;
        },
        300000));
    // The last actions of the workers may still be queued, and the states and buttons below are
    // right only once they have run.
    drain_events();

    for (const JobSlot* slot :
         {&video().video_job(), &video().analysis(), &image().preview_load(),
          &image().enhancement(), &image().saving(), &convert().conversion()}) {
        // A slot whose action was not drawn, or was turned down each time, may be empty.
        if (slot->current()) {
            EXPECT_TRUE(is_final(slot->current()->state()))
                << job_state_text(slot->current()->state()).toStdString();
        }
    }

    EXPECT_FALSE(video().is_processing());
    EXPECT_TRUE(video().video_start_button()->isEnabled());
    EXPECT_FALSE(video().video_stop_button()->isEnabled());
    EXPECT_TRUE(convert().convert_start_button->isEnabled());
    EXPECT_FALSE(convert().convert_stop_button->isEnabled());
    EXPECT_TRUE(image().image_preview_button()->isEnabled());
    EXPECT_FALSE(w_.app->any_job_running());

    // No tab is left saying it is stopping, nor calls stopped a job that replaced its file.
    struct Said {
        const char* tab;
        const JobSlot& slot;
        QString status;
        QString stopped;
    };
    for (const Said& s : {Said{"video", video().video_job(), video().task().status_text(),
                               QStringLiteral("处理已停止")},
                          Said{"convert", convert().conversion(), convert().task().status_text(),
                               QStringLiteral("转换已停止")}}) {
        EXPECT_NE(s.status, QStringLiteral("⏹️ 正在停止…")) << s.tab;
        // A stop can come too late to prevent the file. If the last job still ended Done, its tab
        // must not claim that it was stopped.
        if (s.slot.current() && s.slot.current()->state() == JobState::Done) {
            EXPECT_NE(s.status, s.stopped) << s.tab;
        }
    }

    // What the run went through, so a change that starves it of real jobs shows.
    std::map<JobState, int> ends;
    for (const Writer& writer : writers_)
        ++ends[writer.job->state()];
    for (const auto& [state, count] : ends)
        std::cout << job_state_text(state).toStdString() << ": " << count << "\n";
    // Both ends must occur, or the checks on stopping and on leftover files would prove little.
    // Reading a state that is missing from the map adds it with 0, which fails here.
    EXPECT_GT(ends[JobState::Done], 0);
    EXPECT_GT(ends[JobState::Stopped], 0);

    // Every file in the output folder was written by a job that finished.
    std::set<QString> finished;
    // Names are shared between runs, so one finished job accounts for a file however many others
    // with that name were stopped. A file whose writers all stopped or failed is not in the set.
    for (const Writer& writer : writers_)
        if (writer.job->state() == JobState::Done)
            finished.insert(writer.file);
    for (const QString& name : folder_entries(out())) {
        EXPECT_TRUE(finished.count(name)) << name.toStdString();
    }
}

}  // namespace
}  // namespace corvanta
