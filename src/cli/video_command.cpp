// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli.h"
#include "engine/convert/convert_job.h"
#include "engine/media/media_probe.h"
#include "engine/video/output_names.h"
#include "engine/video/video_job.h"

namespace corvanta::cli {

namespace {

// Turns the parsed options of the video command into a Command that can be run on one input after
// another. The options are read into a single VideoJobSettings, and a bad value found on the way
// leaves as a UsageError before a Command is built. Once the settings are complete, the callbacks
// that need them take their own copies. The run callback adds the paths and the existing-file rule
// of its input, then hands the job to process_video.
constexpr double kMaxFps = 1000.0;

// Values from a fixed set: anything else is refused with the set named.
template <typename T>
T choice(const QCommandLineParser& options, const QString& name,
         std::optional<T> (*from_name)(const QString&), const QStringList& names, T fallback) {
    // An absent option gives the fallback without from_name being asked, so the fallback is never
    // refused.
    if (!options.isSet(name))
        return fallback;
    if (const std::optional<T> value = from_name(options.value(name)))
        return *value;
    // This form of arg() fills all three places in one pass, so a typed value that itself contains
    // "%1" is shown as it stands.
    throw UsageError{QStringLiteral("--%1 只能是 %2: %3")
                         .arg(name, names.join(QStringLiteral("、")), options.value(name))};
}

// "60", "59.94" or "60000/1001" within (0, max]; none otherwise.
std::optional<double> rate_option(const QString& text, double max) {
    const std::optional<double> rate = parse_rate(text);
    // Only the upper bound is checked here: 1000 passes and 1000.5 does not. The lower bound rests
    // on parse_rate.
    if (!rate || *rate > max)
        return std::nullopt;
    return rate;
}

}  // namespace

Command video_command(const QCommandLineParser& options) {
    VideoJobSettings settings;
    const auto set = [&](const char* name) { return options.isSet(QString::fromLatin1(name)); };
    // The bools add up as integers: --fps with --slowmo makes 2 and is refused, while a sum of 0
    // is fine and leaves the default factor.
    if (set("factor") + set("fps") + set("slowmo") > 1)
        throw UsageError{QStringLiteral("--factor、--fps 和 --slowmo 只能选一个")};
    settings.interpolation_factor =
        int_option(options, QStringLiteral("factor"), 4, 2, 14, QStringLiteral("插帧倍数"));
    // The bounds given above span 2 to 14, so a number between the steps, such as 3 or 6, has to
    // be turned away here.
    if (!QList<int>{2, 4, 8, 14}.contains(settings.interpolation_factor))
        throw UsageError{
            QStringLiteral("插帧倍数只能是 2、4、8 或 14: %1").arg(settings.interpolation_factor)};
    if (set("fps")) {
        const std::optional<double> rate =
            rate_option(options.value(QStringLiteral("fps")), kMaxFps);
        if (!rate)
            throw UsageError{
                QStringLiteral("帧率应为 0 到 %1 之间的数或分数 (如 60 或 60000/1001): %2")
                    .arg(kMaxFps)
                    .arg(options.value(QStringLiteral("fps")))};
        settings.target_fps = *rate;
    }
    // Has to follow the check of the four factors: the slow-motion factor is stored in the same
    // field, and a value such as 3 is valid for it but not for --factor.
    if (set("slowmo")) {
        settings.interpolation_factor =
            int_option(options, QStringLiteral("slowmo"), 2, 2, 64, QStringLiteral("慢动作倍数"));
        settings.slow_motion = true;
    }
    settings.enhancement_level =
        int_option(options, QStringLiteral("level"), 2, 0, 3, QStringLiteral("增强等级"));
    if (set("method")) {
        settings.method = options.value(QStringLiteral("method"));
        if (settings.method != QStringLiteral("optical") &&
            settings.method != QStringLiteral("linear"))
            throw UsageError{
                QStringLiteral("插帧算法只能是 optical 或 linear: %1").arg(settings.method)};
    }
    if (set("codec"))
        settings.encoder.codec =
            choice<VideoCodec>(options, QStringLiteral("codec"), video_codec_from_name,
                               video_codec_names(), VideoCodec::H264);
    // Without --crf the quality keeps the default of the settings type, so the fallback of 0 below
    // never takes effect.
    if (set("crf"))
        settings.encoder.quality =
            int_option(options, QStringLiteral("crf"), 0, 0, 63, QStringLiteral("--crf "));
    settings.encoder.preset = options.value(QStringLiteral("preset"));
    if (set("salvage"))
        settings.partial = PartialInput::Keep;
    settings.audio = choice<AudioMode>(options, QStringLiteral("audio"), audio_mode_from_name,
                                       audio_mode_names(), AudioMode::Copy);
    // Comes after codec, quality and preset are stored, because the check gets the encoder
    // settings as a whole.
    if (const QString error = check_encoder_settings(settings.encoder); !error.isEmpty())
        throw UsageError{error};
    if (set("range")) {
        if (settings.slow_motion)
            throw UsageError{QStringLiteral("--range 不能与 --slowmo 同用")};
        // main() hands START and END over as one value, a blank between them.
        const QStringList ends = options.value(QStringLiteral("range")).split(u' ');
        // value() gives an empty string for a missing index, so a text without a blank reaches the
        // parser with an empty end instead of reading past the list.
        const ParsedRange parsed = parse_time_range(ends.value(0), ends.value(1));
        if (!parsed.range)
            throw UsageError{parsed.error};
        settings.range = parsed.range;
    }

    Command command;
    command.extensions = video_extensions();
    command.is_output = is_video_output_stem;
    // The suffix and the captures below freeze the settings as they are now; an option read after
    // this point would not reach them.
    command.suffix = video_output_suffix(settings);
    command.extension = [settings](const QString&) {
        return video_output_extension(settings.encoder);
    };
    command.field = [settings](const QString& input, const QString& field) {
        return video_name_field(settings, input, field);
    };
    // The capture is by value because the callback outlives this function's local settings. Each
    // call then fills in a fresh copy, so the paths of one input never carry over to the next.
    command.run = [settings](const QString& input, const QString& output, bool single,
                             Existing existing, Reporter& reporter, const CancelToken& cancel) {
        VideoJobSettings one = settings;
        one.existing_output = existing;
        one.input_path = input;
        one.output_path = output;
        // Only a named output may be a folder that receives a picture sequence; a batch's
        // outputs are files, and a folder in the way of one is refused.
        one.folder_is_sequence = single;
        return process_video(one, reporter, cancel);
    };
    return command;
}

}  // namespace corvanta::cli
