#include <QTextStream>

#include "cli/batch.h"
#include "cli/cli.h"
#include "engine/convert/convert_job.h"
#include "engine/core/failure.h"
#include "engine/core/paths.h"
#include "engine/image/enhance_chain.h"
#include "engine/image/picture.h"
#include "engine/media/output_policy.h"

namespace corvanta::cli {

namespace {

constexpr int kDefaultLevel = 3;

const char* const kImageUsage =
    "用法: corvanta-cli image INPUT OUTPUT [--level 0-4]\n"
    "      corvanta-cli image INPUT... [--out-dir DIR] [--overwrite] [--jobs N] [--verbose] "
    "[--level 0-4]\n";

JobOutcome enhance_file(const QString& input, const QString& output, int level, Reporter& reporter,
                        const CancelToken& cancel, Existing existing = Existing::Replace) {
    try {
        // Refuse an output we cannot or must not write before spending time on the picture.
        if (const OutputCheck check = check_output(input, output))
            throw Failure(check.reason);
        if (!is_known_picture_extension(extension_of(output))) {
            encode_picture({}, extension_of(output));
        }
        reporter.log(QStringLiteral("📦 读取图片: %1").arg(input));
        const Picture picture = load_picture(input);
        reporter.log(QStringLiteral("🖼️ %1 × %2, %3")
                         .arg(picture.width())
                         .arg(picture.height())
                         .arg(mode_name(picture.mode)));
        reporter.status(QStringLiteral("💎 执行AI增强..."), 30);
        const Picture result =
            level > 0 ? ai_image_enhance(picture, level, &cancel) : picture.clone();
        prepare_output(input, output);
        reporter.status(QStringLiteral("💾 保存中..."), 90);
        SaveOptions options;
        options.metadata_from = input;
        options.cancel = &cancel;
        options.existing = existing;
        save_picture(result, output, options);
        reporter.log(QStringLiteral("✅ 图片已保存到: %1").arg(output));
        return JobOutcome::done();
    } catch (const Cancelled&) {
        reporter.log(QStringLiteral("⏹️ 已停止"));
        return JobOutcome::stopped();
    } catch (const OutputKept& e) {
        return JobOutcome::skipped(e.text());
    } catch (...) {
        const QString error = current_exception_text();
        reporter.box(Reporter::BoxKind::Error, QStringLiteral("❌ 处理失败"), error);
        return JobOutcome::failed(error);
    }
}

}  // namespace

int run_image_command(const QStringList& arguments, Reporter& reporter) {
    QStringList args = arguments;
    BatchOptions batch;
    if (const QString error = take_batch_options(args, batch); !error.isEmpty()) {
        QTextStream(stderr) << error << "\n" << kImageUsage;
        return kExitUsage;
    }
    QStringList paths;
    int level = kDefaultLevel;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--level")) {
            bool ok = false;
            level = i + 1 < args.size() ? args[i + 1].toInt(&ok) : -1;
            if (!ok || level < 0 || level > 4) {
                QTextStream(stderr) << "--level 需要 0 到 4 之间的整数\n";
                return kExitUsage;
            }
            ++i;
        } else if (args[i].startsWith(QStringLiteral("--"))) {
            QTextStream(stderr) << "未知选项: " << args[i] << "\n" << kImageUsage;
            return kExitUsage;
        } else {
            paths << args[i];
        }
    }
    if (paths.isEmpty()) {
        QTextStream(stderr) << kImageUsage;
        return kExitUsage;
    }
    if (is_batch(paths, batch)) {
        BatchCommand command;
        command.extensions = picture_extensions();
        command.suffix = QStringLiteral("_enhanced");
        const Existing existing = batch.overwrite ? Existing::Replace : Existing::Keep;
        command.run = [level, existing](const QString& input, const QString& output, Reporter& r,
                                        const CancelToken& cancel) {
            return enhance_file(input, output, level, r, cancel, existing);
        };
        return run_batch(paths, batch, command);
    }
    return exit_code_for(enhance_file(paths[0], paths[1], level, reporter, interrupt_token()));
}

}  // namespace corvanta::cli
