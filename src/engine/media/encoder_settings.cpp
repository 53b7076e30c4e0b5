// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/encoder_settings.h"

namespace corvanta {

namespace {

// Turns encoder choices into names, quality ranges, presets and defaults, and checks a user's
// settings against them. A constant table ties each codec to its name, which is listed and parsed,
// and to its label, which goes into messages; the scales and presets come from switches over the
// same enum. The settings check reads those switches, so a changed range or preset list is
// enforced without touching it. Resolving the codec is separate: it validates nothing, and the
// check knows nothing of the source's depth.
struct CodecName {
    VideoCodec codec;
    const char* name;
    const char* label;
};

constexpr CodecName kCodecs[] = {
    {VideoCodec::H264, "h264", "H.264"},     {VideoCodec::H265, "h265", "H.265"},
    {VideoCodec::AV1, "av1", "AV1"},         {VideoCodec::ProRes, "prores", "ProRes 422 HQ"},
    {VideoCodec::FFV1, "ffv1", "FFV1 无损"},
};

const CodecName& entry(VideoCodec codec) {
    for (const CodecName& c : kCodecs)
        if (c.codec == codec)
            return c;
    // A codec added to the enum but not to the table would land here and go by H.264's name and
    // label without an error.
    return kCodecs[0];
}

QStringList x26x_presets() {
    return {QStringLiteral("ultrafast"), QStringLiteral("superfast"), QStringLiteral("veryfast"),
            QStringLiteral("faster"),    QStringLiteral("fast"),      QStringLiteral("medium"),
            QStringLiteral("slow"),      QStringLiteral("slower"),    QStringLiteral("veryslow")};
}

}  // namespace

QStringList video_codec_names() {
    QStringList names;
    for (const CodecName& c : kCodecs)
        names << QString::fromLatin1(c.name);
    return names;
}

QString video_codec_name(VideoCodec codec) {
    return QString::fromLatin1(entry(codec).name);
}

QString video_codec_label(VideoCodec codec) {
    // The labels need UTF-8, as FFV1's holds Chinese characters; the names are plain ASCII, for
    // which Latin-1 is enough.
    return QString::fromUtf8(entry(codec).label);
}

std::optional<VideoCodec> video_codec_from_name(const QString& name) {
    // The whole name must match, in upper or lower case: "AV1" is found, but the label "H.264" is
    // not, since the name has no dot.
    for (const CodecName& c : kCodecs)
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return c.codec;
    return std::nullopt;
}

std::optional<QualityScale> quality_scale(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::H264:
            return QualityScale{0, 51, 23};
        case VideoCodec::H265:
            return QualityScale{0, 51, 28};
        case VideoCodec::AV1:
            return QualityScale{1, 63, 35};
        case VideoCodec::ProRes:
        case VideoCodec::FFV1:
            return std::nullopt;
    }
    return std::nullopt;
}

QStringList preset_names(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::H264:
        case VideoCodec::H265:
            return x26x_presets();
        case VideoCodec::AV1: {
            // SVT-AV1's presets are numbers, slowest first.
            QStringList names;
            // Both ends are included, so the list runs from "0" to "13" and holds the default "8".
            for (int p = 0; p <= 13; ++p)
                names << QString::number(p);
            return names;
        }
        case VideoCodec::ProRes:
            return {QStringLiteral("proxy"), QStringLiteral("lt"), QStringLiteral("standard"),
                    QStringLiteral("hq")};
        case VideoCodec::FFV1:
            return {};
    }
    return {};
}

QString default_preset(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::H264:
        case VideoCodec::H265:
            return QStringLiteral("medium");
        case VideoCodec::AV1:
            return QStringLiteral("8");
        case VideoCodec::ProRes:
            return QStringLiteral("hq");
        case VideoCodec::FFV1:
            return {};
    }
    return {};
}

QStringList audio_mode_names() {
    return {QStringLiteral("copy"), QStringLiteral("aac"), QStringLiteral("none")};
}

std::optional<AudioMode> audio_mode_from_name(const QString& name) {
    if (name.compare(QLatin1String("copy"), Qt::CaseInsensitive) == 0)
        return AudioMode::Copy;
    if (name.compare(QLatin1String("aac"), Qt::CaseInsensitive) == 0)
        return AudioMode::Aac;
    if (name.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return AudioMode::None;
    return std::nullopt;
}

VideoCodec effective_codec(const EncoderSettings& settings, int source_bits) {
    // An explicit codec wins whatever the depth; otherwise 8 bits give H.264 and 10 bits H.265.
    if (settings.codec)
        return *settings.codec;
    return source_bits > 8 ? VideoCodec::H265 : VideoCodec::H264;
}

QString check_encoder_settings(const EncoderSettings& settings) {
    // Without a codec the choice is made per source; the quality and preset then have to fit
    // both defaults, H.264 and H.265, which share their scales and presets.
    const VideoCodec codec = settings.codec.value_or(VideoCodec::H264);
    const QString name = video_codec_label(codec);
    if (settings.quality) {
        const std::optional<QualityScale> scale = quality_scale(codec);
        // A number given for ProRes or FFV1 is refused rather than silently ignored.
        if (!scale)
            return QStringLiteral("%1 没有质量数值可选").arg(name);
        // Both ends belong to the scale: for AV1, 1 and 63 pass while 0 and 64 are refused.
        if (*settings.quality < scale->lowest || *settings.quality > scale->highest)
            return QStringLiteral("%1 的质量应在 %2 到 %3 之间: %4")
                .arg(name)
                .arg(scale->lowest)
                .arg(scale->highest)
                .arg(*settings.quality);
    }
    if (!settings.preset.isEmpty()) {
        const QStringList presets = preset_names(codec);
        if (presets.isEmpty())
            return QStringLiteral("%1 没有预设可选").arg(name);
        // Presets are compared with case, unlike the codec names: "medium" passes, "Medium" is
        // refused. AV1's numbers are compared as text, so "08" is refused as well.
        if (!presets.contains(settings.preset))
            return QStringLiteral("%1 的预设只能是 %2: %3")
                .arg(name, presets.join(QStringLiteral("、")), settings.preset);
    }
    return {};
}

}  // namespace corvanta
