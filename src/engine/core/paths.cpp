#include "engine/core/paths.h"

namespace corvanta {

namespace {
// Only '/' separates: on Linux a backslash is an ordinary character of a file name, and taking
// it for a separator would turn "a\\b.png" into a folder "a" with "b.png" in it.
qsizetype last_separator(const QString& path) {
    return path.lastIndexOf(u'/');
}
}  // namespace

QString file_name(const QString& path) {
    return path.mid(last_separator(path) + 1);
}

QString folder_part(const QString& path) {
    const qsizetype sep = last_separator(path);
    if (sep < 0)
        return {};
    if (sep == 0)
        return path.left(1);  // the root folder itself
    return path.left(sep);
}

QString extension_of(const QString& path) {
    const QString name = file_name(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot);
}

QString stem_of(const QString& path) {
    const QString name = file_name(path);
    return name.left(name.size() - extension_of(path).size());
}

QString sibling_path(const QString& path, const QString& suffix, const QString& extension) {
    const qsizetype sep = last_separator(path);
    return path.left(sep + 1) + stem_of(path) + suffix + extension;
}

}  // namespace corvanta
