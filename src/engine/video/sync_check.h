#pragma once

#include <chrono>

#include <QString>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"
#include "engine/media/media_probe.h"

namespace corvanta {

// The job writes every frame at one constant rate, so a source whose frames came at varying
// intervals plays back on a different clock than its audio. Logs a "⚠️" line when ffprobe
// sees the nominal and average rates differ; says nothing when they agree or cannot be told.
void warn_if_variable_rate(const QString& input_path, Reporter& reporter, const CancelToken& cancel,
                           std::chrono::milliseconds timeout);

// After a merge: logs a "⚠️" line with both durations when the result's audio and video differ
// by more than one source frame period.
void check_merged_sync(const QString& output_path, double source_fps, Reporter& reporter,
                       const CancelToken& cancel, std::chrono::milliseconds timeout);

QString variable_rate_line(const FrameRates& rates);
QString sync_mismatch_line(const StreamDurations& durations);

}  // namespace corvanta
