// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/convert/image_convert.h"

#include "engine/core/failure.h"
#include "engine/image/picture.h"

namespace corvanta {

// Converts one picture by loading it, adapting it to the output format and saving it again. The
// quality word becomes a number that only JPEG and WebP receive, and the caller's cancel token and
// existing-file rule travel to save_picture inside the options.
int picture_quality_for(const QString& quality) {
    if (quality == QLatin1String("high"))
        return 95;
    if (quality == QLatin1String("medium"))
        return 85;
    return 70;
}

SaveOptions picture_save_options(const QString& output_ext, const QString& quality) {
    const QString ext = output_ext.toLower();
    SaveOptions options;
    if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg")) {
        options.quality = picture_quality_for(quality);
        options.optimize = true;
    } else if (ext == QLatin1String(".png")) {
        options.optimize = true;
    } else if (ext == QLatin1String(".webp")) {
        options.quality = picture_quality_for(quality);
    }
    return options;
}

void _convert_image_file(const QString& input_path, const QString& output_path,
                         const QString& input_ext, const QString& output_ext,
                         const QString& quality, Reporter& reporter, const CancelToken& cancel,
                         Existing existing) {
    reporter.log(QStringLiteral("🖼️ 图片转换: %1 → %2")
                     .arg(input_ext.toUpper(), output_ext.toUpper()));
    reporter.status(QStringLiteral("🖼️ 图片转换中..."), 30);
    try {
        Picture picture = load_picture(input_path);
        const QString ext = output_ext.toLower();
        // JPEG cannot store transparency, so the picture is flattened before saving.
        if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg")) {
            picture = flatten_for_jpeg(picture);
        }
        // Loading does not get the token, so a stop requested meanwhile is noticed here, before
        // the save begins.
        cancel.throw_if_cancelled();
        SaveOptions options = picture_save_options(output_ext, quality);
        options.metadata_from = input_path;
        // A pointer to the caller's token, valid because the options do not outlive this call.
        options.cancel = &cancel;
        options.existing = existing;
        save_picture(picture, output_path, options);
    } catch (...) {
        rethrow_with_prefix(QStringLiteral("图片转换失败: "));
    }
    // Outside the try block, so success is reported only after save_picture has returned.
    reporter.log(QStringLiteral("✅ 图片转换完成"));
    reporter.status(QStringLiteral("转换完成"), 100);
    reporter.box(Reporter::BoxKind::Info, QStringLiteral("成功"), QStringLiteral("图片转换完成!"));
}

}  // namespace corvanta
