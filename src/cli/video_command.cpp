#include <QTextStream>

#include "cli/cli.h"
#include "engine/video/video_job.h"

namespace corvanta::cli {

namespace {

// Reads "--name value" options into the settings; returns an error text or nothing.
QString parse_video_options(const QStringList& args, VideoJobSettings& settings) {
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!arg.startsWith(QStringLiteral("--"))) {
            positional << arg;
            continue;
        }
        if (i + 1 >= args.size())
            return QStringLiteral("缺少参数值: %1").arg(arg);
        const QString value = args[++i];
        bool ok = false;
        if (arg == QStringLiteral("--factor")) {
            settings.interpolation_factor = value.toInt(&ok);
            if (!ok || !QList<int>{2, 4, 8, 14}.contains(settings.interpolation_factor)) {
                return QStringLiteral("插帧倍数只能是 2、4、8 或 14: %1").arg(value);
            }
        } else if (arg == QStringLiteral("--level")) {
            settings.enhancement_level = value.toInt(&ok);
            if (!ok || settings.enhancement_level < 0 || settings.enhancement_level > 3) {
                return QStringLiteral("增强等级只能是 0 到 3: %1").arg(value);
            }
        } else if (arg == QStringLiteral("--method")) {
            if (value != QStringLiteral("optical") && value != QStringLiteral("linear")) {
                return QStringLiteral("插帧算法只能是 optical 或 linear: %1").arg(value);
            }
            settings.method = value;
        } else {
            return QStringLiteral("未知选项: %1").arg(arg);
        }
    }
    if (positional.size() != 2)
        return QStringLiteral("需要输入和输出两个路径");
    settings.input_path = positional[0];
    settings.output_path = positional[1];
    return {};
}

}  // namespace

int run_video_command(const QStringList& args, Reporter& reporter) {
    VideoJobSettings settings;
    settings.folder_is_sequence = true;
    const QString error = parse_video_options(args, settings);
    if (!error.isEmpty()) {
        QTextStream(stderr) << error << "\n"
                            << "用法: corvanta-cli video INPUT OUTPUT [--factor 2|4|8|14] "
                               "[--level 0-3] [--method optical|linear]\n"
                            << "OUTPUT 为文件夹或 frames/%06d.png 这样的模式时输出 PNG 图片序列\n";
        return kExitUsage;
    }
    const JobOutcome outcome = process_video(settings, reporter, interrupt_token());
    if (outcome.is_stopped())
        reporter.log(QStringLiteral("⚠️ 处理已停止"));
    return exit_code_for(outcome);
}

}  // namespace corvanta::cli
