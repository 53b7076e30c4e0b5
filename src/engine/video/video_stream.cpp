// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/video_stream.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <semaphore>
#include <thread>
#include <utility>
#include <vector>

#include <QStringList>

#include "engine/core/failure.h"
#include "engine/core/time_left.h"
#include "engine/core/worker_pool.h"
#include "engine/platform/reused_memory.h"
#include "engine/video/bounded_queue.h"
#include "engine/video/enhancement.h"
#include "engine/video/memory_budget.h"
#include "engine/video/output_timeline.h"
#include "engine/video/rate_names.h"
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

ReadTally read_tally(const StreamCounts& counts) {
    ReadTally t;
    t.frames_read = counts.source_frames;
    t.frames_declared = counts.reported_frames;
    // In the source's own seconds, where a frame's slack is one of its frames.
    t.seconds_read = counts.source_duration / counts.stretch;
    t.seconds_declared = counts.header_duration / counts.stretch;
    t.fps = counts.source_fps;
    t.damaged_video = counts.damaged_pictures;
    return t;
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
    int64_t pts = 0;
    int64_t duration = 1;
    SharedAvFrame original;  // set when the frame is the pair's first source frame, unchanged
};

// Where one output frame of a pair sits: its position t between the pair's frames, and its
// time and length in the output's time base.
struct Slot {
    double t = 0.0;
    int64_t pts = 0;
    int64_t duration = 1;
};

// A pair being worked on: its task hands the frames over one at a time, the pair's first
// frame and then its in-between frames, and waits while two are waiting to be written. So a
// pair ahead of the writer holds its flow and two frames, not its k finished frames.
// When no shared worker (or no memory) is free for it, the writer makes the pair itself when
// its turn comes, each frame written as soon as it is made.
struct PairWork {
    BoundedQueue<PairItem> items{2};
    std::packaged_task<void()> task;
    std::future<void> done;                // holds the task's failure
    bool on_worker = false;                // a shared worker runs the task
    std::function<void(PairItem)> direct;  // the writer's own hand-off, when it runs it
    bool cut = false;  // the pair straddles a scene cut; read once `done` is ready
    bool hand_over(PairItem item) {
        if (!direct)
            return items.push(std::move(item));
        direct(std::move(item));
        return true;
    }
};

// What one pair in flight adds: its two frames, the flow fields both ways at full size and the
// images warped by them come to about eighteen frames.
qint64 pair_memory(const Frame& frame) {
    return static_cast<qint64>(frame.total() * frame.elemSize()) * 18;
}

// What a job holds besides its helpers' pairs: the frames read ahead and
// waiting, the pair the writer makes itself, the reused buffers: about fifty frames.
qint64 job_memory(const Frame& frame) {
    return static_cast<qint64>(frame.total() * frame.elemSize()) * 50;
}

// A decoded frame in the queue: its picture in 8 or 16 bits a sample and, when kept, the
// decoder's own 4:2:0 picture beside it.
int64_t read_ahead_bytes(const VideoSourceInfo& info, bool keep_originals) {
    const int64_t samples = int64_t{info.width} * info.height;
    const int64_t depth = info.bits > 8 ? 2 : 1;
    return samples * 3 * depth + (keep_originals ? samples * 3 / 2 * depth : 0);
}

