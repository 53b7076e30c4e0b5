#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "engine/core/reporter.h"
#include "engine/media/output_policy.h"
#include "engine/media/temp_files.h"
#include "engine/video/frame_io.h"

namespace corvanta {

// Where the streaming job puts its frames: an MP4 file or a numbered picture sequence.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // The path named in "💾 正在保存视频: …" and "✅ 视频保存到: …".
    virtual QString path() const = 0;
    // Called once, with the first frame's size; throws Failure when nothing can be written.
    virtual void open(cv::Size size, double fps) = 0;
    // Writes one frame, resized to the opened size when it differs; returns whether it was.
    virtual bool write(const Frame& frame) = 0;
    // Completes the written files.
    virtual void close() = 0;
};

// An H.264 MP4 through FrameWriter. Odd frame sizes are cropped to even (even_size.h), with a
// line to `reporter` when one is given.
class VideoFileSink final : public FrameSink {
public:
    // `shown_path` is the file the user will get, when the frames go to a temporary file first.
    explicit VideoFileSink(QString path, Reporter* reporter = nullptr, QString shown_path = {})
        : path_(std::move(path)), shown_path_(std::move(shown_path)), reporter_(reporter) {}
    QString path() const override { return shown_path_.isEmpty() ? path_ : shown_path_; }
    void open(cv::Size size, double fps) override;
    bool write(const Frame& frame) override;
    void close() override;

private:
    QString path_;
    QString shown_path_;
    Reporter* reporter_;
    std::optional<FrameWriter> writer_;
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
    void open(cv::Size size, double fps) override;
    bool write(const Frame& frame) override;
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
    void open(cv::Size, double) override {}
    bool write(const Frame& frame) override {
        frames.push_back(frame.clone());
        return false;
    }
    void close() override {}
    FrameSequence frames;
};

}  // namespace corvanta
