// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "engine/platform/temp_files.h"

namespace corvanta {

// One rule book for every place that writes a result the user named: the three tabs and the
// command line ask here before anything runs, so a path is refused (or accepted) the same way
// everywhere and the reason names the path and says what is wrong.

struct OutputRules {
    // The command line may name a folder for a picture sequence; the window always names a file.
    bool folder_is_sequence = false;
    // Saving an enhanced picture over its own source is allowed once the user agreed to it.
    bool may_replace_input = false;
};

enum class OutputProblem {
    None,
    SameAsInput,         // the output is the input under this or another name (links count)
    IsFolder,            // an existing folder where a file is expected
    NotAFile,            // something that is neither a folder nor a regular file (device, pipe)
    NameTooLong,         // longer than the file system allows for one name
    FolderCannotBeMade,  // a missing folder that cannot be created (or a file in its place)
    FolderNotWritable,
    UnusableName,  // bytes that are no UTF-8, which the file libraries cannot pass on unchanged
};

struct OutputCheck {
    OutputProblem problem = OutputProblem::None;
    QString reason;  // Chinese, naming the path; empty when there is no problem
    explicit operator bool() const { return problem != OutputProblem::None; }
};

// Whether two paths name one file: the same path, or for existing files the same device and
// inode, which is what hard links and symbolic links share.
bool same_file(const QString& a, const QString& b);

// "frames/%06d.png": a frame-number field in the file name and a picture extension. Nothing
// else is taken for a picture sequence, so "sale_50%discount.mp4" stays a video.
bool is_frame_sequence_pattern(const QString& path);

// Whether `output` asks for a picture sequence under these rules: a pattern, or (on the command
// line) a folder.
bool is_frame_sequence_output(const QString& output, const OutputRules& rules);

// Looks at the output without changing anything on disk: the folder it needs is only checked
// for what can be told without creating it.
OutputCheck check_output(const QString& input, const QString& output,
                         const OutputRules& rules = {});

// check_output, then creates the missing folders; throws Failure with the reason. Returns the
// folder the output goes into.
QString prepare_output(const QString& input, const QString& output, const OutputRules& rules = {});

// The longest file name, in bytes, that the folder's file system takes (255 where unknown).
qint64 name_limit(const QString& folder);

// ---- an output that is already there ----
//
// One rule for every tab, the video list and the command line: a file already at an output is
// replaced only when the user said so. The window asks once a start (for one file, or once for
// a whole list); the command line has its answer before it starts (--overwrite replaces,
// otherwise such a file is skipped). Nothing is there: the output is written, and a file that
// appears there while the job runs is kept, since nobody was asked about it.

enum class ExistingAnswer {
    Replace,  // every existing output of this start is replaced
    Skip,     // files whose output exists are left out; the others run
    Cancel,   // nothing starts
};

// Who answered: only the command line has a flag the reason of a skip may point to.
enum class AnswerFrom { Window, CommandLine };

// The outputs among `outputs` that are there already, in their order, each once.
QStringList existing_outputs(const QStringList& outputs);

// The window's question about `existing`, the outputs of one start (of `total`) that are there.
struct ExistingQuestion {
    QString title;
    QString text;
};
ExistingQuestion existing_output_question(const QStringList& existing, int total);

enum class OutputFate { Write, Replace, Skip, Cancel };
// What becomes of `output` under `answer`: written when nothing is there, otherwise the answer.
OutputFate output_fate(const QString& output, ExistingAnswer answer);

// How the commit treats a file it finds at the target: replaced only after a Replace.
Existing commit_rule(ExistingAnswer answer);

// Why `output` was left out. The window's words name no command-line flag.
QString existing_output_reason(const QString& output, AnswerFrom from);

}  // namespace corvanta
