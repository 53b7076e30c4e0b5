// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include "engine/media/av_util.h"

namespace corvanta {

// How a video's pictures were shot: whole frames, or two fields a frame, one of them first.
enum class FieldOrder { Progressive, TopFirst, BottomFirst };

struct Interlacing {
    FieldOrder order = FieldOrder::Progressive;
    // Found by looking at the pictures (no tag said so), not read from a tag.
    bool detected = false;
    bool interlaced() const { return order != FieldOrder::Progressive; }
};

// The first frames looked at, where no tag says how the video was shot.
inline constexpr int kInterlaceLookFrames = 40;

// How the video stream `stream_index` of `path` (-1: its best one) was shot: by the stream's
// field order where it names one, else by the first pictures' own flags, else by comparing
// the fields of the first kInterlaceLookFrames pictures in time: many files say "progressive"
// (or nothing) for fields they hold, since muxers write that when told nothing.
Interlacing find_interlacing(const QString& path, int stream_index = -1);

// The log line of a job that deinterlaces.
QString deinterlace_line(const Interlacing& fields, double fps);

// bwdif's options for the field order ("mode=send_frame:parity=tff:deint=all").
QString bwdif_options(FieldOrder order);

// An ffmpeg argument vector with bwdif put first in its video filters (a "-vf" of its own when
// it has none), so that the conversion writes whole frames, tagged progressive.
void add_deinterlace_filter(QStringList& ffmpeg_args, FieldOrder order);
// The conversion's log line for it.
QString convert_deinterlace_line(const Interlacing& fields);

// FFmpeg's `bwdif` through libavfilter, one progressive frame for each interlaced one (the
// frame rate, not the field rate): every frame comes out with its own time and length, so the
// timeline, the sound's place and the rate the user multiplies stay the source's. The fields'
// own motion is not lost to the job: the in-between frames are made from it anyway.
class Deinterlacer {
public:
    Deinterlacer(FieldOrder order, AVRational time_base);
    ~Deinterlacer();
    Deinterlacer(const Deinterlacer&) = delete;
    Deinterlacer& operator=(const Deinterlacer&) = delete;

    // The next progressive frame, pulling decoded frames from `decoded` (null at its end) as
    // bwdif needs them; null at the end. The frame stays this object's until the next call.
    AVFrame* next(const std::function<AVFrame*()>& decoded);
    // Forgets what it holds, for a reader that has moved (seek).
    void reset();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace corvanta
