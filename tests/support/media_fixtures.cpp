// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/media_fixtures.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "engine/core/cancel.h"
#include "engine/video/frame_sink.h"
#include "engine/video/video_stream.h"

namespace corvanta::testing {

// Gives tests a scratch folder, small generated clips, ffprobe readings and a way to run programs.
// Clip making and probing both go through run_tool, which starts a process, waits for it and
// returns its trimmed output, while run_program hands the exit code and both output streams back
// to the test. Failures are recorded without stopping the test, so callers carry on with an empty
// or partial result. A ScratchDir has to outlive the use of the paths it gives out, since its
// destructor deletes what they point to.
ScratchDir::ScratchDir() : dir_(QDir::tempPath() + QStringLiteral("/corvanta test 测试-XXXXXX")) {
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_TRUE(dir_.isValid());
}

ScratchDir::~ScratchDir() {
    // By the names' bytes: QTemporaryDir cannot remove a file whose name is no UTF-8.
    std::error_code ignored;
    // This runs before the destructor of dir_, which then finds nothing left to remove. The
    // error_code overload keeps a file system error from throwing out of a destructor.
    std::filesystem::remove_all(QFile::encodeName(dir_.path()).toStdString(), ignored);
}

bool have_ffmpeg() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

QString opencv_doc_file(const QString& name) {
    return QStringLiteral("/usr/share/doc/opencv-doc/examples/data/") + name;
}

namespace {
// A timeout returns an empty string. A non-zero exit code also fails the test, but whatever the
// tool printed is still returned.
QString run_tool(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    // Also false when the tool could not be started at all, so a missing executable is reported
    // here too.
    if (!process.waitForFinished(120000)) {
        ADD_FAILURE() << tool.toStdString() << " did not finish";
        process.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while its
        // child still runs.
        process.waitForFinished();
        return {};
    }
    if (process.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString() << " " << arguments.join(u' ').toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}
}  // namespace

void run_ffmpeg(const QStringList& arguments) {
    // "-y" overwrites an existing output file instead of asking, and "-v error" limits the
    // messages to errors, which keeps the failure text short.
    run_tool(QStringLiteral("ffmpeg"),
             QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} +
                 arguments);
}

// The argument order matters: ffmpeg applies options to the next file named, so the inputs come
// first, then the mapping and output options, then the path. Input 0 is the picture, and inputs 1
// and up are the tones.
QString make_test_clip(const ScratchDir& dir, const QString& name, int width, int height,
                       double fps, int frames, const QString& audio_codec,
                       const QString& video_codec, int audio_tracks) {
    const QString path = dir.file(name);
    const QString size = QStringLiteral("%1x%2").arg(width).arg(height);
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=%1:rate=%2").arg(size).arg(fps)};
    // Without an audio codec the track count is ignored, so no tone is generated.
    const int tracks = audio_codec.isEmpty() ? 0 : audio_tracks;
    for (int i = 0; i < tracks; ++i) {
        // For 50 frames at 25 fps and two tracks this adds tones of 440 Hz and 880 Hz, each
        // 2.000000 seconds long.
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2")
                    .arg(440 * (i + 1))
                    .arg(frames / fps, 0, 'f', 6);
    }
    // One input, one track each; ffmpeg would otherwise take a single sound track.
    if (tracks > 1) {
        // Runs up to and including `tracks` because the picture takes index 0: two tracks map
        // inputs 0, 1 and 2.
        for (int i = 0; i <= tracks; ++i)
            args << QStringLiteral("-map") << QString::number(i);
    }
    // With a sound track the clip is cut by time: a frame limit would end the file before the
    // audio encoder had written its packets.
    if (audio_codec.isEmpty()) {
        // The test pattern has no end of its own, so this limit is what finishes a silent clip.
        args << QStringLiteral("-frames:v") << QString::number(frames);
    } else {
        args << QStringLiteral("-t") << QString::number(frames / fps, 'f', 6);
    }
    // yuv420p halves the chroma planes in both directions, so libx264 needs an even width and
    // height.
    args << QStringLiteral("-c:v") << video_codec << QStringLiteral("-pix_fmt")
         << QStringLiteral("yuv420p");
    if (!audio_codec.isEmpty()) {
        // The tone lasts exactly as long as the picture. (-shortest would cut the audio early:
        // the video encoder's delay makes the audio look like the longer stream.)
        args << QStringLiteral("-c:a") << audio_codec;
    }
    args << path;
    run_ffmpeg(args);
    return path;
}

corvanta::FrameSequence stream_doubled(const QString& clip, corvanta::Reporter& reporter) {
    corvanta::MemoryFrameSink sink;
    corvanta::StreamSettings settings;
    settings.factor = 2;
    settings.enhance = false;
    corvanta::stream_video(clip, sink, settings, reporter, corvanta::CancelToken());
    // A member of a local is not moved implicitly on return; without std::move all the frames
    // would be copied.
    return std::move(sink.frames);
}

// The output format strips section wrappers and keys, leaving bare values, one per line when the
// selector matches several streams. A selector that matches none gives an empty string, which
// has_audio_stream relies on.
QString probe_value(const QString& path, const QString& stream_selector, const QString& entry) {
    return run_tool(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
         stream_selector, QStringLiteral("-show_entries"), QStringLiteral("stream=") + entry,
         QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1:nokey=1"), path});
}

// "-count_frames" makes ffprobe read through the whole stream, and nb_read_frames is only filled
// in then. Text that is no number gives 0.
int probe_frame_count(const QString& path) {
    const QString out = run_tool(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
         QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"),
         QStringLiteral("default=noprint_wrappers=1:nokey=1"), path});
    return out.toInt();
}

bool has_audio_stream(const QString& path) {
    return !probe_value(path, QStringLiteral("a"), QStringLiteral("codec_name")).isEmpty();
}

// Unlike run_tool, a non-zero exit code does not fail the test here; it is returned for the test
// to judge.
ProgramRun run_program(const QString& program, const QStringList& args, const QString& folder,
                       const QByteArray& input) {
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, args);
    process.write(input);
    // The channel closes once the buffered input has been written, so a program that reads to the
    // end of its input does not wait forever.
    process.closeWriteChannel();
    ProgramRun run;
    if (!process.waitForFinished(300000)) {
        ADD_FAILURE() << program.toStdString() << " did not finish";
        process.kill();
        process.waitForFinished();
        // Still holds its defaults: exit code -1 and no output.
        return run;
    }
    // exitCode() only means something after a normal exit, so a crash is mapped to -1.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QStringList lines_of(const QString& text) {
    return text.split(u'\n', Qt::SkipEmptyParts);
}

