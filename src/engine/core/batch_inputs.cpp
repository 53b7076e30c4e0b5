// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/batch_inputs.h"

#include <set>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "engine/core/paths.h"

namespace corvanta {

// Collects the input files of a batch, names and places their outputs, and decides whether a job
// may go ahead. A path becomes a FoundInput here, output_name() and output_path() build its
// target, and check_before_start() tests it against the names already claimed in the batch.
// check_at_turn() repeats only the test for an existing output. Inputs are told apart by canonical
// path, so a file reached twice, even through a symbolic link, is taken once and keeps its first
// place.
std::vector<FoundInput> find_inputs(const QStringList& paths, const InputRules& rules,
                                    QStringList* empty_folders) {
    std::vector<FoundInput> inputs;
    std::set<QString> seen;
    const auto take = [&](const QString& path, const QString& subfolder) {
        const QFileInfo info(path);
        if (seen.insert(info.exists() ? info.canonicalFilePath() : info.absoluteFilePath()).second)
            inputs.push_back({path, subfolder});
    };
    for (const QString& path : paths) {
        if (!QFileInfo(path).isDir()) {
            // A path that is no folder skips the extension and output filters, and is kept even
            // when it does not exist, so that check_before_start() can report it.
            take(path, {});
            continue;
        }
        QStringList found;
        QDirIterator it(
            path, QDir::Files | QDir::Readable,
            rules.recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext()) {
            const QString file = it.next();
            if (rules.extensions.contains(extension_of(file).toLower()) &&
                !(rules.is_output && rules.is_output(stem_of(file))))
                found << file;
        }
        // QDirIterator promises no order; sorting keeps the batch order the same from run to run.
        found.sort();
        const QDir folder(QFileInfo(path).absoluteFilePath());
        for (const QString& file : found) {
            const QString sub =
                folder.relativeFilePath(QFileInfo(folder_part(file)).absoluteFilePath());
            take(file, sub == QStringLiteral(".") ? QString() : sub);
        }
        // Tests the matches, not what was added, so a folder whose files were all taken earlier is
        // not listed as empty.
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
    name.replace(QStringLiteral("{stem}"), stem_of(input))
        .replace(QStringLiteral("{ext}"), extension.mid(1));
    for (const QString& key : {QStringLiteral("factor"), QStringLiteral("fps")})
        if (name.contains(u'{' + key + u'}'))
            name.replace(u'{' + key + u'}', field ? field(key) : QString());
    // Looks at the template, since {ext} is already replaced in name. With stem "cat" and ".png",
    // "{stem}_x" gives "cat_x.png" and "{stem}.{ext}" gives "cat.png".
    if (!name_template.contains(QStringLiteral("{ext}")))
        name += extension;
    return name;
}

// Out folder "out", subfolder "a/b" and name "cat.png" give "out/a/b/cat.png".
QString output_path(const FoundInput& input, const QString& out_dir, const QString& name) {
    const QString folder = out_dir.isEmpty() ? folder_part(input.path)
                           : input.subfolder.isEmpty()
                               ? out_dir
                               : QDir::cleanPath(out_dir + u'/' + input.subfolder);
    return folder.isEmpty() ? name : folder + u'/' + name;
}

namespace {
QString exists_text(const QString& output) {
    return QStringLiteral("输出已存在 %1 (用 --overwrite 覆盖)").arg(output);
}
}  // namespace

JobOutcome check_before_start(const QString& input, const QString& output,
                              std::set<QString>& claimed, bool overwrite, bool named) {
    const QFileInfo out(output);
    if (!QFileInfo::exists(input))
        return JobOutcome::failed(QStringLiteral("文件不存在: %1").arg(input));
    // Runs after the input check, so a missing input claims no name. A second claim fails even
    // with overwrite on.
    if (!claimed.insert(out.absoluteFilePath()).second)
        return JobOutcome::failed(QStringLiteral("与另一个文件输出同名: %1").arg(output));
    if (out.isFile() && !overwrite)
        return named ? JobOutcome::failed(exists_text(output))
                     : JobOutcome::skipped(exists_text(output));
    return JobOutcome::done();
}

JobOutcome check_at_turn(const QString& output, bool overwrite) {
    if (!overwrite && QFileInfo(output).isFile())
        return JobOutcome::skipped(exists_text(output));
    return JobOutcome::done();
}

}  // namespace corvanta
