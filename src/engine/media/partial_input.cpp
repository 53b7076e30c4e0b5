// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/partial_input.h"

#include "engine/core/failure.h"

namespace corvanta {

namespace {

bool short_by_time(const ReadTally& t) {
    if (t.seconds_declared <= 0.0 || t.seconds_read <= 0.0)
        return false;
    // A frame and a half of slack: the last frame's length and the container's rounding.
    const double frame = 1.0 / (t.fps > 0.0 ? t.fps : 30.0);
    return t.seconds_read + 1.5 * frame < t.seconds_declared;
}

bool short_by_count(const ReadTally& t) {
    return t.frames_declared > 0 && t.frames_read + 1 < t.frames_declared;
}

// The shortfall's parts, each with its cause in parentheses when `causes`.
QStringList shortfall_parts(const ReadTally& t, bool causes) {
    QStringList parts;
    // The time decides where there is one (a file with dropped-frame slots counts the slots as
    // frames); the count, where the container gives it, is what the user can check.
    const bool has_time = t.seconds_declared > 0.0 && t.seconds_read > 0.0;
    const bool is_short = has_time ? short_by_time(t) : short_by_count(t);
    // Damaged when the missing pictures are the ones the decoder refused; cut short when the
    // file ended before them (the packet a cut went through is refused as well).
    const bool damaged = t.damaged_video > 0 && t.frames_declared > 0 &&
                         t.frames_read + t.damaged_video + 1 >= t.frames_declared;
    const QString why = !causes   ? QString()
                        : damaged ? QStringLiteral(" (视频数据损坏)")
                                  : QStringLiteral(" (文件不完整)");
    if (is_short && t.frames_declared > 0) {
        parts << QStringLiteral("只读到 %1/%2 帧%3")
                     .arg(t.frames_read)
                     .arg(t.frames_declared)
                     .arg(why);
    } else if (is_short) {
        parts << QStringLiteral("只读到 %1/%2 秒%3")
                     .arg(t.seconds_read, 0, 'f', 2)
                     .arg(t.seconds_declared, 0, 'f', 2)
                     .arg(why);
    } else if (t.damaged_video > 0) {
        parts << QStringLiteral("视频有 %1 处数据损坏").arg(t.damaged_video);
    }
    for (const QString& stream : t.damaged_streams)
        parts << stream;
    return parts;
}

}  // namespace

QString shortfall_text(const ReadTally& tally) {
    return shortfall_parts(tally, true).join(QStringLiteral("; "));
}

QString salvage_question(const ReadTally& tally) {
    return shortfall_parts(tally, false).join(QStringLiteral("; ")) +
           QStringLiteral("，是否保存可读部分?");
}

QString settle_shortfall(const ReadTally& tally, PartialInput policy, Reporter& reporter) {
    const QString shortfall = shortfall_text(tally);
    if (shortfall.isEmpty())
        return {};
    const bool keep = policy == PartialInput::Keep ||
                      (policy == PartialInput::Ask && reporter.ask(salvage_question(tally)));
    if (!keep)
        throw Failure(shortfall);
    return shortfall;
}

}  // namespace corvanta
