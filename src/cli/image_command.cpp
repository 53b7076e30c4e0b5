// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli.h"
#include "engine/convert/convert_job.h"
#include "engine/platform/paths.h"
#include "engine/image/enhance_chain.h"
#include "engine/image/picture.h"
#include "engine/platform/output_policy.h"

namespace corvanta::cli {

namespace {

// Enhances one picture per job: the output is checked, the input loaded, the level applied and the
// result saved, with the steps told to the job's reporter. image_command reads the level once and
// binds it into the lambda that the runner calls for each file, which leads to enhance_file. An
// output that is refused leaves by a thrown Failure; a finished save returns done(1).
JobOutcome enhance_file(const QString& input, const QString& output, int level, Existing existing,
                        Reporter& reporter, const CancelToken& cancel) {
    // Refuse an output we cannot or must not write before spending time on the picture.
    if (const OutputCheck check = check_output(input, output))
        throw Failure(check.reason);
    // The encoded bytes are dropped, so this call matters only for what it may throw. Made here,
    // such a failure comes before the loading and the enhancement, not after them.
    if (!is_known_picture_extension(extension_of(output)))
        encode_picture({}, extension_of(output));
    reporter.log(QStringLiteral("📦 读取图片: %1").arg(input));
    const Picture picture = load_picture(input, level);
    reporter.log(QStringLiteral("🖼️ %1 × %2, %3")
                     .arg(picture.width())
                     .arg(picture.height())
                     .arg(mode_name(picture.mode)));
    reporter.status(QStringLiteral("💎 执行AI增强..."), 30);
    // Level 0 goes round the enhancer and saves a clone of what was loaded. Above 0 the token goes
    // along, so a stop can reach the long step.
    const Picture result = level > 0 ? ai_image_enhance(picture, level, &cancel) : picture.clone();
    // Comes after the enhancement, so a picture that throws while loading or enhancing never gets
    // to the output.
    prepare_output(input, output);
    reporter.status(QStringLiteral("💾 保存中..."), 90);
    SaveOptions options;
    options.metadata_from = input;
    // A pointer, not a copy: the caller's token has to live until save_picture returns.
    options.cancel = &cancel;
    options.existing = existing;
    save_picture(result, output, options);
    reporter.log(QStringLiteral("✅ 图片已保存到: %1").arg(output));
    return JobOutcome::done(1);
}

}  // namespace

Command image_command(const QCommandLineParser& options) {
    // Without --level this is 3; "5" or "abc" ends in UsageError before a job exists. The lambdas
    // below hold the number by value because they outlive this function.
    const int level =
        int_option(options, QStringLiteral("level"), 3, 0, 4, QStringLiteral("增强等级"));
    Command command;
    command.extensions = picture_extensions();
    command.is_output = [](const QString& stem) { return stem.endsWith(u"_enhanced"); };
    command.suffix = QStringLiteral("_enhanced");
    command.extension = [](const QString& input) { return extension_of(input); };
    // {factor} in a --name template becomes the level, "3" by default; another field, such as
    // {fps}, becomes empty text.
    command.field = [level](const QString&, const QString& field) {
        return field == QStringLiteral("factor") ? QString::number(level) : QString();
    };
    command.run = [level](const QString& input, const QString& output, bool, Existing existing,
                          Reporter& reporter, const CancelToken& cancel) {
        // A file that appeared meanwhile stays: the queue's guard makes that a skip.
        return enhance_file(input, output, level, existing, reporter, cancel);
    };
    return command;
}

}  // namespace corvanta::cli
