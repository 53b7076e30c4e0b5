// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "engine/core/reporter.h"
#include "engine/media/media_probe.h"

namespace corvanta {

// After a merge: logs a "⚠️" line with both durations when the result's audio and video differ
// by more than one source frame period.
void check_merged_sync(const QString& output_path, double source_fps, Reporter& reporter);

QString sync_mismatch_line(const StreamDurations& durations);

}  // namespace corvanta
