#include "engine/convert/convert_job.h"

#include <filesystem>
#include <system_error>

#include <QFileInfo>

#include "engine/convert/image_convert.h"
#include "engine/core/failure.h"
#include "engine/core/paths.h"

namespace corvanta {

namespace {
std::filesystem::path fs_path(const QString& p) {
    return std::filesystem::path(p.toStdU16String());
}

// The same file under two names: the same path, or (for files that exist) the same inode,
// which also catches symbolic and hard links.
bool same_file(const QString& a, const QString& b) {
    if (QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath())
        return true;
    std::error_code ec;
    return std::filesystem::equivalent(fs_path(a), fs_path(b), ec) && !ec;
}
}  // namespace

ConvertJobSettings make_convert_settings(const QString& input_path, const QString& output_path,
                                         const QString& quality) {
    ConvertJobSettings s;
    s.input_path = input_path;
    s.output_path = output_path;
    s.input_ext = extension_of(input_path).toLower();
    s.output_ext = extension_of(output_path).toLower();
    s.quality = quality;
    return s;
}

const QStringList& video_extensions() {
    static const QStringList list{
        QStringLiteral(".mp4"),  QStringLiteral(".avi"), QStringLiteral(".mov"),
        QStringLiteral(".mkv"),  QStringLiteral(".wmv"), QStringLiteral(".flv"),
        QStringLiteral(".webm"), QStringLiteral(".m4v"), QStringLiteral(".mts")};
    return list;
}

const QStringList& picture_extensions() {
    static const QStringList list{QStringLiteral(".jpg"),  QStringLiteral(".jpeg"),
                                  QStringLiteral(".png"),  QStringLiteral(".bmp"),
                                  QStringLiteral(".tiff"), QStringLiteral(".webp")};
    return list;
}

std::optional<QString> convert_start_error(const QString& input_path, const QString& output_path) {
    if (input_path.isEmpty())
        return QStringLiteral("请选择输入文件");
    if (output_path.isEmpty())
        return QStringLiteral("请选择输出文件");
    if (!QFileInfo::exists(input_path))
        return QStringLiteral("输入文件不存在");
    if (same_file(input_path, output_path)) {
        return QStringLiteral("输出文件不能与输入文件相同，请另选输出路径");
    }
    return std::nullopt;
}

void make_output_folder(const QString& output_path) {
    const QString folder = folder_part(output_path);
    if (folder.isEmpty() || QFileInfo::exists(folder))
        return;
    std::error_code ec;
    std::filesystem::create_directories(fs_path(folder), ec);
    if (ec) {
        throw Failure(QStringLiteral("无法创建输出文件夹: %1")
                          .arg(QString::fromLocal8Bit(ec.message().c_str())));
    }
}

JobOutcome convert_file(const ConvertJobSettings& s, Reporter& reporter,
                        const CancelToken& cancel) {
    try {
        reporter.log(QStringLiteral("🔄 开始格式转换..."));
        reporter.status(QStringLiteral("🔄 转换中..."), 20);
        if (video_extensions().contains(s.input_ext)) {
            _convert_video_file(s.input_path, s.output_path, s.input_ext, s.output_ext, s.quality,
                                reporter, cancel, s.video);
        } else if (picture_extensions().contains(s.input_ext)) {
            _convert_image_file(s.input_path, s.output_path, s.input_ext, s.output_ext, s.quality,
                                reporter, cancel);
        } else {
            throw Failure(QStringLiteral("不支持的文件格式"));
        }
        return JobOutcome::done();
    } catch (const Cancelled&) {
        return JobOutcome::stopped();
    } catch (...) {
        const QString error = current_exception_text();
        reporter.log(QStringLiteral("❌ 转换失败: ") + error);
        reporter.status(QStringLiteral("转换失败"), 0);
        return JobOutcome::failed(error);
    }
}

}  // namespace corvanta
