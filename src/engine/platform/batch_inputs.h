// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <set>
#include <vector>

#include <QString>
#include <QStringList>

#include "engine/core/reporter.h"
#include "engine/platform/output_policy.h"

namespace corvanta {

// Which files a batch takes from the paths it is given (files, folders, the window's drops).
struct InputRules {
    QStringList extensions;  // lower case, with the dot: what a folder contributes
    // Whether a stem is already one of the job's results, so that a run over its own output
    // folder does not work on them again. None: every file of a matching kind.
    std::function<bool(const QString& stem)> is_output;
    bool recursive = false;  // a folder's subfolders too
};

struct FoundInput {
    QString path;
    QString subfolder;  // where it sits below the folder it was found in ("" at its top)
};

// Folders stand for their files of the kinds taken, in name order; files named directly are
// taken whatever their kind (the job says what is wrong with one). The same file named twice
// is taken once. Folders that gave nothing are added to `empty_folders`.
std::vector<FoundInput> find_inputs(const QStringList& paths, const InputRules& rules,
                                    QStringList* empty_folders = nullptr);

// The output's file name: `name_template` with {stem}, {ext} (without its dot) and the job's
// own fields ({factor}, {fps}) filled in, the extension added when the template names none;
// without a template, stem + suffix + extension ("clip_x2.mp4").
QString output_name(const QString& input, const QString& name_template, const QString& suffix,
                    const QString& extension,
                    const std::function<QString(const QString& field)>& field);

// Where an output goes: in `out_dir` (below it, the input's subfolder), or beside its input.
QString output_path(const FoundInput& input, const QString& out_dir, const QString& name);

// Whether a file may start, decided for all of a batch before any runs, so that two of its
// files never race for one name: done() when it may; failed when its input is missing or an
// earlier file of the batch claimed the same output; skipped (failed, for an output the user
// named) when the output exists and may not be replaced.
JobOutcome check_before_start(const QString& input, const QString& output,
                              std::set<QString>& claimed, bool overwrite, bool named);
// Looked at again as the file's turn comes: with a long batch, something else may have put a
// file there since the start. A skipped outcome, or done() when the output is free.
JobOutcome check_at_turn(const QString& output, bool overwrite);
// The same two checks for an answer given in the window (output_policy.h has the rule; the
// two above are the command line's answer, --overwrite or not).
JobOutcome check_before_start(const QString& input, const QString& output,
                              std::set<QString>& claimed, ExistingAnswer answer, AnswerFrom from,
                              bool named);
JobOutcome check_at_turn(const QString& output, ExistingAnswer answer, AnswerFrom from);

}  // namespace corvanta
