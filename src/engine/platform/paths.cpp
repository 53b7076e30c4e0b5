// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/paths.h"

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

QString container_extension(const QString& output_path) {
    const QString ext = extension_of(output_path);
    if (ext.size() < 2 || ext.size() > 9)
        return QStringLiteral("mp4");
    return ext.mid(1).toLower();
}

QString stem_of(const QString& path) {
    const QString name = file_name(path);
    return name.left(name.size() - extension_of(path).size());
}

QString sibling_path(const QString& path, const QString& suffix, const QString& extension) {
    const qsizetype sep = last_separator(path);
    return path.left(sep + 1) + stem_of(path) + suffix + extension;
}

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Whether the character at `i` stands for one byte that is no UTF-8: an escape, and not the
// low half of a real surrogate pair.
bool is_lone_escape(const QString& path, qsizetype i) {
    const char16_t c = path[i].unicode();
    return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF &&
           (i == 0 || !path[i - 1].isHighSurrogate());
}

// The length of the well-formed UTF-8 sequence at `i` (shortest form, no surrogates, at most
// U+10FFFF), or 0.
int utf8_sequence(const QByteArray& b, qsizetype i) {
    const auto at = [&b](qsizetype k) { return static_cast<unsigned char>(b[k]); };
    const unsigned char c = at(i);
    if (c < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > b.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char t = at(i + k);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (t < lo || t > hi)
            return 0;
    }
    return length;
}

}  // namespace

QString path_from_bytes(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const int length = utf8_sequence(bytes, i);
        if (length == 0) {
            text += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[i])));
            ++i;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + i, length);
        i += length;
    }
    return text;
}

QByteArray path_bytes(const QString& path) {
    QByteArray bytes;
    bytes.reserve(path.size() * 3);
    qsizetype start = 0;  // the run of ordinary text not yet encoded
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!is_lone_escape(path, i))
            continue;
        bytes += path.mid(start, i - start).toUtf8();
        bytes += static_cast<char>(path[i].unicode() - kEscapeBase);
        start = i + 1;
    }
    bytes += path.mid(start).toUtf8();
    return bytes;
}

bool has_undecodable_bytes(const QString& path) {
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i].unicode() == 0xFFFD || is_lone_escape(path, i))
            return true;
    }
    return false;
}

QString shown_path(const QString& path) {
    if (!has_undecodable_bytes(path))
        return path;
    QString shown;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (is_lone_escape(path, i))
            shown += QStringLiteral("\\x%1").arg(int(path[i].unicode() - kEscapeBase), 2, 16,
                                                 QChar(u'0'));
        else
            shown += path[i];
    }
    return shown;
}

QString unusable_name_reason(const QString& path) {
    // Every name is handed to the system as its bytes, odd ones included; only a NUL cannot be
    // part of a name: the system would stop reading the name there and use another file.
    if (!path.contains(QChar(u'\0')))
        return {};
    return QStringLiteral("文件名中含有空字符 (\\0)，系统无法使用这个名称: %1")
        .arg(shown_path(QString(path).replace(QChar(u'\0'), QStringLiteral("\\0"))));
}

}  // namespace corvanta
