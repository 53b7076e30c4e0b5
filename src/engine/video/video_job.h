#pragma once

#include <QString>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"

namespace corvanta {

// Everything the video job needs, read once on the UI thread when it starts.
struct VideoJobSettings {
    QString input_path;
    QString output_path;
    int interpolation_factor = 4;             // 2, 4, 8 or 14
    int enhancement_level = 2;                // 0 skips the enhancement; 1-3 are the same
    QString method = QStringLiteral("optical");  // "optical" or "linear"
};

// The whole video job: reports its log lines, statuses and its closing box ("成功" or "错误")
// through `reporter`, and returns how it ended. It never posts the end effect on the buttons:
// that belongs to whoever started it.
JobOutcome process_video(const VideoJobSettings& settings, Reporter& reporter,
                         const CancelToken& cancel);

}  // namespace corvanta
