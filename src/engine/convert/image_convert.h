#pragma once

#include <QString>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"

namespace corvanta {

// The quality number JPEG and WebP take from a preset: 95, 85, and 70 for anything else.
int picture_quality_for(const QString& quality);

// Re-saves a picture in the format its output extension names, flattening for JPEG. Writes
// beside the output and renames on success; reports its own success line, status and box.
// Throws Failure ("图片转换失败: …").
void _convert_image_file(const QString& input_path, const QString& output_path,
                         const QString& input_ext, const QString& output_ext,
                         const QString& quality, Reporter& reporter, const CancelToken& cancel);

}  // namespace corvanta
