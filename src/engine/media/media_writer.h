// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "engine/core/cancel.h"
#include "engine/core/reporter.h"
#include "engine/media/encoder_settings.h"
#include "engine/media/frame_io.h"

namespace corvanta {

// The video stream as the job hands it to the writer.
struct VideoOutputFormat {
    cv::Size size;
    AVRational time_base{1, 25};   // of the times given to write()
    AVRational frame_rate{25, 1};  // nominal, for the container and the encoder
    int source_bits = 8;
    AVPixelFormat source_pixel_format = AV_PIX_FMT_NONE;
    AVRational sample_aspect{0, 1};
    VideoColour colour;
    std::vector<StreamSideData> side_data;
};

// Which of the source's other streams (sound, subtitles, chapters, the file's tags) go into the
// same file, in the same pass as the video.
struct StreamCopyPlan {
    // Their facts and packets, from the job's reader (FrameReader::hand_other_streams).
    std::shared_ptr<OtherStreams> others;
    int video_stream_index = -1;
    int64_t start_time = 0;  // microseconds taken off every time, as off the video's
    bool sound = true;       // slow motion goes without: it would be out of step
    bool video_only = false;  // a part of a film: the join adds every other stream, once
    int stretch = 1;         // slow motion: the other streams' times, this many times as long
    AudioMode audio = AudioMode::Copy;
    // Set on the file after the source's own tags (a film part's record of how it was made).
    std::vector<std::pair<std::string, std::string>> tags;
};

// The encoder and its options for a choice, as data.
struct EncoderPlan {
    VideoCodec codec = VideoCodec::H264;
    std::string encoder;  // FFmpeg's encoder name
    std::vector<std::pair<std::string, std::string>> options;
};
EncoderPlan plan_encoder(const EncoderSettings& settings, int source_bits);

// Refuses, before anything runs, an output whose container (by its extension; none means MP4)
// FFmpeg does not know or cannot hold the codec. The reason in Chinese, or an empty text.
QString check_output_container(const QString& output_path, VideoCodec codec);

// Encodes the video and copies the other streams into one file through FFmpeg's libraries.
// Every failed write stops at once with the path and the cause in Chinese (a full disk is
// found at the packet that did not fit, not at the end).
class MediaWriter {
public:
    // Writes `path`; the container is chosen by `named_path`'s extension (the user's name, when
    // `path` is a temporary one beside it). `reporter` receives the lines about other streams.
    MediaWriter(const QString& path, const QString& named_path, const EncoderSettings& encoder,
                const VideoOutputFormat& format, const StreamCopyPlan* copy, Reporter* reporter);
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // The size frames are written at: the opened size, less a column or a row where the pixel
    // format needs even sides.
    cv::Size frame_size() const;
    VideoCodec codec() const;

    // One frame at `pts` (in the format's time base) lasting `duration`. `original`, when
    // given, is the decoder's picture this frame is unchanged from: it goes to the encoder as
    // it was decoded, so a lossless output gives the source's samples back exactly.
    void write(const Frame& image, int64_t pts, int64_t duration,
               const AVFrame* original = nullptr);
    // The stop request that ends a wait for the encoder (see EncoderWatchdog).
    void watch(const CancelToken* cancel);
    // Drains the encoder, copies the rest of the other streams, completes the file.
    void finish();
    // How long the written video lasts, from its first frame's time to the end of its last.
    double video_duration() const;
    // The other streams with at least `at_least` damaged packets ("音轨 1 (aac) 有 12 处数据损坏").
    QStringList damaged_streams(int at_least = 1) const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace corvanta
