// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/failure_cause.h"

#include <array>
#include <cstring>

namespace corvanta {

namespace {

// Finds the first known English fragment in a library's failure text and gives back the Chinese
// cause stored beside it. Both public lookups use the same search, so the cause shown and the
// write-side verdict come from the same row. The table's order therefore decides both answers when
// a text holds several fragments. system_text() stands apart: it starts from an error number and
// does not use the table.
struct Cause {
    const char* needle;  // matched without regard to case
    const char* text;    // UTF-8
    bool write_side;
};

// Most telling first: "No space left on device" explains the "Conversion failed!" after it, a
// missing moov atom the "Invalid data" that follows.
constexpr std::array kCauses{
    Cause{"No space left on device", "磁盘空间不足", true},
    Cause{"Disk quota exceeded", "磁盘配额已用完", true},
    Cause{"Read-only file system", "文件系统只读，无法写入", true},
    Cause{"Input/output error", "磁盘或设备读写出错", true},
    Cause{"File too large", "文件超出文件系统允许的大小", true},
    Cause{"moov atom not found", "文件头损坏 (moov atom not found)", false},
    Cause{"does not contain any stream", "没有视频流", false},
    Cause{"matches no streams", "没有视频流", false},
    Cause{"Permission denied", "没有访问权限", false},
    Cause{"No such file or directory", "文件不存在", false},
    Cause{"Is a directory", "这是一个文件夹", false},
    Cause{"Too many levels of symbolic links", "符号链接循环", false},
    Cause{"Cannot allocate memory", "内存不足", false},
    Cause{"Insufficient memory", "内存不足", false},
    Cause{"Failed to allocate", "内存不足", false},
    Cause{"Maximum supported image dimension", "尺寸超出 JPEG 的上限 (每边最多 65500 像素)", false},
    Cause{"validateInputImageSize", "图片尺寸超出解码器的上限", false},
    Cause{"Invalid frame dimensions", "画面尺寸无效", false},
    Cause{"not divisible by 2", "画面宽高需要是偶数", false},
    Cause{"Could not find codec parameters", "无法识别视频编码参数", false},
    Cause{"Decoder not found", "不支持这种编码", false},
    Cause{"Unknown decoder", "不支持这种编码", false},
    Cause{"Unknown encoder", "缺少所需的编码器", false},
    Cause{"Encoder not found", "缺少所需的编码器", false},
    Cause{"Invalid NAL unit", "视频数据损坏", false},
    Cause{"corrupt", "视频数据损坏", false},
    Cause{"error while decoding", "视频数据损坏", false},
    Cause{"Truncating packet", "文件被截断", false},
    Cause{"partial file", "文件被截断", false},
    Cause{"End of file", "文件提前结束", false},
    Cause{"Invalid data found when processing input", "文件格式无法识别或文件已损坏", false},
    Cause{"could not find sync byte", "文件格式无法识别或文件已损坏", false},
    Cause{"Broken pipe", "接收数据的一方已关闭", false},
    Cause{"Invalid argument", "参数无效", false},
};

// Goes by the order of the table, not of the text: "Invalid argument" followed by "No space left
// on device" gives the disk row. The pointer leads into the static table, so it stays valid and is
// not the caller's to free.
const Cause* find_cause(const QString& raw) {
    for (const Cause& cause : kCauses) {
        // A fragment also matches inside a longer word, so "corrupt" finds "corrupted".
        if (raw.contains(QLatin1String(cause.needle), Qt::CaseInsensitive))
            return &cause;
    }
    return nullptr;
}

}  // namespace

QString media_failure_cause(const QString& raw) {
    const Cause* cause = find_cause(raw);
    return cause ? QString::fromUtf8(cause->text) : QString();
}

bool is_write_failure(const QString& raw) {
    const Cause* cause = find_cause(raw);
    return cause && cause->write_side;
}

QString system_text(int error) {
    // strerror() gives bytes in the locale's encoding, possibly in a buffer that a later call
    // reuses; they are copied into the QString at once.
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace corvanta
