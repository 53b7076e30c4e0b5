// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/media_probe.h"

#include <cmath>

#include <QSet>

#include "engine/platform/failure_cause.h"
#include "engine/platform/process.h"

namespace corvanta {

namespace {

// An empty selector looks at every stream.
QStringList probe_args(const QString& selector, const QString& entries, const QString& path) {
    QStringList args{QStringLiteral("-v"), QStringLiteral("error")};
    if (!selector.isEmpty())
        args << QStringLiteral("-select_streams") << selector;
    args << QStringLiteral("-show_entries") << QStringLiteral("stream=") + entries
         << QStringLiteral("-of") << QStringLiteral("default=noprint_wrappers=1")
         << ffmpeg_file_arg(path);
    return args;
}

// Every stream's type and codec, the first video stream's size, count and colour, and the
// container's name and duration.
QStringList video_input_probe_args(const QString& path) {
    return probe_args({},
                      QStringLiteral("index,codec_type,codec_name,width,height,nb_frames,pix_fmt,"
                                     "color_primaries,color_transfer,color_space,color_range"
                                     ":format=format_name,duration"),
                      path);
}

// ffprobe's run to its end; none when it is missing or does not answer in time. A stop
// during the run throws Cancelled.
std::optional<ProcessResult> run_ffprobe(const QStringList& args, const CancelToken& cancel,
                                         std::chrono::milliseconds timeout) {
    ProcessOptions options;
    options.timeout = timeout;
    options.cancel = &cancel;
    ProcessResult r = run_process(QStringLiteral("ffprobe"), args, options);
    if (r.status == ProcessResult::Status::Cancelled)
        throw Cancelled();
    if (r.status != ProcessResult::Status::Finished)
        return std::nullopt;
    return r;
}

// What ffprobe printed, when it ran and succeeded.
std::optional<QString> ffprobe_output(const QStringList& args, const CancelToken& cancel,
                                      std::chrono::milliseconds timeout) {
    const auto r = run_ffprobe(args, cancel, timeout);
    if (!r || !r->succeeded())
        return std::nullopt;
    return r->std_out;
}

// Splits "key=value" lines, calling `take` for each in order.
template <typename Take>
void for_each_entry(const QString& output, Take take) {
    for (const QString& raw : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QString line = raw.trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            take(line.left(eq), line.mid(eq + 1));
    }
}

}  // namespace

QStringList frame_rate_probe_args(const QString& path) {
    return probe_args(QStringLiteral("v:0"), QStringLiteral("r_frame_rate,avg_frame_rate"), path);
}

QStringList stream_duration_probe_args(const QString& path) {
    // Every stream: the first video and the first audio one are both wanted.
    return probe_args({}, QStringLiteral("codec_type,duration"), path);
}

std::optional<double> parse_rate(const QString& text) {
    const QStringList parts = text.trimmed().split(u'/');
    bool ok = false;
    const double num = parts.value(0).toDouble(&ok);
    if (!ok || parts.size() > 2)
        return std::nullopt;
    double den = 1.0;
    if (parts.size() == 2) {
        den = parts[1].toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (!(num > 0.0) || !(den > 0.0))
        return std::nullopt;
    return num / den;
}

std::optional<FrameRates> parse_frame_rates(const QString& output) {
    std::optional<double> nominal;
    std::optional<double> average;
    for_each_entry(output, [&](const QString& key, const QString& value) {
        if (key == QLatin1String("r_frame_rate") && !nominal)
            nominal = parse_rate(value);
        else if (key == QLatin1String("avg_frame_rate") && !average)
            average = parse_rate(value);
    });
    if (!nominal || !average)
        return std::nullopt;
    return FrameRates{*nominal, *average};
}

std::optional<StreamDurations> parse_stream_durations(const QString& output) {
    std::optional<double> video;
    std::optional<double> audio;
    QString type;
    for_each_entry(output, [&](const QString& key, const QString& value) {
        if (key == QLatin1String("codec_type")) {
            type = value;
            return;
        }
        if (key != QLatin1String("duration"))
            return;
        bool ok = false;
        const double seconds = value.toDouble(&ok);
        if (!ok)
            return;
        if (type == QLatin1String("video") && !video)
            video = seconds;
        else if (type == QLatin1String("audio") && !audio)
            audio = seconds;
    });
    if (!video || !audio)
        return std::nullopt;
    return StreamDurations{*video, *audio};
}

QStringList audio_stream_probe_args(const QString& path) {
    return probe_args(QStringLiteral("a"), QStringLiteral("codec_type"), path);
}

bool parse_has_audio(const QString& output) {
    bool audio = false;
    for_each_entry(output, [&](const QString& key, const QString& value) {
        if (key == QLatin1String("codec_type") && value == QLatin1String("audio"))
            audio = true;
    });
    return audio;
}

std::optional<bool> probe_has_audio(const QString& path, const CancelToken& cancel,
                                    std::chrono::milliseconds timeout) {
    const auto output = ffprobe_output(audio_stream_probe_args(path), cancel, timeout);
    return output ? std::optional<bool>(parse_has_audio(*output)) : std::nullopt;
}

VideoInputFacts parse_video_input(int exit_code, const QString& output, const QString& errors) {
    VideoInputFacts facts;
    facts.readable = exit_code == 0;
    facts.error = errors.trimmed();
    // Streams come first, each opening with its type; only the first video stream counts.
    QString type;
    bool first_video = false;
    // ffprobe prints a stream's entries in the order asked for: its codec's name comes before
    // the type that says what kind of stream it was, so it waits for that.
    QString codec;
    // A file with programs (MPEG-TS) has each stream printed once in its program and once
    // more among all streams: counted twice, one sound track looked like two and one subtitle
    // stream like two, and a map of the second, which does not exist, made ffmpeg fail.
    QSet<QString> seen;
    bool again = false;
    const auto unset = [](const QString& v) {
        return v.isEmpty() || v == QLatin1String("unknown") || v == QLatin1String("N/A");
    };
    for_each_entry(output, [&](const QString& key, const QString& value) {
        if (key == QLatin1String("index")) {
            again = seen.contains(value);
            seen.insert(value);
        } else if (key == QLatin1String("codec_name")) {
            codec = value;
        } else if (key == QLatin1String("codec_type") && again) {
            type = value;
            first_video = false;
            codec.clear();
        } else if (key == QLatin1String("codec_type")) {
            type = value;
            first_video = type == QLatin1String("video") && !facts.has_video;
            if (first_video)
                facts.has_video = true;
            if (type == QLatin1String("audio"))
                ++facts.audio_streams;
            if (type == QLatin1String("subtitle"))
                facts.subtitle_codecs << codec;
            codec.clear();
        } else if (first_video && key.startsWith(QLatin1String("color_"))) {
            const QString v = unset(value) ? QString() : value;
            if (key == QLatin1String("color_primaries"))
                facts.color_primaries = v;
            else if (key == QLatin1String("color_transfer"))
                facts.color_transfer = v;
            else if (key == QLatin1String("color_space"))
                facts.color_space = v;
            else if (key == QLatin1String("color_range"))
                facts.color_range = v;
        } else if (first_video && key == QLatin1String("pix_fmt")) {
            facts.pixel_format = value;
        } else if (key == QLatin1String("format_name")) {
            facts.format = value;
            type.clear();  // what follows belongs to the container
        } else if (key == QLatin1String("duration") && type.isEmpty()) {
            facts.duration = value.toDouble();
        } else if (first_video && key == QLatin1String("width")) {
            facts.width = value.toInt();
        } else if (first_video && key == QLatin1String("height")) {
            facts.height = value.toInt();
        } else if (first_video && key == QLatin1String("nb_frames")) {
            facts.frames = value.toLongLong();
        }
    });
    return facts;
}

std::optional<VideoInputFacts> probe_video_input(const QString& path, const CancelToken& cancel,
                                                 std::chrono::milliseconds timeout) {
    const auto r = run_ffprobe(video_input_probe_args(path), cancel, timeout);
    if (!r)
        return std::nullopt;
    return parse_video_input(r->exit_code, r->std_out, r->std_err);
}

std::optional<QString> video_input_refusal(const VideoInputFacts& facts, const QString& name) {
    if (!facts.readable) {
        QString cause = media_failure_cause(facts.error);
        if (cause.isEmpty())
            cause = QStringLiteral("文件格式无法识别或文件已损坏");
        return QStringLiteral("无法读取视频: %1 (%2)").arg(name, cause);
    }
    // An answer without the container's name is no full answer: nothing to judge by.
    if (facts.format.isEmpty())
        return std::nullopt;
    if (!facts.has_video)
        return QStringLiteral("没有视频流: %1 (文件里只有声音或其他数据)").arg(name);
    // FFmpeg reads a single picture as a one-frame video; under a video's name it is a
    // mistake, and "converting" it would make a one-frame film.
    if (facts.format.endsWith(QLatin1String("_pipe")) || facts.format == QLatin1String("image2"))
        return QStringLiteral("这是一张图片，不是视频: %1").arg(name);
    // The encoder works on even sides; a side of one is cut to nothing.
    if (facts.width < 2 || facts.height < 2) {
        return QStringLiteral("尺寸过小: %1×%2 (%3)").arg(facts.width).arg(facts.height).arg(name);
    }
    return std::nullopt;
}

bool is_variable_rate(const FrameRates& rates) {
    return std::abs(rates.nominal - rates.average) > kVariableRateTolerance * rates.nominal;
}

std::optional<FrameRates> probe_frame_rates(const QString& path, const CancelToken& cancel,
                                            std::chrono::milliseconds timeout) {
    const auto output = ffprobe_output(frame_rate_probe_args(path), cancel, timeout);
    return output ? parse_frame_rates(*output) : std::nullopt;
}

std::optional<StreamDurations> probe_stream_durations(const QString& path,
                                                      const CancelToken& cancel,
                                                      std::chrono::milliseconds timeout) {
    const auto output = ffprobe_output(stream_duration_probe_args(path), cancel, timeout);
    return output ? parse_stream_durations(*output) : std::nullopt;
}

}  // namespace corvanta
