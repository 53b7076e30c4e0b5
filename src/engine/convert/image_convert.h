// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"
#include "engine/image/picture.h"

namespace corvanta {

// The quality number JPEG and WebP take from a preset: 95, 85, and 70 for anything else.
int picture_quality_for(const QString& quality);

// The encoder settings for an output extension (any case): JPEG takes the quality and the
// optimised tables, PNG its smallest output, WebP the quality; the rest the encoders' defaults.
SaveOptions picture_save_options(const QString& output_ext, const QString& quality);

// Re-saves a picture in the format its output extension names, flattening for JPEG. Writes
// beside the output and renames on success; reports its own success line, status and box.
// Throws Failure ("图片转换失败: …"), or OutputKept when `existing` is Keep and a file is
// at the output.
void _convert_image_file(const QString& input_path, const QString& output_path,
                         const QString& input_ext, const QString& output_ext,
                         const QString& quality, Reporter& reporter, const CancelToken& cancel,
                         Existing existing = Existing::Replace);

}  // namespace corvanta
