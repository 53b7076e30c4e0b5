// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QStringList>

namespace corvanta {

// What becomes of each of a source's streams in an output container: the one place that knows
// the container rules (FLV's one sound track, MP4's own subtitle text, WebM's codecs). Both
// roads follow it: the in-process writer, with the capabilities FFmpeg's muxer reports, and the
// conversion, which turns it into ffmpeg's -map and -c items. Pure: streams and capabilities in,
// a choice per stream out, tested as data.

enum class StreamKind { Video, Audio, Subtitle, Attachment, Data };

struct SourceStream {
    StreamKind kind = StreamKind::Data;
    QString codec;       // FFmpeg's name: "aac", "subrip", "hdmv_pgs_subtitle", "ttf"
    bool text = false;   // a subtitle made of text (not of pictures)
    bool cover = false;  // a picture attached as the file's cover
    int number = 0;      // its place among the streams of its kind, from 1
};

struct ContainerCaps {
    QString name;  // as the lines name it: "MP4", "FLV"
    // Whether the container takes the stream as it is.
    std::function<bool(const SourceStream&)> takes;
    QString sound_codec;          // what sound becomes when it cannot be copied; empty: none
    QString text_subtitle_codec;  // what text subtitles become when they cannot be copied
    int max_sound_tracks = -1;    // -1: any number
};

enum class StreamAction { Copy, Transcode, LeaveOut };

struct StreamChoice {
    StreamAction action = StreamAction::LeaveOut;
    QString codec;   // the codec written, for Transcode; empty for the picture (the encoder's)
    QString reason;  // for LeaveOut, the line that says so; empty where nothing needs saying
};

struct PlanOptions {
    int picture = 0;               // the index (in the list) of the video stream the job makes
    bool sound = true;             // sound goes along (slow motion: no, subtitles stretch)
    bool slow_motion = false;      // why the sound stays out: each track is then named
    bool video_only = false;       // every other stream stays out, nothing said per stream
    bool transcode_sound = false;  // every sound track to sound_codec, copyable or not
};

std::vector<StreamChoice> plan_streams(const std::vector<SourceStream>& source,
                                       const ContainerCaps& caps, const PlanOptions& options);

// The conversion's container rules by the output's extension (lower case with its dot; empty
// means MP4): what ffmpeg's muxer takes of what its encoders make.
ContainerCaps conversion_caps(const QString& extension);

// How a stream is named in the lines: "音轨 2 (aac)", "字幕 1 (subrip)", "附件 (font.ttf)".
QString stream_title(const SourceStream& stream);

}  // namespace corvanta
