#include "engine/video/video_stream.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <semaphore>
#include <thread>
#include <utility>
#include <vector>

#include <QStringList>

#include "engine/core/failure.h"
#include "engine/core/time_left.h"
#include "engine/media/reused_memory.h"
#include "engine/video/bounded_queue.h"
#include "engine/video/enhancement.h"
#include "engine/video/output_timeline.h"
#include "engine/video/scene_cut.h"

namespace corvanta {

QString enhancement_progress_line(int index, int total_frames) {
    return QStringLiteral("💎 增强进度: %1/%2").arg(index + 1).arg(total_frames);
}

QString enhancement_progress_status(int index, int total_frames) {
    return QStringLiteral("💎 增强中... %1/%2").arg(index + 1).arg(total_frames);
}

QString enhance_and_save_status(int index, int total_frames) {
    return enhancement_progress_status(index, total_frames) + QStringLiteral(" · 💾 保存视频中");
}

int enhancement_report_step(int total_frames) {
    return std::max(1, total_frames / 20);
}

QString ended_early_line(int decoded_frames, int reported_frames) {
    return QStringLiteral(
               "⚠️ 视频提前结束: 读到 %1 帧，文件头记载 %2 "
               "帧，输出比文件头所说的短")
        .arg(decoded_frames)
        .arg(reported_frames);
}

namespace {

// Collects a pair's log lines until they travel to the real reporter with the pair's next
// frame, so that every line comes out in frame order, whichever pair got there first.
class LineBuffer final : public Reporter {
public:
    void log(const QString& message) override { lines.push_back(message); }
    void status(const QString&, std::optional<double>) override {}
    void box(BoxKind, const QString&, const QString&) override {}
    QStringList take() { return std::exchange(lines, {}); }
    QStringList lines;
};

// One finished frame of a pair and the lines logged while it was made.
struct PairItem {
    QStringList lines;
    Frame frame;
};

// A pair being worked on: its task hands the frames over one at a time, the pair's first
// frame and then its in-between frames, and waits while two are waiting to be written. So a
// pair ahead of the writer holds its flow and two frames, not its k finished frames.
struct PairWork {
    BoundedQueue<PairItem> items{2};
    std::future<void> done;  // holds the task's failure
    bool cut = false;        // the pair straddles a scene cut; read once `done` is ready
};

// Decodes on its own thread into a short queue; stopping closes the queue and joins.
class ReadAhead {
public:
    explicit ReadAhead(FrameReader& reader) : queue_(4) {
        thread_ = std::thread([this, &reader] {
            try {
                for (;;) {
                    Frame frame;  // a fresh buffer each time: the last one is still queued
                    if (!reader.read(frame) || !queue_.push(std::move(frame)))
                        break;
                }
            } catch (...) {
                error_ = std::current_exception();
            }
            queue_.finish();
        });
    }
    ~ReadAhead() {
        queue_.close();
        thread_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    std::optional<Frame> next() {
        std::optional<Frame> frame = queue_.pop();
        if (!frame && error_)
            std::rethrow_exception(error_);
        return frame;
    }

private:
    BoundedQueue<Frame> queue_;
    std::exception_ptr error_;
    std::thread thread_;
};

size_t pairs_at_once(const StreamSettings& settings) {
    if (settings.parallel_pairs > 0)
        return static_cast<size_t>(settings.parallel_pairs);
    return static_cast<size_t>(std::max(2, static_cast<int>(std::thread::hardware_concurrency())));
}

// A flow's working set is the biggest thing a pair holds, about 150 MB at 1080p. At ×14,
// making and writing a pair's frames takes longer than the next pair's flow, so a second flow
// at the same time would finish no sooner and only add its working set (measured with one:
// 100 MB less at 1080p in the same time, and a fifth faster on a 768×576 clip, where the two
// flows only competed with the encoder). Below ×14 the flows are most of the work and run side
// by side.
std::ptrdiff_t flows_at_once(const StreamSettings& settings, size_t pairs) {
    const bool many_frames_a_pair = settings.target_fps <= 0.0 && settings.factor > 8;
    return many_frames_a_pair ? 1 : static_cast<std::ptrdiff_t>(pairs);
}

QString rate_start_line(double fps) {
    return QStringLiteral("🚀 开始自适应插帧 (→ %1 FPS)").arg(fps, 0, 'f', 3);
}

// Gives a flow slot back however the flow ends.
struct SlotRelease {
    std::counting_semaphore<>& semaphore;
    ~SlotRelease() { semaphore.release(); }
};

class Stream {
public:
    Stream(FrameSink& sink, const StreamSettings& settings, Reporter& reporter,
           const CancelToken& cancel)
        : sink_(sink),
          settings_(settings),
          reporter_(reporter),
          cancel_(cancel),
          depth_(pairs_at_once(settings)),
          flow_slots_(flows_at_once(settings, depth_)) {}

