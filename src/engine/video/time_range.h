// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>

namespace corvanta {

// A stretch of a film on its own clock (seconds from its start, as players show it). The
// stream rounds both ends to source frames: a range holds the output frames from the source
// frame nearest `start` up to, not including, the one nearest `end`, so ranges that meet give
// every frame once. No end: to the film's end, its last frame's own output frames included.
struct TimeRange {
    double start = 0.0;
    std::optional<double> end;
};

// "75", "75.5", "1:15.5" or "00:01:15.500"; none for anything else (negative, minutes or
// seconds of 60 and more after a colon).
std::optional<double> parse_time_point(const QString& text);

// START and END as the command line takes them; END may be "end". The reason in Chinese when
// they do not make a range.
struct ParsedRange {
    std::optional<TimeRange> range;
    QString error;
};
ParsedRange parse_time_range(const QString& start, const QString& end);

// "00:01:15.500", the form the parts' names and the messages use.
QString time_point_text(double seconds);

}  // namespace corvanta
