// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"
#include "engine/platform/temp_files.h"
#include "engine/video/time_range.h"

namespace corvanta {

struct VideoJobSettings;

// What a film part says of itself, in its file's tags: the film it was cut from (by name and
// size, which stay the same on every node of shared storage, where the path may not), every
// setting that shapes its frames, and the range it was asked for. Parts join only with parts
// of the same film made the same way.
struct PartRecord {
    QString source_name;
    qint64 source_size = 0;
    QString settings;  // the settings that shape the frames, as one canonical text
    TimeRange range;
};

// The tag the part's file carries, and its key in the container's tags (one every container
// here keeps).
inline constexpr const char* kPartTagKey = "comment";
QString part_record_text(const PartRecord& record);
std::optional<PartRecord> parse_part_record(const QString& text);
// The record a video job with a range writes.
PartRecord part_record_for(const VideoJobSettings& settings);

// One part as the join found it.
struct FoundPart {
    QString path;
    PartRecord record;
};

// Puts the parts in film order and checks that they are one film made one way, from its start
// to its end, each frame once: same source, same settings, no gap, no overlap. `fps` is the
// source's nominal rate, which the ends are compared at (a part's ends round to source frames);
// 0 compares the times themselves. The reason in Chinese, or an empty text.
QString order_parts(std::vector<FoundPart>& parts, const QString& source_name, qint64 source_size,
                    double fps);

struct JoinSettings {
    QStringList parts;
    QString source;  // the film the parts were made from: its sound, subtitles, chapters, tags
    QString output;
    Existing existing_output = Existing::Replace;
};

// Joins the parts by copying their packets, never decoding them, and adds the source's other
// streams once, as a run over the whole film would have; the output is written beside its
// target and put in place at the end. Reports its lines and its closing box ("成功" or "错误").
JobOutcome join_film_parts(const JoinSettings& settings, Reporter& reporter,
                           const CancelToken& cancel);

}  // namespace corvanta
