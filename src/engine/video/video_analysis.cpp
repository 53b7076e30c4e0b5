// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/video_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QFileInfo>
#include <opencv2/videoio.hpp>

#include "engine/core/failure.h"
#include "engine/platform/files.h"
#include "engine/media/frame_io.h"

namespace corvanta {

namespace {

// The same reader the job uses, so the preview shows what the job will read. Samples are
// found by time; deeper sources are shown at 8 bits, which is all a screen preview needs.
class LibavSource final : public FrameSource {
public:
    explicit LibavSource(const QString& path) {
        try {
            reader_.emplace(path);
        } catch (const Failure&) {
        }
    }
    bool is_opened() const override { return reader_.has_value(); }
    double fps() const override { return reader_->fps(); }
    double frame_count() const override { return reader_->reported_frame_count(); }
    // Samples are asked for in rising order. One a little ahead is reached by decoding on,
    // which costs less than a seek that decodes again from the key frame before it; one far
    // ahead is the key frame before it, a single decode, unless that is a picture already
    // taken (key frames further apart than the samples), when the exact frame is decoded.
    bool read_at(int index, cv::Mat& frame) override {
        const double rate = reader_->fps() > 0.0 ? reader_->fps() : 30.0;
        const long long ahead = next_ ? index - *next_ : -1;
        bool exact_position = true;
        if (ahead >= 0 && static_cast<double>(ahead) <= kReadAheadSeconds * rate) {
            for (; *next_ < index; ++*next_) {
                if (!reader_->skip())
                    return false;
            }
        } else if (!reader_->seek(index / rate, false)) {
            return false;
        } else {
            exact_position = false;
        }
        DecodedFrame decoded;
        if (!reader_->read(decoded, false) || decoded.image.empty())
            return false;
        if (!exact_position && last_pts_ && decoded.pts <= *last_pts_) {
            if (!reader_->seek(index / rate) || !reader_->read(decoded, false) ||
                decoded.image.empty())
                return false;
            exact_position = true;
        }
        last_pts_ = decoded.pts;
        next_ = exact_position ? std::optional<long long>(index + 1) : std::nullopt;
        if (decoded.image.depth() != CV_8U)
            decoded.image.convertTo(frame, CV_8U, 1.0 / 257.0);
        else
            frame = decoded.image;
        return true;
    }

private:
    // How far ahead decoding on is cheaper than a seek, for the usual key frame distances.
    static constexpr double kReadAheadSeconds = 2.0;
    std::optional<FrameReader> reader_;
    std::optional<long long> next_ = 0;  // the frame the next read gives; none after a seek
    std::optional<int64_t> last_pts_;    // the time of the last sample taken
};

// The count property is a double; drop its fraction, keeping absurd values inside an int.
int whole_count(double count) {
    // NaN would pass through the clamp, and casting it to int is undefined.
    if (std::isnan(count))
        return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(std::clamp(count, lo, hi)));
}

}  // namespace

// The pointer is set even when opening failed; the caller learns of that from is_opened().
std::unique_ptr<FrameSource> open_video_capture(const QString& path) {
    return std::make_unique<LibavSource>(path);
}

SamplePlan sample_plan(int frame_count) {
    const int limit = std::min(30, frame_count);
    if (limit == 0)
        throw Failure(QStringLiteral("视频帧数为 0，无法取样预览帧"));
    // 100 frames give limit 30 and step 3. A negative count does not throw: -5 gives limit -5 and
    // step 1, and the caller's loop then never runs.
    return {limit, std::max(1, frame_count / limit)};
}

VideoAnalysis analyze_source(FrameSource& source, const CancelToken& cancel) {
    VideoAnalysis result;
    const double reported_fps = source.fps();
    // Only an exact 0 becomes 30; a negative rate is kept and gives a duration of 0.
    result.fps = reported_fps == 0.0 ? 30.0 : reported_fps;
    result.frame_count = whole_count(source.frame_count());
    result.duration = result.fps > 0.0 ? result.frame_count / result.fps : 0.0;

    const SamplePlan plan = sample_plan(result.frame_count);
    // 64-bit walk: a count near the int limit must not wrap the index.
    for (long long i = 0; i < result.frame_count; i += plan.step) {
        cancel.throw_if_cancelled();
        cv::Mat frame;
        // A failed read does not count towards the limit, so later positions can make up for it:
        // 100 frames at step 3 offer 34 positions for 30 samples.
        if (!source.read_at(static_cast<int>(i), frame))
            continue;
        // The reader may reuse its buffer; each sample must own its pixels.
        result.samples.push_back(frame.clone());
        if (static_cast<int>(result.samples.size()) >= plan.limit)
            break;
    }
    return result;
}

std::optional<VideoAnalysis> analyze_video(const QString& path, Reporter& reporter,
                                           const CancelToken& cancel,
                                           const FrameSourceFactory& open) {
    if (path.isEmpty() || !file_exists(path))
        return std::nullopt;
    try {
        std::unique_ptr<FrameSource> source = open(path);
        if (!source || !source->is_opened()) {
            reporter.log(QStringLiteral("❌ 无法打开视频文件"));
            return std::nullopt;
        }
        return analyze_source(*source, cancel);
    } catch (const Cancelled&) {
        return std::nullopt;
    } catch (...) {
        reporter.log(QStringLiteral("❌ 分析失败: %1").arg(current_exception_text()));
        return std::nullopt;
    }
}

QString format_duration(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, also gives 00:00.
    if (!(seconds > 0.0) || !std::isfinite(seconds))
        return QStringLiteral("00:00");
    const auto hours = static_cast<long long>(seconds / 3600.0);
    // 3725.9 s leaves 125.9 s past the hour, so 2 minutes, and the whole reads 01:02:05.
    const auto minutes = static_cast<int>(std::fmod(seconds, 3600.0) / 60.0);
    const auto secs = static_cast<int>(std::fmod(seconds, 60.0));
    const auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QChar(u'0')); };
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(two(hours), two(minutes), two(secs));
    return QStringLiteral("%1:%2").arg(two(minutes), two(secs));
}

QString video_info_text(double fps, int frame_count, double duration) {
    return QStringLiteral("帧率: %1 FPS | 总帧数: %2 | 时长: %3")
        .arg(fps, 0, 'f', 2)
        .arg(frame_count)
        .arg(format_duration(duration));
}

}  // namespace corvanta
