// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/output_policy.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include <QRegularExpression>

#include "engine/core/failure.h"
#include "engine/platform/files.h"
#include "engine/platform/paths.h"
#include "engine/platform/failure_cause.h"
#include "engine/platform/media_extensions.h"

namespace corvanta {

namespace {

// Judges an output path before any work starts and settles what happens to files already there.
// check_output() only looks and names the first problem it meets; prepare_output() runs it, throws
// on a problem and then makes the missing folder. Both treat a frame sequence, given as a numbered
// pattern or as a folder, differently from a single file. For existing files, one group of
// functions collects them and words the question, and another turns the answer into a fate and a
// commit rule. The answers reflect the disk at the moment of the call.
const QRegularExpression& number_field() {
    static const QRegularExpression re(QStringLiteral("%0?\\d*d"));
    return re;
}

// A trailing slash is enough, so a folder that has yet to be made counts as well.
bool names_a_folder(const QString& path) {
    return path.endsWith(u'/') || is_folder(path);
}

// The nearest part of `folder` that exists, walking up; empty when none does (a relative path
// whose first part is missing is then checked against the working folder).
QString existing_ancestor(QString folder) {
    // Stops at anything that exists, even a plain file, so that the caller can report what stands
    // in the way. With only "out" present, "out/a/b" ends at "out".
    while (!folder.isEmpty() && !file_exists(folder)) {
        const QString up = folder_part(folder);
        // The root is its own parent; without this stop the loop would not end there.
        if (up == folder)
            break;
        folder = up;
    }
    return folder.isEmpty() ? QStringLiteral(".") : folder;
}

OutputCheck problem(OutputProblem kind, QString reason) {
    return {kind, std::move(reason)};
}

}  // namespace

bool same_file(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    // Comparing the text first also catches two spellings of a file that does not exist yet,
    // "a.mp4" and "./a.mp4", which equivalent() cannot compare.
    if (absolute_path(a) == absolute_path(b))
        return true;
    std::error_code ec;
    // Sees through symbolic and hard links. An error, such as a missing file, counts as two
    // different files.
    return std::filesystem::equivalent(fs_path(a), fs_path(b), ec) && !ec;
}

bool is_frame_sequence_pattern(const QString& path) {
    // Both halves are needed: "shot_%04d.png" is a pattern, while "shot_%04d.mp4" is a single
    // video whose name happens to hold a number field.
    return number_field().match(file_name(path)).hasMatch() &&
           is_known_picture_extension(extension_of(path));
}

bool is_frame_sequence_output(const QString& output, const OutputRules& rules) {
    if (output.isEmpty())
        return false;
    return is_frame_sequence_pattern(output) ||
           (rules.folder_is_sequence && names_a_folder(output));
}

qint64 name_limit(const QString& folder) {
    // pathconf() needs a path that exists, so a folder still to be made is judged by the nearest
    // one above it.
    const QByteArray name = path_bytes(existing_ancestor(folder));
    const long limit = ::pathconf(name.constData(), _PC_NAME_MAX);
    // pathconf() gives -1 on an error or when there is no fixed limit; 255 then stands in.
    return limit > 0 ? limit : 255;
}

OutputCheck check_output(const QString& input, const QString& output, const OutputRules& rules) {
    // A name that would be written under another one is refused before anything is made.
    for (const QString& path : {input, output}) {
        if (const QString reason = unusable_name_reason(path); !reason.isEmpty())
            return problem(OutputProblem::UnusableName, reason);
    }
    const bool sequence = is_frame_sequence_output(output, rules);
    QString folder;
    if (sequence) {
        // A pattern is written into its parent folder; a folder given for a sequence is the
        // destination itself.
        folder = is_frame_sequence_pattern(output) ? folder_part(output) : output;
    } else {
        if (!rules.may_replace_input && same_file(input, output)) {
            return problem(
                OutputProblem::SameAsInput,
                QStringLiteral("输出文件不能与输入文件相同，请另选输出路径: %1").arg(output));
        }
        if (names_a_folder(output)) {
            return problem(
                OutputProblem::IsFolder,
                QStringLiteral("输出路径是一个文件夹，请在后面写上文件名: %1").arg(output));
        }
        // Links are followed: one that leads to a regular file passes, and one that leads nowhere
        // counts as absent.
        const FileStatus info = file_status(output);
        // Replacing a device or a pipe by a rename would take it away from everyone else.
        if (info.exists && !info.is_file) {
            return problem(OutputProblem::NotAFile,
                           QStringLiteral("输出路径不是普通文件: %1").arg(output));
        }
        folder = folder_part(output);
    }
    // A sequence given as a folder has no file name to measure yet.
    if (!sequence || is_frame_sequence_pattern(output)) {
        const QString name = file_name(output);
        // The limit counts bytes, not characters. At three UTF-8 bytes each, 84 Chinese characters
        // and ".mp4" make 256 bytes, one over a limit of 255.
        const qint64 bytes = path_bytes(name).size();
        const qint64 limit = name_limit(folder);
        if (bytes > limit) {
            return problem(OutputProblem::NameTooLong,
                           QStringLiteral("文件名太长（%1 字节，最多 %2 字节）: %3")
                               .arg(bytes)
                               .arg(limit)
                               .arg(output));
        }
    }
    const QString existing = existing_ancestor(folder);
    if (!is_folder(existing)) {
        return problem(
            OutputProblem::FolderCannotBeMade,
            existing == folder
                ? QStringLiteral("无法创建输出文件夹: %1 (已有同名的文件)").arg(folder)
                : QStringLiteral("无法创建输出文件夹: %1 (%2 是一个文件)").arg(folder, existing));
    }
    const QByteArray native = path_bytes(existing);
    // Making an entry in a folder takes both write and search permission on it.
    if (::access(native.constData(), W_OK | X_OK) != 0) {
        // Saved at once, since the string work below may change errno.
        const int error = errno;
        // An empty `folder` is compared as ".", the form existing_ancestor() returns; otherwise an
        // unwritable working folder would be reported as one that cannot be made.
        const bool missing = existing != (folder.isEmpty() ? QStringLiteral(".") : folder);
        if (missing) {
            return problem(
                OutputProblem::FolderCannotBeMade,
                QStringLiteral("无法创建输出文件夹: %1 (%2)").arg(folder, system_text(error)));
        }
        return problem(
            OutputProblem::FolderNotWritable,
            QStringLiteral("输出文件夹没有写入权限: %1 (%2)").arg(existing, system_text(error)));
    }
    return {};
}

QString prepare_output(const QString& input, const QString& output, const OutputRules& rules) {
    if (const OutputCheck check = check_output(input, output, rules))
        throw Failure(check.reason);
    const bool sequence = is_frame_sequence_output(output, rules);
    const QString folder =
        sequence && !is_frame_sequence_pattern(output) ? output : folder_part(output);
    // Empty means the working folder, which needs no making, and is returned as it is.
    if (folder.isEmpty() || is_folder(folder))
        return folder;
    std::error_code ec;
    std::filesystem::create_directories(fs_path(folder), ec);
    if (ec) {
        throw Failure(QStringLiteral("无法创建输出文件夹: %1 (%2)")
                          .arg(folder, QString::fromLocal8Bit(ec.message().c_str())));
    }
    return folder;
}

QStringList existing_outputs(const QStringList& outputs) {
    // Keeps the order given and lists a repeated path once, so the count in the question is not
    // inflated.
    QStringList existing;
    for (const QString& output : outputs) {
        // A folder or a device is no file to replace; check_output names what is wrong there.
        if (!output.isEmpty() && is_file(output) && !existing.contains(output))
            existing << output;
    }
    return existing;
}

ExistingQuestion existing_output_question(const QStringList& existing, int total) {
    constexpr int kNamed = 5;
    QStringList named = existing.mid(0, kNamed);
    // With seven existing files, five are named and this line says that 2 more follow.
    if (existing.size() > kNamed)
        named << QStringLiteral("…… 另有 %1 个").arg(existing.size() - kNamed);
    const QString list = named.join(u'\n');
    if (total <= 1) {
        return {QStringLiteral("输出文件已存在"),
                QStringLiteral("输出文件已存在:\n%1\n\n替换: 用新结果替换它\n跳过: 保留原文件，"
                               "不处理\n取消: 什么也不做")
                    .arg(list)};
    }
    // The list goes in last: a file name may itself hold "%1" or "%2", which a later arg() would
    // replace.
    return {QStringLiteral("输出文件已存在"),
            QStringLiteral("%1 个文件中有 %2 个的输出已存在:\n%3\n\n替换: 全部替换\n跳过: "
                           "保留这些文件，只处理其余的\n取消: 什么也不做")
                .arg(total)
                .arg(existing.size())
                .arg(list)};
}

OutputFate output_fate(const QString& output, ExistingAnswer answer) {
    // Looks at the disk again, so a file that has gone since the question was asked is simply
    // written, whatever the answer was.
    if (!is_file(output))
        return OutputFate::Write;
    switch (answer) {
        case ExistingAnswer::Replace:
            return OutputFate::Replace;
        case ExistingAnswer::Skip:
            return OutputFate::Skip;
        case ExistingAnswer::Cancel:
            break;
    }
    // Reached by Cancel and by a value outside the enum, so an unexpected answer leaves the file
    // alone.
    return OutputFate::Cancel;
}

Existing commit_rule(ExistingAnswer answer) {
    // Only an explicit Replace gives leave to overwrite; Skip and Cancel both map to Keep.
    return answer == ExistingAnswer::Replace ? Existing::Replace : Existing::Keep;
}

QString existing_output_reason(const QString& output, AnswerFrom from) {
    if (from == AnswerFrom::CommandLine)
        return QStringLiteral("输出已存在 %1 (用 --overwrite 覆盖)").arg(output);
    return QStringLiteral("输出已存在，已保留原文件: %1").arg(output);
}

}  // namespace corvanta
