// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ui/existing_outputs.h"

#include "gui/ui/task_panel.h"

namespace corvanta {

ExistingAnswer settle_existing_outputs(Dialogs& dialogs, const QStringList& outputs) {
    const QStringList existing = existing_outputs(outputs);
    if (existing.isEmpty())
        return ExistingAnswer::Skip;
    // The question gets the paths already there plus the size of the whole list: with 5 outputs of
    // which 2 exist, it is built from those 2 and the number 5.
    const ExistingQuestion question =
        existing_output_question(existing, static_cast<int>(outputs.size()));
    return dialogs.ask_replace_skip_cancel(question.title, question.text);
}

// Puts the one file through the list version, then lets output_fate() read the answer together
// with the path. The answer alone is not enough: Skip comes back both when no question was asked
// and when the user chose "跳过".
std::optional<Existing> settle_existing_output(Dialogs& dialogs, const QString& output,
                                               TaskPanel& panel) {
    const ExistingAnswer answer = settle_existing_outputs(dialogs, {output});
    switch (output_fate(output, answer)) {
        case OutputFate::Write:
            // The user named this one file and nothing is there: it is theirs to write.
            return Existing::Replace;
        case OutputFate::Replace:
            return commit_rule(answer);
        case OutputFate::Skip:
            panel.log(QStringLiteral("⏭️ 已跳过: %1")
                          .arg(existing_output_reason(output, AnswerFrom::Window)));
            panel.update_status(QStringLiteral("⏭️ 已跳过，原文件没有改动"), 0.0);
            return std::nullopt;
        case OutputFate::Cancel:
            break;
    }
    // Reached from the Cancel case by its break. Like a skip, it returns no rule, so the caller
    // must not start the job.
    panel.log(QStringLiteral("⚠️ 已取消，原文件没有改动: %1").arg(output));
    panel.update_status(QStringLiteral("已取消，没有处理"), 0.0);
    return std::nullopt;
}

}  // namespace corvanta
