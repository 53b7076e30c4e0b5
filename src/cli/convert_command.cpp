// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli.h"
#include "engine/convert/convert_job.h"
#include "engine/platform/paths.h"

namespace corvanta::cli {

// Turns the convert options into a Command whose lambdas carry the checked values, so that the
// runner can call them later for each input. Options that cannot be used throw UsageError here,
// before a file is touched. `extension` picks a batch output's ending from the kind of input, and
// `run` takes one file through the start check, the output's folder, the settings and the
// conversion. A start check that fails comes back as a failed outcome, not as an exception.
Command convert_command(const QCommandLineParser& options) {
    const QString quality = options.isSet(QStringLiteral("quality"))
                                ? options.value(QStringLiteral("quality"))
                                : QStringLiteral("medium");
    // The parser knows only that the option takes a value, so the choices are enforced here. Case
    // counts: "High" is refused, while --to is lowered first.
    if (!QStringList{QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high")}
             .contains(quality))
        throw UsageError{QStringLiteral("无效的质量等级: %1").arg(quality)};
    // --to, given once for videos and once for pictures: each kind's output extension, with its
    // dot; a kind without one keeps each input's own.
    QString video_target;
    QString picture_target;
    // The extension lists decide the kind, not the order given: "MKV" becomes ".mkv" and goes to
    // the videos' target. Of two values for the same kind the last one wins.
    for (const QString& value : options.values(QStringLiteral("to"))) {
        QString target = value.toLower();
        if (!target.startsWith(u'.'))
            target.prepend(u'.');
        if (video_extensions().contains(target))
            video_target = target;
        else if (picture_output_extensions().contains(target))
            picture_target = target;
        else
            throw UsageError{QStringLiteral("不支持的目标格式: %1").arg(value)};
    }
    if (options.isSet(QStringLiteral("to")) && is_single_form(options))
        throw UsageError{
            QStringLiteral("--to 只用于批量转换; 单个文件的格式由 OUTPUT 的扩展名决定")};

    Command command;
    command.extensions = video_extensions() + picture_extensions();
    command.is_output = [](const QString& stem) { return stem.endsWith(u"_converted"); };
    command.suffix = QStringLiteral("_converted");
    command.extension = [video_target, picture_target](const QString& input) {
        const QString own = extension_of(input);
        // The lower-cased copy serves only the lookup; without a target the input's own extension
        // goes back as extension_of gave it. Whatever is not a video extension takes the pictures'
        // target.
        const QString target =
            video_extensions().contains(own.toLower()) ? video_target : picture_target;
        return target.isEmpty() ? own : target;
    };
    command.field = [](const QString&, const QString&) { return QString(); };
    // The same steps as the window's start: the checks, the output's folder, the conversion.
    command.run = [quality](const QString& input, const QString& output, bool, Existing existing,
                            Reporter& reporter, const CancelToken& cancel) {
        // Checked ahead of make_output_folder, so a refused conversion does not get as far as that
        // folder.
        if (const auto error = convert_start_error(input, output))
            return JobOutcome::failed(*error);
        make_output_folder(output);
        ConvertJobSettings settings = make_convert_settings(input, output, quality);
        settings.existing_output = existing;
        return convert_file(settings, reporter, cancel);
    };
    return command;
}

}  // namespace corvanta::cli
