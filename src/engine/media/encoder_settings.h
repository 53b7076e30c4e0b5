// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace corvanta {

// The encoders a user can choose for the video job's output.
enum class VideoCodec { H264, H265, AV1, ProRes, FFV1 };

// What happens to the source's sound streams: copied packet by packet wherever the container
// takes them, always re-encoded as AAC, or left out (with the subtitles, which follow the sound).
enum class AudioMode { Copy, Aac, None };

// The user's choice of encoder; every field left empty takes the default for the source.
struct EncoderSettings {
    // None: H.264, or H.265 Main 10 for a source deeper than 8 bits.
    std::optional<VideoCodec> codec;
    // The codec's own quality scale (CRF for H.264, H.265 and AV1); none: the codec's default.
    std::optional<int> quality;
    // The codec's speed preset (ProRes: its profile); empty: the codec's default.
    QString preset;
};

// The names the command line and the window use: "h264", "h265", "av1", "prores", "ffv1".
QStringList video_codec_names();
QString video_codec_name(VideoCodec codec);
std::optional<VideoCodec> video_codec_from_name(const QString& name);
// A short label for the window ("H.264", "H.265", …).
QString video_codec_label(VideoCodec codec);

// The codec's quality scale, lower is better for every codec here; none for the codecs whose
// quality is fixed (ProRes by its profile, FFV1 lossless).
struct QualityScale {
    int lowest = 0;
    int highest = 0;
    int default_value = 0;
};
std::optional<QualityScale> quality_scale(VideoCodec codec);

// The presets the codec takes, fastest last where there is an order; empty when it has none.
QStringList preset_names(VideoCodec codec);
QString default_preset(VideoCodec codec);

QStringList audio_mode_names();  // "copy", "aac", "none"
std::optional<AudioMode> audio_mode_from_name(const QString& name);

// The codec the job writes for a source of `source_bits` per sample.
VideoCodec effective_codec(const EncoderSettings& settings, int source_bits);

// Checks a choice before anything runs: a quality outside the codec's scale, a quality or a
// preset for a codec that has none. Returns the reason in Chinese, or an empty text.
QString check_encoder_settings(const EncoderSettings& settings);

}  // namespace corvanta
