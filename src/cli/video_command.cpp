#include <optional>

#include <QTextStream>

#include "cli/batch.h"
#include "cli/cli.h"
#include "engine/convert/convert_job.h"
#include "engine/video/video_job.h"

namespace corvanta::cli {

namespace {

const char* const kVideoUsage =
    "用法: corvanta-cli video INPUT OUTPUT [选项]\n"
    "      corvanta-cli video INPUT... [--out-dir DIR] [--overwrite] [--jobs N] [--verbose] "
    "[选项]\n"
    "选项: [--factor 2|4|8|14 | --fps RATE | --slowmo K] [--level 0-3] "
    "[--method optical|linear]\n"
    "--fps 60 或 --fps 60000/1001: 任意目标帧率, 每帧按其准确时间插出, 保留音频\n"
    "--slowmo K: 保持原帧率, 视频变长 K 倍 (2-64), 不保留音频\n"
    "OUTPUT 为文件夹或 frames/%06d.png 这样的模式时输出 PNG 图片序列\n";

constexpr double kMaxFps = 1000.0;
constexpr int kMaxSlowMotion = 64;

// "60", "59.94" or "60000/1001"; nothing when it is not a rate we can make.
std::optional<double> parse_rate(const QString& text) {
    const QStringList parts = text.split(u'/');
    bool ok = false;
    double rate = parts[0].toDouble(&ok);
    if (!ok || parts.size() > 2)
        return std::nullopt;
    if (parts.size() == 2) {
        const double den = parts[1].toDouble(&ok);
        if (!ok || !(den > 0.0))
            return std::nullopt;
        rate /= den;
    }
    if (!(rate > 0.0) || rate > kMaxFps)
        return std::nullopt;
    return rate;
}

// Reads "--name value" options into the settings and the paths; returns an error text or
// nothing.
QString parse_video_options(const QStringList& args, VideoJobSettings& settings,
                            QStringList& paths) {
    int timings = 0;  // --factor, --fps and --slowmo each say how the frames are timed
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!arg.startsWith(QStringLiteral("--"))) {
            paths << arg;
            continue;
        }
        if (i + 1 >= args.size())
            return QStringLiteral("缺少参数值: %1").arg(arg);
        const QString value = args[++i];
        bool ok = false;
        if (arg == QStringLiteral("--factor")) {
            ++timings;
            settings.interpolation_factor = value.toInt(&ok);
            if (!ok || !QList<int>{2, 4, 8, 14}.contains(settings.interpolation_factor)) {
                return QStringLiteral("插帧倍数只能是 2、4、8 或 14: %1").arg(value);
            }
        } else if (arg == QStringLiteral("--fps")) {
            const std::optional<double> rate = parse_rate(value);
            if (!rate)
                return QStringLiteral("帧率应为 0 到 %1 之间的数或分数 (如 60 或 60000/1001): %2")
                    .arg(kMaxFps)
                    .arg(value);
            settings.target_fps = *rate;
            ++timings;
        } else if (arg == QStringLiteral("--slowmo")) {
            settings.interpolation_factor = value.toInt(&ok);
            if (!ok || settings.interpolation_factor < 2 ||
                settings.interpolation_factor > kMaxSlowMotion)
                return QStringLiteral("慢动作倍数应为 2 到 %1 之间的整数: %2")
                    .arg(kMaxSlowMotion)
                    .arg(value);
            settings.slow_motion = true;
            ++timings;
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
    if (timings > 1)
        return QStringLiteral("--factor、--fps 和 --slowmo 只能选一个");
    if (paths.isEmpty())
        return QStringLiteral("需要输入路径");
    return {};
}

}  // namespace

int run_video_command(const QStringList& arguments, Reporter& reporter) {
    QStringList args = arguments;
    BatchOptions batch;
    VideoJobSettings settings;
    QStringList paths;
    QString error = take_batch_options(args, batch);
    if (error.isEmpty())
        error = parse_video_options(args, settings, paths);
    if (!error.isEmpty()) {
        QTextStream(stderr) << error << "\n" << kVideoUsage;
        return kExitUsage;
    }

    if (is_batch(paths, batch)) {
        BatchCommand command;
        command.extensions = video_extensions();
        command.suffix = QStringLiteral("_enhanced");
        command.output_extension = [](const QString&) { return QStringLiteral(".mp4"); };
        // Outputs that exist are skipped before the run, and one that appears during it is
        // kept: the rename at the end never replaces without --overwrite.
        settings.existing_output = batch.overwrite ? Existing::Replace : Existing::Keep;
        command.run = [settings](const QString& input, const QString& output, Reporter& r,
                                 const CancelToken& cancel) {
            VideoJobSettings one = settings;
            one.input_path = input;
            one.output_path = output;
            return process_video(one, r, cancel);
        };
        return run_batch(paths, batch, command);
    }

    // Only the one-file form writes a picture sequence into a folder it is given; a batch's
    // outputs are named files, and a folder in the way of one is refused.
    settings.folder_is_sequence = true;
    settings.input_path = paths[0];
    settings.output_path = paths[1];
    const JobOutcome outcome = process_video(settings, reporter, interrupt_token());
    if (outcome.is_stopped())
        reporter.log(QStringLiteral("⚠️ 处理已停止"));
    return exit_code_for(outcome);
}

}  // namespace corvanta::cli
