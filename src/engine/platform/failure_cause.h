// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace corvanta {

// What went wrong, in Chinese, from a media library's own failure text: FFmpeg's and ffprobe's
// error lines, OpenCV's exception messages, the system's error strings inside them. The raw
// line is English and means little to our users, so it never reaches a box or the log as it
// is; it stays available for --verbose. The most telling cause wins when several lines are
// given; text that matches nothing known gives an empty string, for the caller's own words.
QString media_failure_cause(const QString& raw);

// Whether the cause is the output's side failing to take the data (disk full, read-only,
// quota, device error): trying another way of writing the same file would only fail again.
bool is_write_failure(const QString& raw);

// The system's own words for an error number (errno), as it gives them in the user's locale.
QString system_text(int error);

}  // namespace corvanta
