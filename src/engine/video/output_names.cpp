// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/output_names.h"

#include <QRegularExpression>

#include "engine/media/media_probe.h"

namespace corvanta {

// A target rate takes precedence: when it is above zero, neither slow motion nor the factor shows
// in the suffix.
QString video_output_suffix(const VideoJobSettings& settings) {
    if (settings.target_fps > 0.0)
        return QStringLiteral("_%1fps").arg(rate_text(settings.target_fps));
    return (settings.slow_motion ? QStringLiteral("_slowmo%1") : QStringLiteral("_x%1"))
        .arg(settings.interpolation_factor);
}

bool is_video_output_stem(const QString& stem) {
    // The pattern has to keep covering each form video_output_suffix builds; the end anchor means
    // "clip_x2" matches but "clip_x2_final" does not.
    static const QRegularExpression made(
        QStringLiteral("_(x\\d+|\\d+(\\.\\d+)?fps|slowmo\\d+|enhanced)$"));
    return made.match(stem).hasMatch();
}

QString video_output_extension(const EncoderSettings& encoder) {
    return encoder.codec == VideoCodec::ProRes ? QStringLiteral(".mov")
           : encoder.codec == VideoCodec::FFV1 ? QStringLiteral(".mkv")
                                               : QStringLiteral(".mp4");
}

QString rate_text(double fps) {
    QString text = QString::number(fps, 'f', 3);
    // Three fixed decimals guarantee a point, which stops this loop before it reaches whole-number
    // zeros: "60.000" becomes "60." and then "60", not "6".
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString video_name_field(const VideoJobSettings& settings, const QString& input,
                         const QString& field) {
    const bool by_rate = settings.target_fps > 0.0;
    if (field == QStringLiteral("factor"))
        return by_rate ? QString() : QString::number(settings.interpolation_factor);
    // Any field other than "factor" is answered as a rate, and a target rate spares probing the
    // input.
    if (by_rate)
        return rate_text(settings.target_fps);
    const CancelToken never;
    const auto rates = probe_frame_rates(input, never, std::chrono::seconds(30));
    if (!rates)
        return {};
    // Slow motion keeps the source's rate and stretches time instead: 24 at factor 4 gives "24",
    // otherwise "96".
    return rate_text(rates->nominal * (settings.slow_motion ? 1 : settings.interpolation_factor));
}

}  // namespace corvanta
