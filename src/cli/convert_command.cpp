#include <QTextStream>

#include "cli/batch.h"
#include "cli/cli.h"
#include "engine/convert/convert_job.h"
#include "engine/core/failure.h"
#include "engine/core/paths.h"

namespace corvanta::cli {

namespace {
int usage_error(const QString& text) {
    QTextStream(stderr)
        << text << "\n"
        << "用法: corvanta-cli convert INPUT OUTPUT [--quality low|medium|high]\n"
        << "      corvanta-cli convert INPUT... [--to EXT] [--out-dir DIR] "
           "[--overwrite] [--jobs N] [--verbose] [--quality low|medium|high]\n"
        << "--to: 视频和图片各可给一次 (如 --to mkv --to png), 未给的保持原扩展名\n";
    return kExitUsage;
}

// The same steps as the window's start: the checks, the output's folder, the conversion.
JobOutcome convert_one(const QString& input, const QString& output, const QString& quality,
                       Reporter& reporter, const CancelToken& cancel,
                       Existing existing = Existing::Replace) {
    if (const auto error = convert_start_error(input, output))
        return JobOutcome::failed(*error);
    try {
        make_output_folder(output);
    } catch (const Failure& e) {
        return JobOutcome::failed(e.text());
    }
    ConvertJobSettings settings = make_convert_settings(input, output, quality);
    settings.existing_output = existing;
    return convert_file(settings, reporter, cancel);
}
}  // namespace

int run_convert_command(const QStringList& arguments, Reporter& reporter) {
    QStringList args = arguments;
    BatchOptions batch;
    if (const QString error = take_batch_options(args, batch); !error.isEmpty())
        return usage_error(error);
    QStringList paths;
    QString quality = QStringLiteral("medium");
    // --to, given once for videos and once for pictures: each kind's output extension, with its
    // dot; a kind without one keeps each input's own.
    QString video_target;
    QString picture_target;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--quality")) {
            if (i + 1 >= args.size())
                return usage_error(QStringLiteral("--quality 缺少取值"));
            quality = args[++i];
            if (quality != QLatin1String("low") && quality != QLatin1String("medium") &&
                quality != QLatin1String("high")) {
                return usage_error(QStringLiteral("无效的质量等级: ") + quality);
            }
        } else if (args[i] == QLatin1String("--to")) {
            if (i + 1 >= args.size())
                return usage_error(QStringLiteral("--to 缺少取值"));
            QString target = args[++i].toLower();
            if (!target.startsWith(u'.'))
                target.prepend(u'.');
            if (video_extensions().contains(target)) {
                video_target = target;
            } else if (picture_extensions().contains(target) || target == QLatin1String(".tif")) {
                picture_target = target;
            } else {
                return usage_error(QStringLiteral("不支持的目标格式: ") + args[i]);
            }
        } else if (args[i].startsWith(QLatin1String("--"))) {
            return usage_error(QStringLiteral("未知选项: ") + args[i]);
        } else {
            paths << args[i];
        }
    }
    if (paths.isEmpty())
        return usage_error(QStringLiteral("需要输入路径"));

    if (is_batch(paths, batch)) {
        BatchCommand command;
        command.extensions = video_extensions() + picture_extensions();
        command.suffix = QStringLiteral("_converted");
        command.output_extension = [video_target, picture_target](const QString& input) {
            return video_extensions().contains(extension_of(input).toLower()) ? video_target
                                                                              : picture_target;
        };
        const Existing existing = batch.overwrite ? Existing::Replace : Existing::Keep;
        command.run = [quality, existing](const QString& input, const QString& output, Reporter& r,
                                          const CancelToken& cancel) {
            return convert_one(input, output, quality, r, cancel, existing);
        };
        return run_batch(paths, batch, command);
    }
    if (!video_target.isEmpty() || !picture_target.isEmpty())
        return usage_error(
            QStringLiteral("--to 只用于批量转换; 单个文件的格式由 OUTPUT 的扩展名决定"));

    const JobOutcome outcome =
        convert_one(paths[0], paths[1], quality, reporter, interrupt_token());
    if (outcome.is_failed())
        QTextStream(stderr) << "转换失败: " << outcome.error << "\n";
    if (outcome.is_stopped())
        QTextStream(stderr) << "转换已停止\n";
    return exit_code_for(outcome);
}

}  // namespace corvanta::cli
