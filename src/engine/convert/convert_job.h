// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "engine/convert/video_convert.h"
#include "engine/platform/media_extensions.h"  // the lists the dispatch decides by
#include "engine/core/cancel.h"
#include "engine/core/reporter.h"

namespace corvanta {

// Everything one conversion needs, read once when it starts.
struct ConvertJobSettings {
    QString input_path;
    QString output_path;
    QString input_ext;                           // lower case, with the dot; may be empty
    QString output_ext;                          // the same
    QString quality = QStringLiteral("medium");  // "low", "medium" or "high"
    VideoConvertOptions video;
    // Keep: a file found at the output when the result is ready stays; the job ends skipped.
    Existing existing_output = Existing::Replace;
};

// Fills in both extensions, in lower case, from the two paths.
ConvertJobSettings make_convert_settings(const QString& input_path, const QString& output_path,
                                         const QString& quality);

// The checks made before a conversion starts, in the order the user meets them: no input, no
// output, an input that does not exist or is a folder, the output rules of output_policy.h,
// and an output of the other kind (a video into a picture or the reverse). Returns the text
// for the "错误" box, or none when the start may go on.
std::optional<QString> convert_start_error(const QString& input_path, const QString& output_path);

// Creates the output's folder and its missing parents; throws Failure with the reason.
void make_output_folder(const QString& output_path);

// The whole conversion: announces itself, picks the converter by the input's extension, and on
// failure logs "❌ 转换失败: …" with the status "转换失败" at 0. A stopped conversion reports
// nothing more and leaves nothing behind; one that kept a file it found at its output (with
// Existing::Keep) logs why and ends skipped.
JobOutcome convert_file(const ConvertJobSettings& settings, Reporter& reporter,
                        const CancelToken& cancel);

}  // namespace corvanta
