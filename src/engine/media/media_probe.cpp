#include "engine/media/media_probe.h"

#include <cmath>

#include "engine/media/process.h"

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

std::optional<QString> run_ffprobe(const QStringList& args, const CancelToken& cancel,
                                   std::chrono::milliseconds timeout) {
    ProcessOptions options;
    options.timeout = timeout;
    options.cancel = &cancel;
    const ProcessResult r = run_process(QStringLiteral("ffprobe"), args, options);
    if (r.status == ProcessResult::Status::Cancelled)
        throw Cancelled();
    if (!r.succeeded())
        return std::nullopt;
    return r.std_out;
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
    const auto output = run_ffprobe(audio_stream_probe_args(path), cancel, timeout);
    return output ? std::optional<bool>(parse_has_audio(*output)) : std::nullopt;
}

bool is_variable_rate(const FrameRates& rates) {
    return std::abs(rates.nominal - rates.average) > kVariableRateTolerance * rates.nominal;
}

std::optional<FrameRates> probe_frame_rates(const QString& path, const CancelToken& cancel,
                                            std::chrono::milliseconds timeout) {
    const auto output = run_ffprobe(frame_rate_probe_args(path), cancel, timeout);
    return output ? parse_frame_rates(*output) : std::nullopt;
}

std::optional<StreamDurations> probe_stream_durations(const QString& path,
                                                      const CancelToken& cancel,
                                                      std::chrono::milliseconds timeout) {
    const auto output = run_ffprobe(stream_duration_probe_args(path), cancel, timeout);
    return output ? parse_stream_durations(*output) : std::nullopt;
}

}  // namespace corvanta
