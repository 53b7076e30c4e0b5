// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/batch_inputs.h"

#include <set>
#include <unistd.h>

#include <QDir>

#include "engine/platform/files.h"
#include "engine/platform/paths.h"

namespace corvanta {

namespace {

// The readable files in `folder` (and in its folders, when recursive), as paths relative to
// it; hidden ones and what is no file (pipes, devices) are left out, and links to folders are
// not followed. Read on the names' bytes, so that GBK names are found as they are.
void collect_files(const QString& root, const QString& relative, bool recursive,
                   QStringList& found) {
    const QString folder = relative.isEmpty() ? root : root + u'/' + relative;
    for (const QString& name : folder_entries(folder)) {
        if (name.startsWith(u'.'))
            continue;
        const QString inside = relative.isEmpty() ? name : relative + u'/' + name;
        const QString path = root + u'/' + inside;
        const FileStatus status = file_status(path);
        if (status.is_file) {
            // A file we may not read is dropped without a word, whereas one named directly still
            // reaches the job.
            if (::access(path_bytes(path).constData(), R_OK) == 0)
                found << inside;
        } else if (recursive && status.is_folder && !file_status(path, false).is_link) {
            // Only real folders get here, so a link pointing back at a parent cannot make the
            // recursion endless.
            collect_files(root, inside, recursive, found);
        }
    }
}

}  // namespace

// Every candidate, named or found in a folder, goes through `take`, which keeps the first mention
// and drops later ones. The order of `paths` is kept; sorting happens only within one folder's
// files.
std::vector<FoundInput> find_inputs(const QStringList& paths, const InputRules& rules,
                                    QStringList* empty_folders) {
    std::vector<FoundInput> inputs;
    std::set<QString> seen;
    const auto take = [&](const QString& path, const QString& subfolder) {
        const QString canonical = canonical_path(path);
        // Keyed by the canonical path, so that a link and its target count as one file; where
        // there is none, the absolute path stands in. The path stored is the one given, not the
        // key.
        if (seen.insert(canonical.isEmpty() ? absolute_path(path) : canonical).second)
            inputs.push_back({path, subfolder});
    };
    for (const QString& path : paths) {
        if (!is_folder(path)) {
            take(path, {});
            continue;
        }
        QStringList all;
        QStringList found;
        // Paths are joined with their own slash below, so "clips/" becomes "clips"; a lone "/"
        // stays, or the root would turn into an empty path.
        const QString root = path.endsWith(u'/') && path.size() > 1 ? path.chopped(1) : path;
        collect_files(root, {}, rules.recursive, all);
        for (const QString& file : all) {
            if (rules.extensions.contains(extension_of(file).toLower()) &&
                !(rules.is_output && rules.is_output(stem_of(file))))
                found << file;
        }
        found.sort();
        for (const QString& file : found)
            take(root + u'/' + file, folder_part(file));
        // Judged before duplicates are dropped: a folder whose files were all taken earlier does
        // not count as empty.
        if (found.isEmpty() && empty_folders)
            *empty_folders << path;
    }
    return inputs;
}

QString output_name(const QString& input, const QString& name_template, const QString& suffix,
                    const QString& extension,
                    const std::function<QString(const QString& field)>& field) {
    if (name_template.isEmpty())
        return stem_of(input) + suffix + extension;
    QString name = name_template;
    // The extension loses its dot here, so "{stem}.{ext}" with "clip" and ".mp4" gives "clip.mp4".
    name.replace(QStringLiteral("{stem}"), stem_of(input))
        .replace(QStringLiteral("{ext}"), extension.mid(1));
    // The callback is asked only for fields the name contains; without a callback they become
    // empty text.
    for (const QString& key : {QStringLiteral("factor"), QStringLiteral("fps")})
        if (name.contains(u'{' + key + u'}'))
            name.replace(u'{' + key + u'}', field ? field(key) : QString());
    // Looks at the template, not the filled-in name, where {ext} is already gone:
    // "{stem}_{factor}" with factor 2 gives "clip_2", then "clip_2.mp4".
    if (!name_template.contains(QStringLiteral("{ext}")))
        name += extension;
    return name;
}

QString output_path(const FoundInput& input, const QString& out_dir, const QString& name) {
    // The subfolder counts only under `out_dir`: "a/b" below "/out" gives "/out/a/b". Beside the
    // input, the input's own folder already contains it.
    const QString folder = out_dir.isEmpty() ? folder_part(input.path)
                           : input.subfolder.isEmpty()
                               ? out_dir
                               : QDir::cleanPath(out_dir + u'/' + input.subfolder);
    // Without a folder the name stays relative; a leading slash would move it to the file system's
    // root.
    return folder.isEmpty() ? name : folder + u'/' + name;
}

namespace {
ExistingAnswer command_line_answer(bool overwrite) {
    return overwrite ? ExistingAnswer::Replace : ExistingAnswer::Skip;
}
}  // namespace

JobOutcome check_before_start(const QString& input, const QString& output,
                              std::set<QString>& claimed, bool overwrite, bool named) {
    return check_before_start(input, output, claimed, command_line_answer(overwrite),
                              AnswerFrom::CommandLine, named);
}

JobOutcome check_at_turn(const QString& output, bool overwrite) {
    return check_at_turn(output, command_line_answer(overwrite), AnswerFrom::CommandLine);
}

JobOutcome check_before_start(const QString& input, const QString& output,
                              std::set<QString>& claimed, ExistingAnswer answer, AnswerFrom from,
                              bool named) {
    if (!file_exists(input))
        return JobOutcome::failed(QStringLiteral("文件不存在: %1").arg(input));
    // The claim is made before the output's fate is known, so a file skipped below still holds its
    // name against later ones. A missing input has returned by now and claims nothing.
    if (!claimed.insert(absolute_path(output)).second)
        return JobOutcome::failed(QStringLiteral("与另一个文件输出同名: %1").arg(output));
    const OutputFate fate = output_fate(output, answer);
    if (fate == OutputFate::Skip || fate == OutputFate::Cancel) {
        // An output the user named and may not replace is a failure: nothing else was asked for.
        const QString reason = existing_output_reason(output, from);
        return named ? JobOutcome::failed(reason) : JobOutcome::skipped(reason);
    }
    return JobOutcome::done();
}

JobOutcome check_at_turn(const QString& output, ExistingAnswer answer, AnswerFrom from) {
    // Replace passes whatever the fate; any other answer passes only when the fate is Write.
    if (output_fate(output, answer) != OutputFate::Write && answer != ExistingAnswer::Replace)
        return JobOutcome::skipped(existing_output_reason(output, from));
    return JobOutcome::done();
}

}  // namespace corvanta
