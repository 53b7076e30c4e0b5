// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/media_probe.h"

#include <cmath>

#include <QFile>
#include <QSet>

#include "engine/core/error_causes.h"
#include "engine/media/av_util.h"
#include "engine/platform/failure_cause.h"
#include "engine/platform/files.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace corvanta {

namespace {

// The file opened in process, through the same demuxer the jobs read with: no child process,
// no time-out to wait out, and the answer is the one the job will see.
AvInput open_for_facts(const QString& path, int* error = nullptr) {
    return open_media_input(path, error);
}

// FFmpeg's own words for a failed open, as ffprobe would have printed them: a file that starts
// as an MP4 but cannot be opened has lost its index ("moov atom not found"), which is what its
// demuxer says, and what the cause table knows.
QString open_failure_text(const QString& path, int code) {
    QString text = raw_av_error_text(code);
    if (code != AVERROR_INVALIDDATA)
        return text;
    QFile file;
    if (!open_file(file, path, QIODevice::ReadOnly))
        return text;
    QByteArray head = file.read(4096);
    const int size = static_cast<int>(head.size());
    head.append(QByteArray(AVPROBE_PADDING_SIZE, '\0'));
    AVProbeData probe{};
    probe.buf = reinterpret_cast<unsigned char*>(head.data());
    probe.buf_size = size;
    // The name's extension counts where the bytes say little, as it does for ffprobe.
    const QByteArray name = media_file_bytes(path);
    probe.filename = name.constData();
    const AVInputFormat* format = av_probe_input_format(&probe, 1);
    if (format && QLatin1String(format->name).startsWith(QLatin1String("mov")))
        return QStringLiteral("moov atom not found\n") + text;
    return text;
}

// A colour tag's name as ffprobe gives it; empty where the file leaves it unset.
QString tag_name(const char* name) {
    const QLatin1String n(name ? name : "");
    if (n.isEmpty() || n == QLatin1String("unknown") || n == QLatin1String("unspecified") ||
        n == QLatin1String("reserved"))
        return {};
    return QString(n);
}

const AVStream* first_video(const AVFormatContext* input) {
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return input->streams[i];
    return nullptr;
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

std::optional<bool> probe_has_audio(const QString& path, const CancelToken&,
                                    std::chrono::milliseconds) {
    const AvInput input = open_for_facts(path);
    if (!input)
        return std::nullopt;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return true;
    return false;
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

std::optional<VideoInputFacts> probe_video_input(const QString& path, const CancelToken&,
                                                 std::chrono::milliseconds) {
    VideoInputFacts facts;
    int code = 0;
    const AvInput input = open_for_facts(path, &code);
    if (!input) {
        facts.error = open_failure_text(path, code);
        return facts;
    }
    facts.readable = true;
    facts.format = QString::fromLatin1(input->iformat->name);
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        facts.duration = static_cast<double>(input->duration) / AV_TIME_BASE;
    const AVStream* video = first_video(input.get());
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* par = input->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO)
            ++facts.audio_streams;
        else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE)
            facts.subtitle_codecs << QString::fromLatin1(avcodec_get_name(par->codec_id));
    }
    if (!video)
        return facts;
    const AVCodecParameters* par = video->codecpar;
    facts.has_video = true;
    facts.width = par->width;
    facts.height = par->height;
    facts.frames = video->nb_frames > 0 ? video->nb_frames : 0;
    const char* pixel_format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
    facts.pixel_format = pixel_format ? QString::fromLatin1(pixel_format) : QString();
    facts.color_primaries = tag_name(av_color_primaries_name(par->color_primaries));
    facts.color_transfer = tag_name(av_color_transfer_name(par->color_trc));
    facts.color_space = tag_name(av_color_space_name(par->color_space));
    facts.color_range = tag_name(av_color_range_name(par->color_range));
    return facts;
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

std::optional<FrameRates> probe_frame_rates(const QString& path, const CancelToken&,
                                            std::chrono::milliseconds) {
    const AvInput input = open_for_facts(path);
    const AVStream* video = input ? first_video(input.get()) : nullptr;
    if (!video)
        return std::nullopt;
    const auto rate = [](AVRational r) { return r.num > 0 && r.den > 0 ? av_q2d(r) : 0.0; };
    FrameRates rates{rate(video->r_frame_rate), rate(video->avg_frame_rate)};
    if (rates.nominal <= 0.0 || rates.average <= 0.0)
        return std::nullopt;
    return rates;
}

std::optional<StreamDurations> probe_stream_durations(const QString& path, const CancelToken&,
                                                      std::chrono::milliseconds) {
    const AvInput input = open_for_facts(path);
    if (!input)
        return std::nullopt;
    StreamDurations durations;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        if (st->duration == AV_NOPTS_VALUE || st->duration <= 0)
            continue;
        const double seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
        const AVMediaType type = st->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && durations.video <= 0.0)
            durations.video = seconds;
        else if (type == AVMEDIA_TYPE_AUDIO && durations.audio <= 0.0)
            durations.audio = seconds;
    }
    if (durations.video <= 0.0 || durations.audio <= 0.0)
        return std::nullopt;
    return durations;
}

}  // namespace corvanta
