#include <QTextStream>

#include "cli/cli.h"
#include "engine/convert/convert_job.h"
#include "engine/core/failure.h"

namespace corvanta::cli {

namespace {
int usage_error(const QString& text) {
    QTextStream(stderr) << text << "\n"
                        << "用法: corvanta-cli convert INPUT OUTPUT [--quality low|medium|high]\n";
    return kExitUsage;
}
}  // namespace

int run_convert_command(const QStringList& args, Reporter& reporter) {
    QStringList paths;
    QString quality = QStringLiteral("medium");
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--quality")) {
            if (i + 1 >= args.size())
                return usage_error(QStringLiteral("--quality 缺少取值"));
            quality = args[++i];
            if (quality != QLatin1String("low") && quality != QLatin1String("medium") &&
                quality != QLatin1String("high")) {
                return usage_error(QStringLiteral("无效的质量等级: ") + quality);
            }
        } else {
            paths << args[i];
        }
    }
    if (paths.size() != 2)
        return usage_error(QStringLiteral("需要输入和输出两个路径"));

    if (const auto error = convert_start_error(paths[0], paths[1])) {
        QTextStream(stderr) << "错误: " << *error << "\n";
        return kExitFailed;
    }
    try {
        make_output_folder(paths[1]);
    } catch (const Failure& e) {
        QTextStream(stderr) << "错误: " << e.text() << "\n";
        return kExitFailed;
    }
    const JobOutcome outcome = convert_file(make_convert_settings(paths[0], paths[1], quality),
                                            reporter, interrupt_token());
    if (outcome.is_failed())
        QTextStream(stderr) << "转换失败: " << outcome.error << "\n";
    if (outcome.is_stopped())
        QTextStream(stderr) << "转换已停止\n";
    return exit_code_for(outcome);
}

}  // namespace corvanta::cli
