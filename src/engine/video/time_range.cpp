// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/time_range.h"

#include <cmath>

#include <QStringList>

namespace corvanta {

// Turns typed time points into seconds and back into text. Both ends of a range go through the
// same parser, and the result carries either a range or a message to show, not both.
std::optional<double> parse_time_point(const QString& text) {
    const QStringList fields = text.trimmed().split(u':');
    if (fields.size() > 3 || fields.contains(QString()))
        return std::nullopt;
    double seconds = 0.0;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        bool ok = false;
        const bool last = i + 1 == fields.size();
        // Only the seconds take a fraction; hours and minutes are whole numbers.
        const double value = last ? fields[i].toDouble(&ok) : fields[i].toUInt(&ok);
        if (!ok || !std::isfinite(value) || value < 0.0 || fields[i].startsWith(u'+'))
            return std::nullopt;
        // The first field has no upper limit, so "90:00" is accepted as 5400 seconds.
        if (i > 0 && value >= 60.0)
            return std::nullopt;
        // Each further field shifts the sum up by sixty: "1:15.5" gives 1, then 1 × 60 + 15.5 =
        // 75.5.
        seconds = seconds * 60.0 + value;
    }
    return seconds;
}

ParsedRange parse_time_range(const QString& start, const QString& end) {
    const std::optional<double> from = parse_time_point(start);
    if (!from)
        return {std::nullopt,
                QStringLiteral("时间应为秒数或 时:分:秒.毫秒 (如 75.5 或 00:01:15.500): %1")
                    .arg(start)};
    // Tested before parsing, because parse_time_point would reject the word.
    if (end.trimmed().compare(QLatin1String("end"), Qt::CaseInsensitive) == 0)
        return {TimeRange{*from, std::nullopt}, {}};
    const std::optional<double> to = parse_time_point(end);
    if (!to)
        return {std::nullopt, QStringLiteral("时间应为秒数、时:分:秒.毫秒或 end: %1").arg(end)};
    if (*to <= *from)
        return {std::nullopt, QStringLiteral("时间范围的结束应晚于开始: %1 %2").arg(start, end)};
    return {TimeRange{*from, *to}, {}};
}

QString time_point_text(double seconds) {
    // Rounding to whole milliseconds before splitting lets the carry reach every field: 59.9996
    // becomes 60000 ms and prints 00:01:00.000. Negative input prints as zero.
    const auto ms = static_cast<qint64>(std::llround(std::max(0.0, seconds) * 1000.0));
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3'600'000, 2, 10, QChar(u'0'))
        .arg(ms / 60'000 % 60, 2, 10, QChar(u'0'))
        .arg(ms / 1000 % 60, 2, 10, QChar(u'0'))
        .arg(ms % 1000, 3, 10, QChar(u'0'));
}

}  // namespace corvanta
