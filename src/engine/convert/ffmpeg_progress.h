// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>

namespace corvanta {

// One block of ffmpeg's machine-readable progress ("-progress pipe:1"): key=value lines that
// end with "progress=continue", or "progress=end" for the last block.
struct FfmpegProgress {
    std::optional<qint64> out_time_us;  // how far into the output it has written
    bool finished = false;              // "progress=end"
    std::optional<qint64> frames;       // video frames written so far
};

// Reads ffmpeg's progress stream one line at a time. Returns a value when a line closes a block;
// the time is the last one the block gave ("N/A" early on gives none).
class FfmpegProgressReader {
public:
    std::optional<FfmpegProgress> feed(const QString& line);

private:
    std::optional<qint64> out_time_us_;
    std::optional<qint64> frames_;
};

// Share of `duration_us` done, 0 to 1; none when the duration is unknown.
std::optional<double> fraction_done(std::optional<qint64> out_time_us, qint64 duration_us);

// The status text while ffmpeg works, `elapsed_ms` into its run: "🎬 视频转换中... 59% 剩余
// 01:05", or the bare text when nothing can be said yet. The percentage is the bar's own (see
// transcode_progress), so text and bar never disagree; the time left follows TimeLeft's rule,
// shown only once the estimate means something.
QString transcode_status_text(std::optional<double> fraction, qint64 elapsed_ms);

// Maps the share done onto the tab's progress bar, which ffmpeg's route runs from 30 to 100.
double transcode_progress(double fraction);

}  // namespace corvanta
