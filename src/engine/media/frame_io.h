// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <opencv2/core.hpp>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"
#include "engine/media/av_util.h"
#include "engine/media/encoder_settings.h"
#include "engine/media/deinterlace.h"

namespace corvanta {

// Pictures in B, G, R order: 8 bits a sample (CV_8UC3) for an 8-bit source, 16 bits
// (CV_16UC3, the full 0-65535 scale) for a deeper one, so nothing is rounded to 8 bits on the way.
using Frame = cv::Mat;
using FrameSequence = std::vector<Frame>;

// How a video's samples are to be read as colours; copied from the decoder to the encoder, so
// that players show the output as they showed the source.
struct VideoColour {
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVChromaLocation chroma_location = AVCHROMA_LOC_UNSPECIFIED;
};

// A piece of the video stream's side data (mastering display, content light level, display
// matrix), kept as its bytes.
struct StreamSideData {
    AVPacketSideDataType type;
    QByteArray bytes;
};

// What the written video needs to know of its source.
struct VideoSourceInfo {
    QString path;
    int stream_index = -1;
    AVRational time_base{1, 1};
    AVRational frame_rate{0, 1};  // the nominal rate; 0/1 when the container gives none
    bool constant_rate = false;   // frames on that rate's grid (some slots may be empty)
    int64_t start_time = 0;       // the file's earliest time, in microseconds
    int width = 0;
    int height = 0;
    AVPixelFormat pixel_format = AV_PIX_FMT_NONE;
    int bits = 8;  // per sample
    AVRational sample_aspect{0, 1};
    VideoColour colour;
    std::vector<StreamSideData> side_data;
    double duration = 0.0;  // the video stream's, in seconds; 0 when unknown
    int audio_streams = 0;  // in the whole file
};

// One decoded picture with its own time.
struct DecodedFrame {
    Frame image;
    int64_t pts = 0;         // in the stream's time base, rising
    int64_t duration = 0;    // in the stream's time base; 0 when unknown
    SharedAvFrame original;  // the decoder's own picture, for writing it again unchanged
};

// The source's streams besides the picture as the job's one reader of the file meets them:
// their facts (codec parameters, time bases, tags, chapters) copied when the file opens, before
// any other thread reads it, and their packets queued in the order they were read, for the
// writer to take in step with the video it encodes.
class OtherStreams {
public:
    OtherStreams(const AVFormatContext* input, int video_stream_index);
    ~OtherStreams();
    OtherStreams(const OtherStreams&) = delete;
    OtherStreams& operator=(const OtherStreams&) = delete;

    // The source's streams, chapters and tags without its reader: nothing is read through it.
    AVFormatContext* layout() const { return layout_; }
    // FFmpeg's name of the source's container ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm"…).
    const QString& input_format() const { return input_format_; }
    // The reader's side: a packet of any stream but the picture, taken over.
    void push(AVPacket* packet);
    // The writer's side: the oldest packet not yet taken, or false when none has been read.
    bool pop(AVPacket* packet);
    // The bytes read and not yet taken.
    size_t queued_bytes() const;

private:
    struct Queue;
    void copy_layout(const AVFormatContext* input, int video_stream_index);
    AVFormatContext* layout_ = nullptr;
    QString input_format_;
    std::unique_ptr<Queue> queue_;
};

// One pass over a video file's first video stream through FFmpeg's libraries. Both the
// whole-file reader and the streaming job read through it, so they open, measure and stop
// reading in the same way. A damaged packet is skipped, as players do; reading ends at the end
// of the file.
class FrameReader {
public:
    // Throws Failure "无法打开视频文件: {path}" with the path as given.
    explicit FrameReader(const QString& video_path);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // The container's rate, unrounded; 0 when it reports none.
    double fps() const { return fps_; }
    // The container's own count; may be 0 or wrong.
    int reported_frame_count() const { return reported_frames_; }
    const VideoSourceInfo& info() const { return info_; }
    // Packets the decoder refused and pictures it handed out as broken, so far; safe to ask
    // from another thread than the one reading.
    int damaged_pictures() const;
    // The depth of pictures deeper than the first one (brought to its depth), or 0; safe from
    // another thread too.
    int deeper_bits() const;

    // The next frame; false at the end of the stream.
    bool read(Frame& frame);
    // With its time and, when `keep_original`, the decoder's picture.
    bool read(DecodedFrame& frame, bool keep_original = true);
    // From now on every frame read is deinterlaced (deinterlace.h), as shot in `order`.
    void deinterlace(FieldOrder order);
    // Moves so that the next read is the first frame at or after `seconds` (from the stream's
    // start); false when the file cannot seek there. Not `exact`: the next read is the key
    // frame at or before `seconds`, the one frame decoded, for a preview near a time.
    bool seek(double seconds, bool exact = true);
    // Decodes the next frame and lets it go unconverted; false at the end of the stream.
    bool skip();
    // From now on the packets of the other streams are kept for the writer rather than
    // skipped: the file is read once for the picture and the rest. Asked before reading.
    std::shared_ptr<OtherStreams> hand_other_streams();

private:
    struct State;
    std::unique_ptr<State> state_;
    VideoSourceInfo info_;
    double fps_ = 0.0;
    int reported_frames_ = 0;
};

// The source's facts without decoding a frame; none when it has no video stream that opens.
std::optional<VideoSourceInfo> probe_video_source(const QString& path);

class MediaWriter;

// A video writer at a constant rate for callers that only have pictures (the whole-sequence
// writer, the benchmarks): H.264 in the container the name says, every frame brought to the
// size it was opened with.
class FrameWriter {
public:
    // Throws Failure "无法创建视频文件" when the file cannot be made.
    FrameWriter(const QString& output_path, double fps, cv::Size size);
    ~FrameWriter();
    cv::Size size() const { return size_; }
    // Writes the frame, first resizing it bilinearly when its size differs; returns whether it
    // had to be resized.
    bool write(const Frame& frame);
    // Completes the file; it is whole only after this.
    void close();

private:
    std::unique_ptr<MediaWriter> writer_;
    cv::Size size_;
    int64_t index_ = 0;
};

// The texts both readers and both writers share.
QString extract_start_line(const QString& video_path);
QString video_info_line(double fps, int total_frames);
QString extract_progress_status(int frame_count, int total_frames);
QString extract_done_line(int frame_count);
QString save_start_line(const QString& output_path);
QString save_progress_status(int written, int total_frames);
QString save_done_line(const QString& output_path);
QString size_mismatch_line();
QString size_adjusted_line();

struct ExtractedVideo {
    FrameSequence frames;
    double fps = 0.0;
};

// Decodes a whole video into memory. `max_frames` 0 reads everything.
ExtractedVideo extract_frames(const QString& video_path, Reporter& reporter, int max_frames = 0);

// Encodes a whole sequence, resizing frames that differ from the first one.
void save_video(const FrameSequence& frames, const QString& output_path, double fps,
                Reporter& reporter);

}  // namespace corvanta