// Decodes on its own thread into a short queue; stopping closes the queue and joins.
class ReadAhead {
public:
    explicit ReadAhead(FrameReader& reader, bool keep_originals)
        : queue_(frames_read_ahead(read_ahead_bytes(reader.info(), keep_originals))) {
        thread_ = std::thread([this, &reader, keep_originals] {
            try {
                for (;;) {
                    DecodedFrame frame;  // a fresh buffer each time: the last one is still queued
                    if (!reader.read(frame, keep_originals) || !queue_.push(std::move(frame)))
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

    std::optional<DecodedFrame> next() {
        std::optional<DecodedFrame> frame = queue_.pop();
        if (!frame && error_)
            std::rethrow_exception(error_);
        return frame;
    }

private:
    BoundedQueue<DecodedFrame> queue_;
    std::exception_ptr error_;
    std::thread thread_;
};

size_t pairs_at_once(const StreamSettings& settings) {
    if (settings.parallel_pairs > 0)
        return static_cast<size_t>(settings.parallel_pairs);
    const int cores = std::max(2, usable_cores());
    return static_cast<size_t>(std::min(cores, WorkerPool::shared().size()));
}

// A flow's working set is the biggest thing a pair holds. At ×14, making and writing a pair's
// frames takes longer than the next pair's flow, so a second flow at the same time would
// finish no sooner and only add its working set, and it would compete with the encoder
// (docs/decisions.md). Below ×14 the flows are most of the work and run side by side.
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
          method_(settings.method),
          depth_(pairs_at_once(settings)),
          flow_slots_(flows_at_once(settings, depth_)) {}

    StreamCounts run(const QString& input_path) {
        reporter_.log(extract_start_line(input_path));
        FrameReader reader(input_path);
        counts_.source_fps = reader.fps();
        reported_frames_ = reader.reported_frame_count();
        reporter_.log(video_info_line(reader.fps(), reported_frames_));
        if (const Interlacing fields = find_interlacing(input_path); fields.interlaced()) {
            reader.deinterlace(fields.order);
            reporter_.log(deinterlace_line(fields, reader.fps()));
        }
        reporter_.status(QStringLiteral("📦 提取帧中..."), 0.0);
        // Before the read-ahead starts: the other streams' facts are copied on this thread.
        const std::shared_ptr<OtherStreams> others =
            sink_.wants_other_streams() ? reader.hand_other_streams() : nullptr;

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

        // Unchanged source frames go to the encoder as they were decoded, so only then is the
        // decoder's own picture worth keeping.
        const bool originals = !settings_.enhance && sink_.wants_originals();
        // A range sets its clock by the film's own first frame and then reads from just before
        // the range.
        std::optional<DecodedFrame> film_first;
        bool sought = false;
        if (settings_.range) {
            reported_frames_ = 0;  // the film's count says nothing of the range's
            film_first.emplace();
            if (!reader.read(*film_first, originals))
                film_first.reset();
            else
                sought = seek_lead_in(reader, *film_first);
        }
        ReadAhead ahead(reader, originals);
        std::optional<DecodedFrame> first =
            film_first && !sought ? std::move(film_first) : ahead.next();
        if (!first) {
            end_reading();
            throw Failure(QStringLiteral("无法提取视频帧"));
        }
        // Jobs side by side share the budget: one that would take it past waits its turn.
        const auto held = WorkerPool::shared().hold(job_memory(first->image), cancel_);
        if (settings_.parallel_pairs <= 0)
            depth_ = pairs_within_budget(pair_memory(first->image), depth_);
        const ReusedMemory spare_within(spare_within_budget(pair_memory(first->image)));
        source_read();
        const VideoSourceInfo& info = reader.info();
        set_clock(info, film_first ? *film_first : *first);
        *first = on_grid(std::move(*first));
        if (sought && by_rate)
            next_m_ = static_cast<int64_t>(
                std::ceil((seconds_of(*first) - 1e-9) / av_q2d(out_time_base_)));
        mark_range(*first);
        // A range's progress runs over its own length, up to the film's end for the last one.
        header_duration_ = settings_.range
                               ? std::max(0.0, settings_.range->end.value_or(info.duration) -
                                                   settings_.range->start)
                               : info.duration * (settings_.slow_motion && !by_rate ? k : 1);
        if (settings_.range)
            expected_output_ = static_cast<int>(std::lround(header_duration_ * counts_.output_fps));
        std::optional<DecodedFrame> next = ahead.next();
        if (next)
            reporter_.log(by_rate ? rate_start_line(settings_.target_fps)
                                  : interpolation_start_line(k));
        // Decided once for the whole video, not found out again by every pair's flow.
        if (next && settings_.method == InterpolationMethod::Optical &&
            !flow_fits(first->image.size())) {
            method_ = InterpolationMethod::Linear;
            reporter_.log(too_small_for_flow_line(first->image.size()));
        }
        if (settings_.enhance)
            reporter_.log(QStringLiteral("💎 正在执行画质增强..."));
        reporter_.log(save_start_line(sink_.path()));
        SinkFormat format;
        format.size = first->image.size();
        format.time_base = out_time_base_;
        format.frame_rate = exact_rate(counts_.output_fps);
        format.source = &info;
        format.cancel = &cancel_;
        format.other_streams = others;
        sink_.open(format);
        reporter_.status(QStringLiteral("💾 保存视频中..."), 0.0);

        // Cuts are judged here, in frame order, because a pair is judged also against the
        // motion of the pairs before it, which the pair tasks running side by side do not see.
        CutFinder cut_finder(first->image);
        DecodedFrame previous = std::move(*first);
        std::deque<std::unique_ptr<PairWork>> pending;
        // Whatever happens below, no pair task may outlive this function's frames: a task
        // waiting to hand over a frame is released first.
        struct Drain {
            std::deque<std::unique_ptr<PairWork>>& pairs;
            ~Drain() {
                for (auto& p : pairs)
                    p->items.close();
                for (auto& p : pairs)
                    if (p->on_worker && p->done.valid())
                        p->done.wait();
            }
        } drain{pending};

        int pair_index = 0;
        for (; next; next = ahead.next()) {
            cancel_.throw_if_cancelled();
            *next = on_grid(std::move(*next));
            source_read();
            auto work = std::make_unique<PairWork>();
            PairWork& w = *work;
            const bool cut = cut_finder.next(next->image);
            mark_range(*next);
            std::vector<Slot> places = in_range(pair_places(pair_index++, previous, *next));
            w.task = std::packaged_task<void()>(
                [this, &w, a = previous.image, b = next->image, cut, original = previous.original,
                 places = std::move(places)] { make_pair(w, a, b, cut, original, places); });
            w.done = w.task.get_future();
            w.on_worker =
                WorkerPool::shared().try_start([&w] { w.task(); }, pair_memory(previous.image));
            pending.push_back(std::move(work));
            previous = std::move(*next);
            while (pending.size() >= depth_)
                put_pair(pending);
            if (range_end_)
                break;  // the frame that closes the range's last pair: nothing after it is ours
        }
        while (!pending.empty())
            put_pair(pending);
        cancel_.throw_if_cancelled();
        // The last source frame, and at a rate of its own the frames that still fall after it,
        // so that the video lasts as long as the source's sound.
        if (!range_end_) {
            const Frame last = settings_.enhance ? enhance_frame(previous.image) : previous.image;
            for (const Slot& slot : in_range(tail_places(previous)))
                put(last, slot, previous.original.get());
        }
        if (settings_.range && counts_.output_frames == 0)
            throw Failure(QStringLiteral("时间范围 %1 起没有视频帧 (视频只有 %2 秒)")
                              .arg(time_point_text(settings_.range->start))
                              .arg(seconds_of(previous), 0, 'f', 3));
        sink_.close();
        const double span =
            range_begin_
                ? range_end_.value_or(seconds_of(previous) +
                                      static_cast<double>(previous.duration) * av_q2d(source_tb_)) -
                      *range_begin_
                : static_cast<double>(previous.pts + previous.duration - first_pts_) *
                      av_q2d(source_tb_);
        counts_.source_duration = settings_.slow_motion && !by_rate ? span * k : span;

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
        counts_.header_duration = header_duration_;
        counts_.damaged_pictures = reader.damaged_pictures();
        if (const int deeper = reader.deeper_bits(); deeper > 0) {
            reporter_.log(
                QStringLiteral("⚠️ 视频中途变为 %1 位，按开头的 %2 位写出")
                    .arg(deeper)
                    .arg(info.bits));
        }
        counts_.stretch = settings_.slow_motion && !by_rate ? k : 1;
        if (counts_.ended_early())
            reporter_.log(ended_early_line(counts_.source_frames, reported_frames_));
        return counts_;
    }

private:
    // Runs on a shared worker, or on the writer's own thread when none was free; the queue is
    // finished however it ends. `places` are the pair's output frames in order (t = 0 is `a`
    // itself).
    void make_pair(PairWork& work, const Frame& a, const Frame& b, bool cut,
                   const SharedAvFrame& original, const std::vector<Slot>& places) {
        struct Finish {
            BoundedQueue<PairItem>& items;
            ~Finish() { items.finish(); }
        } finish{work.items};
        const auto enhanced = [this](Frame f) { return settings_.enhance ? enhance_frame(f) : f; };
        // Slots come in order, so only the first can be `a` itself.
        if (!places.empty() && places.front().t == 0.0 &&
            !work.hand_over({{},
                             enhanced(a),
                             places.front().pts,
                             places.front().duration,
                             settings_.enhance ? nullptr : original}))
            return;
        if (places.empty() || places.back().t == 0.0)
            return;  // no frame between these two: no flow to work out
        LineBuffer lines;
        std::optional<PairFrameMaker> made;
        {
            flow_slots_.acquire();
            const SlotRelease release{flow_slots_};
            cancel_.throw_if_cancelled();
            made.emplace(a, b, std::max(2, settings_.factor), method_, cut);
        }
        const PairFrameMaker& maker = *made;
        work.cut = maker.cut();
        for (const Slot& slot : places) {
            if (slot.t == 0.0)
                continue;
            cancel_.throw_if_cancelled();
            Frame frame = enhanced(maker.frame_at(slot.t, lines));
            if (!work.hand_over({lines.take(), std::move(frame), slot.pts, slot.duration, {}}))
                return;
        }
    }

    // The output clock. A multiple keeps every source frame at its own time and puts the
    // in-between frames at j/k of the real interval, in a time base k times finer than the
    // source's: a constant-rate source stays constant at k times its rate, a variable-rate or
    // dropped-frame one keeps its timeline. Slow motion uses the same numbers in the source's
    // own time base, which stretches every interval k times. A rate of its own is a constant
    // clock, each output frame at its exact time between the two source frames around it.
    //
    // A constant-rate source is put on its rate's exact grid first (see on_grid), so that its
    // container's rounding (Matroska's milliseconds) does not come out as jitter: the output is
    // then constant at k times the nominal rate, slots left empty by dropped frames included.
    void set_clock(const VideoSourceInfo& info, const DecodedFrame& first) {
        source_tb_ = info.time_base;
        offset_ = av_rescale_q(info.start_time, AV_TIME_BASE_Q, source_tb_);
        if (info.constant_rate && info.frame_rate.num > 0) {
            // Ticks of 1/L of a frame period, fine enough to keep the first frame's exact
            // place against the sound, coarse enough that k times over they stay a time scale
            // MP4 takes (its muxer refuses one near 2^31).
            const int k = std::max(1, settings_.factor);
            int64_t ticks = 1000;
            while (ticks > 1 && static_cast<int64_t>(info.frame_rate.num) * k * ticks > 100'000'000)
                ticks /= 10;
            grid_ticks_ = ticks;
            grid_source_tb_ = source_tb_;
            grid_first_ = first.pts;
            grid_period_ = av_inv_q(info.frame_rate);
            const AVRational tick{info.frame_rate.den,
                                  static_cast<int>(info.frame_rate.num * ticks)};
            grid_start_ = av_rescale_q(first.pts - offset_, source_tb_, tick);
            source_tb_ = tick;
            offset_ = 0;
        }
        first_pts_ = grid_ticks_ > 0 ? grid_start_ : first.pts;
        const int k = settings_.factor;
        if (settings_.target_fps > 0.0) {
            out_time_base_ = av_inv_q(exact_rate(settings_.target_fps));
            const double t0 = static_cast<double>(first.pts - offset_) * av_q2d(source_tb_);
            next_m_ = static_cast<int64_t>(std::ceil(t0 / av_q2d(out_time_base_) - 1e-9));
        } else if (settings_.slow_motion) {
            out_time_base_ = source_tb_;
        } else {
            // A time base too fine to divide again (none seen in practice) rounds each time to
            // the source's own ticks.
            fine_scale_ = source_tb_.den <= std::numeric_limits<int>::max() / k;
            out_time_base_ =
                fine_scale_ ? AVRational{source_tb_.num, source_tb_.den * k} : source_tb_;
        }
    }

    // A source frame's time on the film's clock, in seconds.
    double seconds_of(const DecodedFrame& f) const {
        return static_cast<double>(f.pts - offset_) * av_q2d(source_tb_);
    }

    double source_period() const {
        const double fps = counts_.source_fps > 0.0 ? counts_.source_fps : 30.0;
        return 1.0 / fps;
    }

    // Reads from a few frames before the range: the cut finder judges the range's first pair
    // against the kRecentPairs pairs before it, and one more frame covers a seek that lands a
    // frame late. Returns whether the reader moved; it stays after the film's first frame when
    // the range starts within those frames.
    bool seek_lead_in(FrameReader& reader, const DecodedFrame& film_first) {
        const double period = source_period();
        const double target = settings_.range->start - (kRecentPairs + 2) * period;
        const double first = static_cast<double>(film_first.pts) * av_q2d(reader.info().time_base) -
                             static_cast<double>(reader.info().start_time) / AV_TIME_BASE;
        if (target <= first + period / 2)
            return false;
        if (!reader.seek(target))
            throw Failure(QStringLiteral("无法定位到视频的 %1").arg(time_point_text(target)));
        return true;
    }

    // The range's ends are the first source frames at or after its times, to within half a
    // frame; found as the frames come.
    void mark_range(const DecodedFrame& f) {
        if (!settings_.range)
            return;
        const double t = seconds_of(f);
        const double half = source_period() / 2;
        if (!range_begin_ && t >= settings_.range->start - half)
            range_begin_ = t;
        if (range_begin_ && !range_end_ && settings_.range->end && t > *range_begin_ &&
            t >= *settings_.range->end - half)
            range_end_ = t;
    }

    // The places that fall within the range, all of them without one. The same tolerance as
    // pair_places gives a time on a source frame to the pair that starts there.
    std::vector<Slot> in_range(std::vector<Slot> places) const {
        if (!settings_.range)
            return places;
        std::erase_if(places, [this](const Slot& slot) {
            const double at = static_cast<double>(slot.pts) * av_q2d(out_time_base_);
            return !range_begin_ || at < *range_begin_ - 1e-9 ||
                   (range_end_ && at >= *range_end_ - 1e-9);
        });
        return places;
    }

    // A constant-rate source's frame moved to its slot on the grid, its time and length in
    // ticks of the grid; other sources' frames as they are.
    DecodedFrame on_grid(DecodedFrame f) {
        if (grid_ticks_ <= 0)
            return f;
        const auto periods = [this](int64_t span) {
            return av_rescale_q_rnd(span, grid_source_tb_, grid_period_,
                                    static_cast<AVRounding>(AV_ROUND_NEAR_INF));
        };
        int64_t slot = periods(f.pts - grid_first_);
        if (grid_last_slot_ >= 0 && slot <= grid_last_slot_)
            slot = grid_last_slot_ + 1;  // times must rise, whatever the rounding did
        grid_last_slot_ = slot;
        f.pts = grid_start_ + slot * grid_ticks_;
        f.duration = std::max<int64_t>(1, periods(f.duration)) * grid_ticks_;
        return f;
    }

    int64_t multiple_pts(const DecodedFrame& a, int64_t gap, int j) const {
        const int k = settings_.factor;
        const int64_t ticks = (a.pts - offset_) * k + j * gap;  // in source ticks / k
        if (fine_scale_ || settings_.slow_motion)
            return ticks;
        return ticks / k;
    }

    std::vector<Slot> pair_places(int index, const DecodedFrame& a, const DecodedFrame& b) {
        std::vector<Slot> places;
        const int64_t gap = std::max<int64_t>(1, b.pts - a.pts);
        if (settings_.target_fps <= 0.0) {
            const std::vector<double> times = timeline_->pair_times(index);
            for (size_t j = 0; j < times.size(); ++j)
                places.push_back({times[j], multiple_pts(a, gap, static_cast<int>(j)), gap});
            return places;
        }
        const double step = av_q2d(out_time_base_);
        const double ta = static_cast<double>(a.pts - offset_) * av_q2d(source_tb_);
        const double tb = static_cast<double>(b.pts - offset_) * av_q2d(source_tb_);
        for (;; ++next_m_) {
            const double at = static_cast<double>(next_m_) * step;
            if (at >= tb - 1e-9)
                break;
            const double t = std::clamp((at - ta) / (tb - ta), 0.0, 1.0);
            places.push_back({t < 1e-9 ? 0.0 : t, next_m_, 1});
        }
        return places;
    }

    // The last source frame's own output frames: once for a multiple, at a rate every frame
    // that falls within its showing time.
    std::vector<Slot> tail_places(const DecodedFrame& last) {
        std::vector<Slot> places;
        const int64_t duration = std::max<int64_t>(1, last.duration);
        if (settings_.target_fps <= 0.0) {
            // Slowed down, the last frame shows k times as long as every other interval does.
            places.push_back({0.0, multiple_pts(last, 0, 0),
                              settings_.slow_motion ? duration * settings_.factor : duration});
            return places;
        }
        const double step = av_q2d(out_time_base_);
        const double end = static_cast<double>(last.pts + duration - offset_) * av_q2d(source_tb_);
        for (; static_cast<double>(next_m_) * step < end - 1e-9; ++next_m_)
            places.push_back({0.0, next_m_, 1});
        return places;
    }

    void put_pair(std::deque<std::unique_ptr<PairWork>>& pending) {
        PairWork& work = *pending.front();
        if (!work.on_worker) {
            work.direct = [this](PairItem item) {
                for (const QString& line : item.lines)
                    reporter_.log(line);
                put(item.frame, {0.0, item.pts, item.duration}, item.original.get());
            };
            work.task();
        }
        while (std::optional<PairItem> item = work.items.pop()) {
            for (const QString& line : item->lines)
                reporter_.log(line);
            put(item->frame, {0.0, item->pts, item->duration}, item->original.get());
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
        // By time where the container says how long the video is: a file with dropped-frame
        // slots counts the slots as frames, but its times are right.
        if (header_duration_ > 0.0 && written_seconds_ >= 0.0)
            return std::min(100.0, written_seconds_ * 100.0 / header_duration_);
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

    void put(const Frame& frame, const Slot& slot, const AVFrame* original) {
        cancel_.throw_if_cancelled();
        const int i = counts_.output_frames;
        written_seconds_ = static_cast<double>(slot.pts + slot.duration) * av_q2d(out_time_base_) -
                           range_begin_.value_or(0.0);
        if (sink_.write({frame, slot.pts, slot.duration, original}) && !resized_) {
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
    AVRational source_tb_{1, 1};
    AVRational out_time_base_{1, 1};
    int64_t offset_ = 0;  // the file's start, in the source's time base
    int64_t first_pts_ = 0;
    int64_t next_m_ = 0;             // the next output frame at a rate of its own
    double header_duration_ = 0.0;   // the container's, as the output should last
    double written_seconds_ = -1.0;  // the end of the frames written so far
    bool fine_scale_ = true;
    int64_t grid_ticks_ = 0;  // ticks a frame period on a constant-rate source's grid; 0: none
    AVRational grid_source_tb_{1, 1};
    AVRational grid_period_{1, 1};
    int64_t grid_first_ = 0;       // the first frame's own pts
    int64_t grid_start_ = 0;       // its place, in grid ticks from the file's start
    int64_t grid_last_slot_ = -1;  // whether the output time base is exactly the source's / k
    std::optional<double> range_begin_;  // the range's first and end source frames' times
    std::optional<double> range_end_;
    InterpolationMethod method_;   // the settings' own, unless the frames are too small for it
    size_t depth_;                 // pairs under way at once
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
