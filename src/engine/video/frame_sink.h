// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "engine/core/reporter.h"
#include "engine/platform/output_policy.h"
#include "engine/platform/temp_files.h"
#include "engine/media/frame_io.h"
#include "engine/media/media_writer.h"

namespace corvanta {

// What the stream tells its sink once, with the first frame.
struct SinkFormat {
    cv::Size size;
    AVRational time_base{1, 25};   // of every frame's pts
    AVRational frame_rate{25, 1};  // the nominal rate as a fraction
    const VideoSourceInfo* source = nullptr;
    const CancelToken* cancel = nullptr;  // the job's, for waits on the encoder
    std::shared_ptr<OtherStreams> other_streams;  // when the sink asked for them
};

// One output frame: its picture, its time and how long it shows, both in the sink's time base.
// `original` is the decoder's picture when the frame is a source frame passed through unchanged.
struct OutputFrame {
    const Frame& image;
    int64_t pts = 0;
    int64_t duration = 1;
    const AVFrame* original = nullptr;
};

// Where the streaming job puts its frames: a video file or a numbered picture sequence.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // The path named in "💾 正在保存视频: …" and "✅ 视频保存到: …".
    virtual QString path() const = 0;
    // Called once, with the first frame's size; throws Failure when nothing can be written.
    virtual void open(const SinkFormat& format) = 0;
    // Writes one frame, resized to the opened size when it differs; returns whether it was.
    virtual bool write(const OutputFrame& frame) = 0;
    // Completes the written files.
    virtual void close() = 0;
    // Whether unchanged source frames are best handed over as the decoder's own pictures.
    virtual bool wants_originals() const { return false; }
    // Whether the source's other streams (sound, subtitles…) go into the output: then the
    // reader keeps their packets for it.
    virtual bool wants_other_streams() const { return false; }
};

// A video file through FFmpeg's libraries, with the source's other streams in the same pass.
// Odd frame sizes are cropped to even where the pixel format needs it (even_size.h), with a line
// to `reporter` when one is given.
class VideoFileSink final : public FrameSink {
public:
    // Writes `path`; `shown_path` is the file the user will get, when the frames go to a
    // temporary name beside it: its extension chooses the container.
    explicit VideoFileSink(QString path, Reporter* reporter = nullptr, QString shown_path = {},
                           EncoderSettings encoder = {},
                           std::optional<StreamCopyPlan> copy = std::nullopt);
    ~VideoFileSink() override;
    QString path() const override { return shown_path_.isEmpty() ? path_ : shown_path_; }
    void open(const SinkFormat& format) override;
    bool write(const OutputFrame& frame) override;
    void close() override;
    bool wants_originals() const override { return true; }
    bool wants_other_streams() const override { return copy_.has_value(); }
    // How long the written video lasts, in seconds; 0 before close().
    double video_duration() const;
    // The other streams with at least `at_least` damaged packets, each named; none before
    // close().
    QStringList damaged_streams(int at_least = 1) const;

private:
    QString path_;
    QString shown_path_;
    Reporter* reporter_;
    EncoderSettings encoder_;
    std::optional<StreamCopyPlan> copy_;
    std::unique_ptr<MediaWriter> writer_;
    cv::Size opened_size_;
};

// The numbered pattern for a sequence output (output_policy.h says which are): a folder becomes
// "folder/%06d.png".
QString frame_sequence_pattern(const QString& output_path);
// The first file already there that the pattern could name (any number), or none: a sequence
// never replaces or joins files that exist.
std::optional<QString> first_taken_sequence_file(const QString& pattern);
// The pattern's file for frame `index` ("frames/%06d.png", 7 -> "frames/000007.png").
QString frame_sequence_file(const QString& pattern, int index);

// Numbered pictures, frame 0 first. Each is written beside its target under a temporary name
// and renamed into place only by commit(), so a stopped or failed job leaves the folder as it
// was.
class FrameSequenceSink final : public FrameSink {
public:
    explicit FrameSequenceSink(const QString& output_path);
    QString path() const override { return pattern_; }
    void open(const SinkFormat& format) override;
    bool write(const OutputFrame& frame) override;
    void close() override {}
    // Puts every picture in place; a stop is honoured only before the first one.
    void commit(const CancelToken* cancel = nullptr);

private:
    QString pattern_;
    cv::Size size_;
    std::vector<std::unique_ptr<AtomicOutput>> files_;
};

// Every frame kept in memory, in order: for callers that look at the frames themselves (the
// quality benchmark scores them, tests compare them) rather than keep a file.
class MemoryFrameSink final : public FrameSink {
public:
    QString path() const override { return QStringLiteral("(memory)"); }
    void open(const SinkFormat& format) override { time_base = format.time_base; }
    bool write(const OutputFrame& frame) override {
        frames.push_back(frame.image.clone());
        seconds.push_back(static_cast<double>(frame.pts) * av_q2d(time_base));
        return false;
    }
    void close() override {}
    FrameSequence frames;
    std::vector<double> seconds;  // each frame's time
    AVRational time_base{1, 1};
};

}  // namespace corvanta
