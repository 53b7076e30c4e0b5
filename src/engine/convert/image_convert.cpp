#include "engine/convert/image_convert.h"

#include "engine/core/failure.h"

namespace corvanta {

int picture_quality_for(const QString& quality) {
    if (quality == QLatin1String("high"))
        return 95;
    if (quality == QLatin1String("medium"))
        return 85;
    return 70;
}

void _convert_image_file(const QString&, const QString&, const QString& input_ext,
                         const QString& output_ext, const QString&, Reporter& reporter,
                         const CancelToken&) {
    reporter.log(QStringLiteral("🖼️ 图片转换: %1 → %2")
                     .arg(input_ext.toUpper(), output_ext.toUpper()));
    reporter.status(QStringLiteral("🖼️ 图片转换中..."), 30);
    throw Failure(QStringLiteral("图片转换失败: 图片读写尚未就绪"));
}

}  // namespace corvanta