QStringList processes_mentioning(const QString& marker) {
    QStringList found;
    const QByteArray needle = marker.toLocal8Bit();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        // Only the success flag matters: a folder such as "1234" is a process, while "self" or
        // "sys" is skipped.
        pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A process may end between the listing and this open; it is then simply left out.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QByteArray text = cmdline.readAll();
        // Matched while the arguments are still separated by NUL bytes, so a marker containing a
        // blank must lie within one argument and cannot match across two.
        if (text.contains(needle)) {
            text.replace('\0', ' ');
            found << pid + u' ' + QString::fromLocal8Bit(text);
        }
    }
    return found;
}

QStringList folder_entries(const QString& folder) {
    // QDir::System adds entries such as broken links and pipes, which would otherwise go unlisted.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A helper's failed assertion only ends the helper, so EXPECT does what ASSERT would and
    // leaves the path to return.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    // The data is flushed when `file` is destroyed on return, so the caller can read the path at
    // once.
    file.write(bytes);
    return path;
}

corvanta::VideoJobSettings small_video_job(const QString& in, const QString& out, int factor,
                                           std::optional<corvanta::VideoCodec> codec) {
    corvanta::VideoJobSettings s;
    s.input_path = in;
    s.output_path = out;
    s.interpolation_factor = factor;
    s.enhancement_level = 0;
    s.parallel_pairs = 2;
    s.encoder.codec = codec;
    return s;
}

}  // namespace corvanta::testing
