// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/convert/convert_job.h"

#include <QFileInfo>

#include "engine/convert/image_convert.h"
#include "engine/core/failure.h"
#include "engine/core/job_queue.h"
#include "engine/platform/files.h"
#include "engine/platform/paths.h"
#include "engine/image/picture.h"
#include "engine/platform/output_policy.h"

namespace corvanta {

// Checks, prepares and runs the conversion of one file, video or picture. The settings carry both
// extensions in lower case, and convert_file picks the converter from the stored input extension
// without looking at the path again. The start check is a separate call that returns its reason as
// text, whereas failures during the run go through the handlers given to run_guarded. Progress and
// results reach the user through the Reporter.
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

// Returns at the first problem, so the order decides which text is shown. The empty checks come
// first, since the later ones need real paths. An input extension in neither list passes here and
// is refused by convert_file.
std::optional<QString> convert_start_error(const QString& input_path, const QString& output_path) {
    if (input_path.isEmpty())
        return QStringLiteral("请选择输入文件");
    if (output_path.isEmpty())
        return QStringLiteral("请选择输出文件");
    if (const QString reason = unusable_name_reason(input_path); !reason.isEmpty())
        return reason;
    // One status answers all three questions below. Existence is asked first so that a missing
    // input gets its own text, not the one for an irregular file.
    const FileStatus input = file_status(input_path);
    if (!input.exists)
        return QStringLiteral("输入文件不存在");
    if (input.is_folder)
        return QStringLiteral("输入路径是一个文件夹，请选择文件: %1").arg(input_path);
    // A pipe or a device would keep the converter waiting for data that may never come.
    if (!input.is_file)
        return QStringLiteral("输入的不是普通文件: %1").arg(input_path);
    // The check converts to true when the output must be refused, and its reason is then the text
    // to show.
    if (const OutputCheck check = check_output(input_path, output_path))
        return check.reason;
    // The converters follow the input's kind; an output of the other kind could only fail late
    // or, worse, hold a video under a picture's name.
    const QString in_ext = extension_of(input_path).toLower();
    // Lower case on both sides lets "CLIP.MP4" be matched against the lists like "clip.mp4".
    const QString out_ext = extension_of(output_path).toLower();
    if (video_extensions().contains(in_ext) && is_known_picture_extension(out_ext)) {
        return QStringLiteral("视频不能转换为图片格式 (%1)，请选择视频格式的输出文件: %2")
            .arg(out_ext, output_path);
    }
    // Stricter than the video case: a picture needs a known picture extension, so an output
    // without one is refused too, while a video is only kept away from picture extensions.
    if (picture_extensions().contains(in_ext) && !is_known_picture_extension(out_ext)) {
        return out_ext.isEmpty()
                   ? QStringLiteral("图片的输出文件需要图片扩展名: %1").arg(output_path)
                   : QStringLiteral("图片不能转换为 %1 格式，请选择图片格式的输出文件: %2")
                         .arg(out_ext, output_path);
    }
    return std::nullopt;
}

// The input argument stays empty because only the output path matters for this step.
void make_output_folder(const QString& output_path) {
    prepare_output({}, output_path);
}

JobOutcome convert_file(const ConvertJobSettings& s, Reporter& reporter,
                        const CancelToken& cancel) {
    const auto failed = [&reporter](const QString& error) {
        reporter.log(QStringLiteral("❌ 转换失败: ") + error);
        reporter.status(QStringLiteral("转换失败"), 0);
    };
    // Only logs: a kept file is no failure, so the status is not set back to 0 as it is above.
    const auto skipped = [&reporter](const QString& reason) {
        reporter.log(QStringLiteral("⏭️ ") + reason);
    };
    return run_guarded(
        [&] {
            reporter.log(QStringLiteral("🔄 开始格式转换..."));
            reporter.status(QStringLiteral("🔄 转换中..."), 20);
            // The lookup is case-sensitive, so it relies on input_ext being lower case, as
            // make_convert_settings leaves it.
            if (video_extensions().contains(s.input_ext)) {
                _convert_video_file(s.input_path, s.output_path, s.input_ext, s.output_ext,
                                    s.quality, reporter, cancel, s.existing_output, s.video);
            } else if (picture_extensions().contains(s.input_ext)) {
                _convert_image_file(s.input_path, s.output_path, s.input_ext, s.output_ext,
                                    s.quality, reporter, cancel, s.existing_output);
            } else {
                // Thrown inside the guarded work so that it is reported like a converter's own
                // failure. The text tells a missing extension from an unsupported one.
                throw Failure(
                    QStringLiteral("不支持的文件格式: %1 (%2)")
                        .arg(shown_path(file_name(s.input_path)),
                             s.input_ext.isEmpty()
                                 ? QStringLiteral("文件名没有扩展名，无法判断是视频还是图片")
                                 : QStringLiteral("%1 不在可转换的视频和图片格式之内")
                                       .arg(s.input_ext)));
            }
            return JobOutcome::done();
        },
        failed, skipped);
}

}  // namespace corvanta
