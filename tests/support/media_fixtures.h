// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "engine/core/reporter.h"
#include "engine/media/encoder_settings.h"
#include "engine/media/frame_io.h"
#include "engine/video/video_job.h"

namespace corvanta::testing {

// A scratch folder for one test, removed afterwards. Its path holds a blank and Chinese
// characters on purpose, so every test also covers such paths.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

bool have_ffmpeg();

// A file of opencv-doc's sample data (photos and clips), by name: real media for the tests that
// need it. The test command's set-up installs the package; a test skips when the file is not
// there.
QString opencv_doc_file(const QString& name);

// The live processes whose command line mentions `marker` (a scratch folder's path, say), read
// from the process table; zombies, whose command line is gone, do not count.
QStringList processes_mentioning(const QString& marker);

// What a program said and how it ended; exit_code is -1 for a crash or a run that did not end.
struct ProgramRun {
    int exit_code = -1;
    QString out;
    QString err;
};
// Runs `program` in `folder` (the current one when empty) with `input` on its standard input,
// which is then closed; fails the test when it has not ended after five minutes.
ProgramRun run_program(const QString& program, const QStringList& args, const QString& folder = {},
                       const QByteArray& input = {});
// A program's output, line by line, without empty lines.
QStringList lines_of(const QString& text);

// Everything in a folder, hidden files included, by name.
QStringList folder_entries(const QString& folder);

// A file's bytes; empty when it cannot be read (a missing file reads as empty).
QByteArray read_file(const QString& path);
// Writes `bytes` to `path`, failing the test when the file cannot be opened; returns `path`.
QString write_file(const QString& path, const QByteArray& bytes);

// Runs the real ffmpeg with these arguments (after "-v error -y"); fails the test on error.
void run_ffmpeg(const QStringList& arguments);

// A small clip from ffmpeg's test sources: moving pattern, optional sine tone.
// `audio_codec` empty means no audio track; `audio_tracks` tones (440 Hz, 880 Hz, …) otherwise.
QString make_test_clip(const ScratchDir& dir, const QString& name, int width, int height,
                       double fps, int frames, const QString& audio_codec = QString(),
                       const QString& video_codec = QStringLiteral("libx264"),
                       int audio_tracks = 1);

// Every frame of `clip` streamed at twice its rate without enhancement, kept in memory, in
// order: the engine's own output, for tests that look at the frames themselves.
// A small video job: `in` to `out` at `factor` times the rate, without enhancement, two pairs
// in flight, written with `codec` (none: the default for the source).
corvanta::VideoJobSettings small_video_job(const QString& in, const QString& out, int factor = 2,
                                           std::optional<corvanta::VideoCodec> codec = {});

corvanta::FrameSequence stream_doubled(const QString& clip, corvanta::Reporter& reporter);

// What ffprobe says about a file: a stream entry of the first video or audio stream.
QString probe_value(const QString& path, const QString& stream_selector, const QString& entry);
int probe_frame_count(const QString& path);  // counts decoded video frames
bool has_audio_stream(const QString& path);

}  // namespace corvanta::testing
