// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

extern "C" {
#include <libavformat/avformat.h>
}

namespace corvanta {

// Whether a file's tags hold keys in reverse-domain form ("com.apple.quicktime.make",
// "com.apple.quicktime.location.ISO6709"): a phone's make, model, place and time of shooting,
// which QuickTime keeps as "mdta" keys. FFmpeg's MOV and MP4 muxers write those only when told
// to (movflags use_metadata_tags); left to themselves they drop them without a word.
bool has_keyed_metadata(const AVDictionary* metadata);

// The muxer options that keep `metadata` in `output` (its movflags when it has them); the
// caller frees the result. None when nothing needs saying.
AVDictionary* metadata_muxer_options(const AVFormatContext* output, const AVDictionary* metadata);

// The ffmpeg output options that keep the source's file tags in a conversion: the global tags
// (ffmpeg copies them but drops creation_time, which is said again here), and the keyed ones
// into MOV and MP4. Empty when the source cannot be opened.
QStringList kept_metadata_arguments(const QString& input_path, const QString& output_path);

// The ffmpeg output options that keep every frame at its own time: a variable-rate clip (a
// phone's) would otherwise be made constant at its nominal rate, with frames repeated to fill
// it (162 became 719 at 120 FPS). AVI, which can only state one rate, keeps ffmpeg's way.
QStringList kept_timing_arguments(const QString& output_path);

// Puts `options` in an ffmpeg argument vector just before `output_arg` (output options after
// the output's name are ignored); at the end when it is not there.
void insert_before_output(QStringList& args, const QString& output_arg, const QStringList& options);

}  // namespace corvanta