    StreamCounts run(const QString& input_path) {
        reporter_.log(extract_start_line(input_path));
        FrameReader reader(input_path);
        counts_.source_fps = reader.fps();
        reported_frames_ = reader.reported_frame_count();
        reporter_.log(video_info_line(reader.fps(), reported_frames_));
        reporter_.status(QStringLiteral("📦 提取帧中..."), 0.0);

        const int k = settings_.factor;
        const bool by_rate = settings_.target_fps > 0.0;
        const double source_fps = reader.fps() > 0.0 ? reader.fps() : 30.0;
        counts_.output_fps = by_rate                 ? settings_.target_fps
                             : settings_.slow_motion ? source_fps
                                                     : source_fps * k;
        if (!(reader.fps() > 0.0)) {
            reporter_.log(
                QStringLiteral("⚠️ 视频未报告帧率，按 30 FPS 计算，输出 %1 FPS")
                    .arg(counts_.output_fps, 0, 'f', 2));
        }

        // The container's count drives the progress; nothing decodes the file ahead just to
        // count it (minutes on a long film). A count that is missing or proves wrong leaves the
        // progress without a percentage. The frames' times need no count.
        timeline_.emplace(by_rate ? OutputTimeline::rate(source_fps, settings_.target_fps)
                                  : OutputTimeline::multiple(k));
        expected_output_ = reported_frames_ >= 2 ? timeline_->frames_for(reported_frames_) : 0;

        ReadAhead ahead(reader);
        std::optional<Frame> first = ahead.next();
        if (!first) {
            end_reading();
            throw Failure(QStringLiteral("无法提取视频帧"));
        }
        source_read();
        std::optional<Frame> next = ahead.next();
        if (next)
            reporter_.log(by_rate ? rate_start_line(settings_.target_fps)
                                  : interpolation_start_line(k));
        if (settings_.enhance)
            reporter_.log(QStringLiteral("💎 正在执行画质增强..."));
        reporter_.log(save_start_line(sink_.path()));
        sink_.open(first->size(), counts_.output_fps);
        reporter_.status(QStringLiteral("💾 保存视频中..."), 0.0);

        // Cuts are judged here, in frame order, because a pair is judged also against the
        // motion of the pairs before it, which the pair tasks running side by side do not see.
        CutFinder cut_finder(*first);
        Frame previous = std::move(*first);
        std::deque<std::unique_ptr<PairWork>> pending;
        // Whatever happens below, no pair task may outlive this function's frames: a task
        // waiting to hand over a frame is released first.
        struct Drain {
            std::deque<std::unique_ptr<PairWork>>& pairs;
            ~Drain() {
                for (auto& p : pairs)
                    p->items.close();
                for (auto& p : pairs)
                    if (p->done.valid())
                        p->done.wait();
            }
        } drain{pending};

        int pair_index = 0;
        for (; next; next = ahead.next()) {
            cancel_.throw_if_cancelled();
            source_read();
            auto work = std::make_unique<PairWork>();
            PairWork& w = *work;
            const bool cut = cut_finder.next(*next);
            w.done = std::async(std::launch::async, [this, &w, a = previous, b = *next, cut,
                                                     times = timeline_->pair_times(pair_index++)] {
                make_pair(w, a, b, cut, times);
            });
            pending.push_back(std::move(work));
            previous = std::move(*next);
            while (pending.size() >= depth_)
                put_pair(pending);
        }
        while (!pending.empty())
            put_pair(pending);
        cancel_.throw_if_cancelled();
        // The last source frame, and at a rate of its own the frames that still fall after it,
        // so that the video lasts as long as the source's sound.
        const Frame last = settings_.enhance ? enhance_frame(previous) : previous;
        for (int r = timeline_->tail_frames(pair_index); r > 0; --r)
            put(last);
        sink_.close();

        end_reading();
        reporter_.log(QStringLiteral("✅ 帧提取完成: %1 帧").arg(counts_.source_frames));
        if (counts_.source_frames >= 2) {
            reporter_.log(interpolation_done_line(counts_.source_frames, counts_.output_frames));
        }
        if (cuts_ > 0)
            reporter_.log(scene_cut_summary_line(cuts_));
        reporter_.log(QStringLiteral("✅ 插帧完成: %1 帧").arg(counts_.output_frames));
        if (settings_.enhance)
            reporter_.log(QStringLiteral("✅ 画质增强完成"));
        if (resized_)
            reporter_.log(size_adjusted_line());
        counts_.reported_frames = reported_frames_;
        if (counts_.ended_early())
            reporter_.log(ended_early_line(counts_.source_frames, reported_frames_));
        reporter_.log(save_done_line(sink_.path()));
        reporter_.status(QStringLiteral("💾 视频保存完成"), 100.0);
        return counts_;
    }

private:
    // Runs on the pair's own thread; the queue is finished however it ends.
    // `times` are the pair's output frames (t = 0 is `a` itself); the multiples ask for
    // j/k exactly, so their frames are the same as frame j would give.
    void make_pair(PairWork& work, const Frame& a, const Frame& b, bool cut,
                   const std::vector<double>& times) {
        struct Finish {
            BoundedQueue<PairItem>& items;
            ~Finish() { items.finish(); }
        } finish{work.items};
        const auto enhanced = [this](Frame f) { return settings_.enhance ? enhance_frame(f) : f; };
        // Times come in order, so only the first can be `a` itself.
        if (!times.empty() && times.front() == 0.0 && !work.items.push({{}, enhanced(a)}))
            return;
        if (times.empty() || times.back() == 0.0)
            return;  // no frame between these two: no flow to work out
        LineBuffer lines;
        std::optional<PairFrameMaker> made;
        {
            flow_slots_.acquire();
            const SlotRelease release{flow_slots_};
            cancel_.throw_if_cancelled();
            made.emplace(a, b, std::max(2, settings_.factor), settings_.method, cut);
        }
        const PairFrameMaker& maker = *made;
        work.cut = maker.cut();
        for (const double t : times) {
            if (t == 0.0)
                continue;
            cancel_.throw_if_cancelled();
            Frame frame = enhanced(maker.frame_at(t, lines));
            if (!work.items.push({lines.take(), std::move(frame)}))
                return;
        }
    }

