// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/convert/ffmpeg_progress.h"

#include <algorithm>
#include <cmath>

#include "engine/core/reporter.h"
#include "engine/core/time_left.h"

namespace corvanta {

// Turns ffmpeg's progress lines into the percentage and text shown during a video conversion. The
// reader gathers values line by line and hands out a block when the "progress" line arrives. The
// block's time goes through fraction_done to become a share, which transcode_progress maps onto
// the bar and transcode_status_text puts into words.
std::optional<FfmpegProgress> FfmpegProgressReader::feed(const QString& line) {
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0)
        return std::nullopt;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    // ffmpeg 5 prints out_time_ms in microseconds too (an old naming slip it keeps for
    // compatibility), so either key reads the same way; out_time_us wins where both appear.
    if (key == QLatin1String("out_time_us") || key == QLatin1String("out_time_ms")) {
        bool ok = false;
        const qint64 us = value.toLongLong(&ok);
        if (ok && us >= 0) {
            out_time_us_ = us;
        } else if (key == QLatin1String("out_time_us")) {
            out_time_us_.reset();
        }
        return std::nullopt;
    }
    if (key == QLatin1String("frame")) {
        bool ok = false;
        const qint64 frames = value.toLongLong(&ok);
        frames_ = ok ? std::optional<qint64>(frames) : std::nullopt;
        return std::nullopt;
    }
    if (key != QLatin1String("progress"))
        return std::nullopt;
    FfmpegProgress block{out_time_us_, value == QLatin1String("end"), frames_};
    // Cleared so that a block without a time reports none instead of repeating the previous
    // block's.
    out_time_us_.reset();
    return block;
}

std::optional<double> fraction_done(std::optional<qint64> out_time_us, qint64 duration_us) {
    // A zero or negative duration counts as unknown, which also keeps the division below valid.
    if (!out_time_us || duration_us <= 0)
        return std::nullopt;
    // The written time can run past the given duration; 61 s of 60 s still gives 1.
    return std::clamp(static_cast<double>(*out_time_us) / static_cast<double>(duration_us), 0.0,
                      1.0);
}

QString transcode_status_text(std::optional<double> fraction, qint64 elapsed_ms) {
    QString text = QStringLiteral("🎬 视频转换中...");
    if (!fraction)
        return text;
    text += QStringLiteral(" %1%").arg(percent_shown(transcode_progress(*fraction)));
    return text + TimeLeft::suffix_at(*fraction, elapsed_ms);
}

double transcode_progress(double fraction) {
    // A share of 0.25 gives 30 + 17.5 = 47.5.
    return 30.0 + std::clamp(fraction, 0.0, 1.0) * 70.0;
}

}  // namespace corvanta