    void put_pair(std::deque<std::unique_ptr<PairWork>>& pending) {
        PairWork& work = *pending.front();
        while (std::optional<PairItem> item = work.items.pop()) {
            for (const QString& line : item->lines)
                reporter_.log(line);
            put(item->frame);
        }
        work.done.get();  // the pair's own failure, if it had one
        cuts_ += work.cut ? 1 : 0;
        pending.pop_front();
    }

    // " 剩余 mm:ss" after the stage's own text, once the job has run long enough to tell; never
    // without a percentage to tell it from.
    QString time_left() const {
        const std::optional<double> p = progress();
        return p ? clock_.suffix(*p / 100.0) : QString();
    }

    // None when the container gave no count or the video has already run past it.
    std::optional<double> progress() const {
        if (expected_output_ <= 0 || counts_.output_frames > expected_output_ ||
            counts_.source_frames > reported_frames_)
            return std::nullopt;
        return std::min(100.0, counts_.output_frames * 100.0 / expected_output_);
    }

    // Reading, making and writing frames run together once the first frame is out; from then
    // on the status follows the written frames alone, as the bar does, rather than flip
    // between the reader's count and the writer's.
    void source_read() {
        ++counts_.source_frames;
        if (counts_.output_frames == 0 && counts_.source_frames <= reported_frames_) {
            reporter_.status(
                extract_progress_status(counts_.source_frames, reported_frames_) + time_left(),
                progress());
        }
    }

    void put(const Frame& frame) {
        cancel_.throw_if_cancelled();
        const int i = counts_.output_frames;
        if (sink_.write(frame) && !resized_) {
            resized_ = true;
            reporter_.log(size_mismatch_line());
        }
        ++counts_.output_frames;
        // Without a count the lines name what is done so far, every hundred frames or so.
        const bool counted = progress().has_value();
        const int total = expected_output_;
        const int step = enhancement_report_step(counted ? expected_output_ : 2000);
        if (settings_.enhance && i % step == 0) {
            reporter_.log(counted ? enhancement_progress_line(i, total)
                                  : QStringLiteral("💎 增强进度: %1").arg(i + 1));
        }
        // Every frame is enhanced just before it is written, so both stages advance together:
        // one status names both, rather than an enhancement status the save status at once hides.
        QString stage;
        if (counted) {
            stage = settings_.enhance ? enhance_and_save_status(i, total)
                                      : save_progress_status(i + 1, total);
        } else {
            stage = settings_.enhance ? QStringLiteral("💎 增强中... %1 · 💾 保存视频中").arg(i + 1)
                                      : QStringLiteral("💾 保存视频中... %1").arg(i + 1);
        }
        reporter_.status(stage + time_left(), progress());
    }

    void end_reading() {
        reporter_.log(extract_done_line(counts_.source_frames));
        if (counts_.output_frames == 0)
            reporter_.status(QStringLiteral("📦 帧提取完成"), 100.0);
    }

    FrameSink& sink_;
    const StreamSettings& settings_;
    Reporter& reporter_;
    const CancelToken& cancel_;
    StreamCounts counts_;
    TimeLeft clock_;
    int reported_frames_ = 0;
    int expected_output_ = 0;
    bool resized_ = false;
    int cuts_ = 0;
    std::optional<OutputTimeline> timeline_;
    const size_t depth_;  // pairs under way at once
    std::counting_semaphore<> flow_slots_;
};

}  // namespace

StreamCounts stream_video(const QString& input_path, FrameSink& sink,
                          const StreamSettings& settings, Reporter& reporter,
                          const CancelToken& cancel) {
    const ReusedMemory memory;
    return Stream(sink, settings, reporter, cancel).run(input_path);
}

}  // namespace corvanta
