// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/convert/video_convert.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <opencv2/videoio.hpp>

#include "engine/convert/convert_job.h"
#include "engine/convert/ffmpeg_progress.h"
#include "engine/core/failure.h"
#include "engine/platform/files.h"
#include "engine/platform/paths.h"
#include "engine/core/time_left.h"
#include "engine/media/av_util.h"
#include "engine/media/even_size.h"
#include "engine/platform/failure_cause.h"
#include "engine/media/media_probe.h"
#include "engine/media/stream_plan.h"
#include "engine/platform/process.h"
#include "engine/platform/temp_files.h"
#include "engine/media/video_file.h"
#include "engine/media/deinterlace.h"
#include "engine/media/kept_metadata.h"

namespace corvanta {

VideoQuality video_quality_for(const QString& quality) {
    if (quality == QLatin1String("high"))
        return {QStringLiteral("18"), QStringLiteral("slow")};
    if (quality == QLatin1String("medium")) {
        return {QStringLiteral("23"), QStringLiteral("medium")};
    }
    return {QStringLiteral("28"), QStringLiteral("fast")};
}

namespace {

// WebM holds only VP8, VP9 or AV1 pictures and Vorbis or Opus sound, so H.264 and AAC, which
// every other container we write takes, made ffmpeg refuse every conversion to .webm. VP9 and
// Opus there, at the same three steps: the rate factors are chosen so that each step keeps
// about the picture quality of x264's 18, 23 and 28 at similar sizes (docs/decisions.md), and
// the encoder's speed steps stand for slow, medium, fast.
QStringList webm_codec_arguments(const QString& quality) {
    const char* crf = "32";
    const char* speed = "5";
    if (quality == QLatin1String("high")) {
        crf = "15";
        speed = "2";
    } else if (quality == QLatin1String("medium")) {
        crf = "24";
        speed = "4";
    }
    return {QStringLiteral("-c:v"),      QStringLiteral("libvpx-vp9"), QStringLiteral("-crf"),
            QLatin1String(crf),          QStringLiteral("-b:v"),       QStringLiteral("0"),
            QStringLiteral("-deadline"), QStringLiteral("good"),       QStringLiteral("-cpu-used"),
            QLatin1String(speed),        QStringLiteral("-row-mt"),    QStringLiteral("1"),
            QStringLiteral("-c:a"),      QStringLiteral("libopus"),    QStringLiteral("-b:a"),
            QStringLiteral("128k")};
}

}  // namespace

QStringList transcode_arguments(const QString& input_path, const QString& output_path,
                                const QString& quality,
                                const std::optional<VideoInputFacts>& source) {
    const VideoQuality q = video_quality_for(quality);
    QStringList args{QStringLiteral("ffmpeg"), QStringLiteral("-i"), ffmpeg_file_arg(input_path)};
    args += even_crop_filter_args();
    if (extension_of(output_path).toLower() == QLatin1String(".webm")) {
        args += webm_codec_arguments(quality);
    } else {
        args += {QStringLiteral("-c:v"),    QStringLiteral("libx264"),
                 QStringLiteral("-crf"),    q.crf,
                 QStringLiteral("-preset"), q.preset,
                 QStringLiteral("-c:a"),    QStringLiteral("aac"),
                 QStringLiteral("-b:a"),    QStringLiteral("128k")};
    }
    args += {QStringLiteral("-strict"), QStringLiteral("experimental")};
    // Output options go before the output's name.
    if (source)
        args += kept_stream_arguments(*source, extension_of(output_path));
    args += {ffmpeg_file_arg(output_path), QStringLiteral("-y"), QStringLiteral("-v"),
             QStringLiteral("error")};
    return args;
}

namespace {

bool is_text_subtitle(const QString& codec) {
    static const QStringList text{QStringLiteral("subrip"), QStringLiteral("srt"),
                                  QStringLiteral("ass"),    QStringLiteral("ssa"),
                                  QStringLiteral("webvtt"), QStringLiteral("mov_text"),
                                  QStringLiteral("text")};
    return text.contains(codec);
}

// The source as the stream plan sees it: its first picture, every sound track, every subtitle.
std::vector<SourceStream> source_streams(const VideoInputFacts& source) {
    std::vector<SourceStream> streams{
        {StreamKind::Video, QStringLiteral("video"), false, false, 0}};
    for (int i = 0; i < source.audio_streams; ++i)
        streams.push_back({StreamKind::Audio, QString(), false, false, i + 1});
    for (qsizetype i = 0; i < source.subtitle_codecs.size(); ++i) {
        const QString& codec = source.subtitle_codecs[i];
        streams.push_back(
            {StreamKind::Subtitle, codec, is_text_subtitle(codec), false, static_cast<int>(i) + 1});
    }
    return streams;
}

int count_left_out(const std::vector<SourceStream>& streams, const std::vector<StreamChoice>& plan,
                   StreamKind kind) {
    int n = 0;
    for (size_t i = 0; i < streams.size(); ++i)
        n += streams[i].kind == kind && plan[i].action == StreamAction::LeaveOut ? 1 : 0;
    return n;
}

}  // namespace

QStringList kept_stream_arguments(const VideoInputFacts& source, const QString& output_extension) {
    const QString ext = output_extension.toLower();
    const ContainerCaps caps = conversion_caps(ext);
    const std::vector<SourceStream> streams = source_streams(source);
    const std::vector<StreamChoice> plan = plan_streams(streams, caps, {});
    QStringList args{QStringLiteral("-map"), QStringLiteral("0:v:0")};
    // Every sound track by one map where all go; each kept one by its own where some cannot.
    const int sound_left_out = count_left_out(streams, plan, StreamKind::Audio);
    int kept = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        const SourceStream& s = streams[i];
        const StreamChoice& c = plan[i];
        if (c.action == StreamAction::LeaveOut)
            continue;
        if (s.kind == StreamKind::Audio) {
            if (sound_left_out == 0 && s.number == 1)
                args << QStringLiteral("-map") << QStringLiteral("0:a");
            else if (sound_left_out > 0)
                args << QStringLiteral("-map") << QStringLiteral("0:a:%1").arg(s.number - 1);
        } else if (s.kind == StreamKind::Subtitle) {
            args << QStringLiteral("-map") << QStringLiteral("0:s:%1").arg(s.number - 1)
                 << QStringLiteral("-c:s:%1").arg(kept++)
                 << (c.action == StreamAction::Copy ? QStringLiteral("copy") : c.codec);
        }
    }
    // MKV's attachments (the fonts its styled subtitles are drawn with) go along as they are;
    // without them the subtitles come out in whatever font the player has.
    if (caps.takes({StreamKind::Attachment, {}, false, false, 0}))
        args << QStringLiteral("-map") << QStringLiteral("0:t?");
    // The encoder writes these tags into the stream only when told; without them a player
    // guesses, and an HDR or BT.709 picture comes out with the wrong colours.
    const std::pair<const char*, const QString*> tags[] = {
        {"-color_primaries", &source.color_primaries},
        {"-color_trc", &source.color_transfer},
        {"-colorspace", &source.color_space},
        {"-color_range", &source.color_range},
    };
    // An RGB source's matrix ("gbr") names no YUV matrix: the encoder's output is YUV, and
    // libx264 refuses the tag; the picture then takes the encoder's own matrix.
    const bool rgb =
        source.color_space == QLatin1String("gbr") || source.color_space == QLatin1String("rgb");
    for (const auto& [option, value] : tags) {
        if (value->isEmpty())
            continue;
        if (rgb && value == &source.color_space)
            continue;
        args << QString::fromLatin1(option) << *value;
    }
    // Ten bits stay ten bits: brought down to eight, an HDR picture bands and loses its range.
    if (source.pixel_format.contains(QLatin1String("10")) ||
        source.pixel_format.contains(QLatin1String("12"))) {
        args << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p10le");
    }
    return args;
}

QStringList left_out_lines(const VideoInputFacts& source, const QString& output_path) {
    const QString ext = extension_of(output_path).toLower();
    const QString container = container_extension(output_path).toUpper();
    const std::vector<SourceStream> streams = source_streams(source);
    const std::vector<StreamChoice> plan = plan_streams(streams, conversion_caps(ext), {});
    QStringList lines;
    if (const int sound = count_left_out(streams, plan, StreamKind::Audio); sound > 0) {
        const QString line = QStringLiteral(
            "⚠️ %1 文件只能装一条音轨，只保留第一条，其余 %2 条已略去");
        lines << line.arg(container).arg(sound);
    }
    if (const int dropped = count_left_out(streams, plan, StreamKind::Subtitle); dropped > 0)
        lines << QStringLiteral("⚠️ %1 文件不能装这 %2 条字幕，已略去")
                     .arg(container)
                     .arg(dropped);
    return lines;
}

QStringList progress_arguments() {
    // A global option, so it may follow the output like "-y" and "-v" do. "-v error" does not
    // silence it, and stderr stays free for the error text.
    return {QStringLiteral("-progress"), QStringLiteral("pipe:1")};
}

std::optional<qint64> probe_duration_us(const QString& input_path) {
    // Read in-process: starting ffprobe costs more CPU than this whole look-up (it loads every
    // ffmpeg library), which on a short clip would be most of our wrapper's overhead.
    cv::VideoCapture cap;
    if (!open_video_file(cap, input_path))
        return std::nullopt;
    const double fps = cap.get(cv::CAP_PROP_FPS);
    const double frames = cap.get(cv::CAP_PROP_FRAME_COUNT);
    if (!(fps > 0) || !(frames > 0))
        return std::nullopt;
    return static_cast<qint64>(frames / fps * 1e6);
}

std::optional<double> fallback_progress(int frame_count, int total_frames) {
    if (total_frames <= 0)
        return std::nullopt;
    if (frame_count % std::max(1, total_frames / 100) != 0)
        return std::nullopt;
    const double progress = 50.0 + static_cast<double>(frame_count) / total_frames * 40.0;
    return std::min(progress, 90.0);
}

namespace {

QString shown_ext(const QString& ext) {
    return ext.toUpper();
}

// The writer opening and taking frames proves little: a container that cannot hold the stream
// still opens. Only a file that opens again and yields a frame is a video.
bool reads_back_as_video(const QString& path) {
    cv::VideoCapture check;
    if (!open_video_file(check, path))
        return false;
    cv::Mat frame;
    try {
        return check.read(frame) && !frame.empty();
    } catch (const cv::Exception&) {
        return false;
    }
}

// ffmpeg went quiet for the whole stall time-out; the one failure that skips the fallback.
struct Stalled {};

// What ffmpeg's last progress report said it wrote.
struct WrittenLength {
    qint64 frames = 0;
    double seconds = 0.0;
    QString caveat;  // what the output lacks, when the user kept a partial read
};

// Kept for the look-up's signature; the in-process open of a plain file needs no time-out.
constexpr std::chrono::seconds kInputProbeTimeout{30};

// Runs ffmpeg into `target`, feeding the bar from its progress output. Returns the failure text
// that sends us to the fallback, or none on success; throws for a stall and for a stop.
std::optional<QString> transcode_with_ffmpeg(const QString& input_path, const QString& target,
                                             const QString& quality, Reporter& reporter,
                                             const CancelToken& cancel,
                                             const VideoConvertOptions& options, Existing existing,
                                             const std::optional<VideoInputFacts>& source,
                                             WrittenLength& written) {
    // An output without an extension is an MP4: the temporary name tells ffmpeg so.
    AtomicOutput out(target, QStringLiteral(".mp4"));
    QStringList args = transcode_arguments(input_path, out.temp_path(), quality, source);
    // Interlaced pictures re-encoded as they are would come out combed and tagged progressive.
    if (const Interlacing fields = find_interlacing(input_path); fields.interlaced()) {
        add_deinterlace_filter(args, fields.order);
        reporter.log(convert_deinterlace_line(fields));
    }
    // ffmpeg copies the file's tags but drops creation_time, and MOV's keys unless told.
    insert_before_output(
        args, ffmpeg_file_arg(out.temp_path()),
        kept_metadata_arguments(input_path, target) + kept_timing_arguments(target));
    args += progress_arguments();
    const QString program = args.takeFirst();

    // Probed at ffmpeg's first report, so the look-up overlaps its start-up.
    std::optional<qint64> duration_us;
    FfmpegProgressReader reader;
    QElapsedTimer clock;
    clock.start();
    ProcessOptions run;
    run.timeout = options.stall_timeout;
    run.timeout_is_stall = true;
    run.cancel = &cancel;
    std::optional<FfmpegProgress> last_block;
    run.on_stdout_line = [&](const QString& line) {
        const auto block = reader.feed(line);
        if (block)
            last_block = block;
        if (!block || block->finished)
            return;
        if (!duration_us)
            duration_us = probe_duration_us(input_path).value_or(0);
        const auto fraction = fraction_done(block->out_time_us, *duration_us);
        if (!fraction) {
            reporter.status(transcode_status_text(std::nullopt, clock.elapsed()));
            return;
        }
        reporter.status(transcode_status_text(fraction, clock.elapsed()),
                        transcode_progress(*fraction));
    };
    const ProcessResult r = run_process(program, args, run);
    switch (r.status) {
        case ProcessResult::Status::Cancelled:
            throw Cancelled();
        case ProcessResult::Status::TimedOut:
            throw Stalled();
        case ProcessResult::Status::NotFound:
        case ProcessResult::Status::FailedToStart:
            return r.error;
        case ProcessResult::Status::Finished:
            break;
    }
    if (r.exit_code != 0) {
        const QString said = r.std_err.trimmed();
        reporter.detail(said);
        // A full disk or a read-only folder fails every writer alike: stop at the first
        // failed write, naming the file and why, instead of trying the fallback into it.
        if (is_write_failure(said)) {
            throw Failure(QStringLiteral("无法写入输出文件: %1 (%2)")
                              .arg(shown_path(target), media_failure_cause(said)));
        }
        const QString cause = media_failure_cause(said);
        return QStringLiteral("FFmpeg错误: ") +
               (cause.isEmpty() ? QStringLiteral("退出码 %1").arg(r.exit_code) : cause);
    }
    // A source without pictures (sound alone, or a file cut off before its first frame) gives
    // ffmpeg nothing to fail on: it writes a file without video and exits with 0. Its last
    // progress report then counts no frame (or, without a video stream, none at all).
    if (last_block && last_block->finished && last_block->frames.value_or(0) == 0)
        return QStringLiteral("FFmpeg没有写出任何视频帧");
    if (last_block) {
        written.frames = last_block->frames.value_or(0);
        written.seconds = static_cast<double>(last_block->out_time_us.value_or(0)) / 1e6;
    }
    // Settled before the file goes in place: a partial read keeps the old output unless the
    // user keeps what could be read. ffmpeg's word on damage is only in its error text.
    const QString said = r.std_err.trimmed();
    const std::map<int, int> damaged = decode_errors_by_stream(said);
    if (!damaged.empty())
        reporter.detail(said);
    written.caveat = settle_shortfall(
        conversion_tally(input_path, source, written.frames, written.seconds, damaged),
        options.partial, reporter);
    out.commit(&cancel, existing);
    return std::nullopt;
}

}  // namespace

QString _convert_video_file(const QString& input_path, const QString& output_path,
                            const QString& input_ext, const QString& output_ext,
                            const QString& quality, Reporter& reporter, const CancelToken& cancel,
                            Existing existing, const VideoConvertOptions& options) {
    reporter.log(
        QStringLiteral("🎬 视频转换: %1 → %2").arg(shown_ext(input_ext), shown_ext(output_ext)));
    reporter.status(QStringLiteral("🎬 视频转换中..."), 30);
    reporter.log(QStringLiteral("🔧 使用FFmpeg进行转换..."));

    // What cannot be converted is refused before anything is written, with the file's name
    // and the reason; ffmpeg would otherwise fail in English, or "convert" a picture or a
    // sound into something that is no video.
    if (file_status(input_path).size == 0)
        throw Failure(QStringLiteral("文件是空的: %1").arg(shown_path(input_path)));
    const std::optional<VideoInputFacts> facts =
        probe_video_input(input_path, cancel, kInputProbeTimeout);
    if (facts) {
        if (const auto refusal = video_input_refusal(*facts, shown_path(file_name(input_path)))) {
            reporter.detail(facts->error);
            throw Failure(*refusal);
        }
    }

    if (facts) {
        for (const QString& line : left_out_lines(*facts, output_path))
            reporter.log(line);
    }

    std::optional<QString> error;
    WrittenLength written;
    try {
        error = transcode_with_ffmpeg(input_path, output_path, quality, reporter, cancel, options,
                                      existing, facts, written);
    } catch (const Stalled&) {
        throw Failure(QStringLiteral("转换超时"));
    } catch (const Cancelled&) {
        throw;
    } catch (const Failure&) {
        throw;
    } catch (...) {
        error = current_exception_text();
    }
    if (!error) {
        // Looked at after the run, so the check never delays ffmpeg's start.
        if (const auto size = probe_frame_size(input_path); size && has_odd_side(*size))
            reporter.log(even_crop_line(*size));
        reporter.status(QStringLiteral("转换完成"), 100);
        if (!written.caveat.isEmpty()) {
            reporter.log(QStringLiteral("⚠️ 保存可读部分: ") + written.caveat);
            reporter.box(Reporter::BoxKind::Info, QStringLiteral("警告"),
                         QStringLiteral("视频转换完成，但") + written.caveat + u'!');
            return written.caveat;
        }
        reporter.log(QStringLiteral("✅ 视频转换完成"));
        reporter.box(Reporter::BoxKind::Info, QStringLiteral("成功"),
                     QStringLiteral("视频转换完成!"));
        return {};
    }
    reporter.log(QStringLiteral("⚠️ FFmpeg转换失败，尝试OpenCV备选方案: ") + *error);
    return _convert_video_opencv(input_path, output_path, reporter, cancel, existing, facts,
                                 options.partial);
}

std::map<int, int> decode_errors_by_stream(const QString& errors) {
    static const QRegularExpression re(QStringLiteral("Error while decoding stream #\\d+:(\\d+)"));
    std::map<int, int> out;
    for (auto it = re.globalMatch(errors); it.hasNext();)
        ++out[it.next().captured(1).toInt()];
    return out;
}

ReadTally conversion_tally(const QString& input_path, const std::optional<VideoInputFacts>& facts,
                           qint64 frames, double seconds, const std::map<int, int>& damaged) {
    ReadTally t;
    t.frames_read = static_cast<int>(frames);
    if (facts && facts->frames > 0 && frames > 0) {
        t.frames_declared = static_cast<int>(facts->frames);
    } else if (facts && facts->duration > 0 && seconds > 0) {
        // ffmpeg's progress trails the end by a few frames: its own slack decides.
        t.seconds_declared = facts->duration;
        t.seconds_read = short_of_header(facts, 0, seconds).is_short ? seconds : facts->duration;
    }
    if (damaged.empty())
        return t;
    // A file cut short ends inside a packet of each stream: that one is the cut, not damage.
    const bool cut = !shortfall_text(t).isEmpty();
    // Named as the user knows them: the sound's number among the sound tracks, and its codec.
    const AvInput input = open_media_input(input_path);
    for (const auto& [index, count] : damaged) {
        if (cut && count < 2)
            continue;
        if (!input || index < 0 || index >= static_cast<int>(input->nb_streams)) {
            t.damaged_streams << QStringLiteral("数据流 %1 有 %2 处数据损坏").arg(index).arg(count);
            continue;
        }
        const AVCodecParameters* par = input->streams[index]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            t.damaged_video += count;
            continue;
        }
        int number = 0;
        for (int i = 0; i <= index; ++i)
            number += input->streams[i]->codecpar->codec_type == par->codec_type ? 1 : 0;
        const QString kind = par->codec_type == AVMEDIA_TYPE_AUDIO      ? QStringLiteral("音轨")
                             : par->codec_type == AVMEDIA_TYPE_SUBTITLE ? QStringLiteral("字幕")
                                                                        : QStringLiteral("数据流");
        t.damaged_streams << QStringLiteral("%1 %2 (%3) 有 %4 处数据损坏")
                                 .arg(kind)
                                 .arg(number)
                                 .arg(QString::fromUtf8(avcodec_get_name(par->codec_id)))
                                 .arg(count);
    }
    return t;
}

ShortOutput short_of_header(const std::optional<VideoInputFacts>& facts, qint64 frames,
                            double seconds) {
    ShortOutput s;
    if (!facts)
        return s;
    // One frame short is within what containers that estimate their count from the duration
    // get wrong, as in the video job; without a count, the duration speaks. ffmpeg's progress
    // reports the time of the last packet written, which trails the end by the encoder's
    // reordering and the last frame's length: a few frames' worth of slack.
    if (facts->frames > 0 && frames > 0) {
        s.is_short = frames + 1 < facts->frames;
        s.text = QStringLiteral("输出比文件头所说的短: 读到 %1 帧，文件头记载 %2 帧")
                     .arg(frames)
                     .arg(facts->frames);
    } else if (facts->duration > 0 && seconds > 0) {
        s.is_short = seconds + 0.2 < facts->duration * 0.98;
        s.text = QStringLiteral("输出比文件头所说的短: 写出 %1 秒，文件头记载 %2 秒")
                     .arg(seconds, 0, 'f', 2)
                     .arg(facts->duration, 0, 'f', 2);
    }
    return s;
}

QString _convert_video_opencv(const QString& input_path, const QString& output_path,
                              Reporter& reporter, const CancelToken& cancel, Existing existing,
                              const std::optional<VideoInputFacts>& source, PartialInput partial) {
    reporter.status(QStringLiteral("使用OpenCV转换..."), 50);
    QString caveat;
    try {
        cv::VideoCapture cap;
        if (!open_video_file(cap, input_path))
            throw Failure(QStringLiteral("无法打开输入视频: %1").arg(shown_path(input_path)));
        const int fps = static_cast<int>(cap.get(cv::CAP_PROP_FPS));
        const cv::Size size(static_cast<int>(cap.get(cv::CAP_PROP_FRAME_WIDTH)),
                            static_cast<int>(cap.get(cv::CAP_PROP_FRAME_HEIGHT)));
        if (has_odd_side(size))
            reporter.log(even_crop_line(size));

        const QString ext = extension_of(output_path).toLower();
        if (!ext.isEmpty() && !video_extensions().contains(ext))
            throw Failure(QStringLiteral("%1 不是视频格式").arg(ext));
        AtomicOutput out(output_path, QStringLiteral(".mp4"));
        // FFmpeg's writer alone: it picks the container by the name's extension, where other
        // back-ends would take "frame.png" for a picture sequence or refuse nothing.
        cv::VideoWriter writer(video_file_name(out.temp_path()), cv::CAP_FFMPEG,
                               cv::VideoWriter::fourcc('m', 'p', '4', 'v'), fps,
                               even_frame_size(size));
        if (!writer.isOpened())
            throw Failure(QStringLiteral("无法创建输出视频: %1").arg(shown_path(output_path)));
        const int total_frames = static_cast<int>(cap.get(cv::CAP_PROP_FRAME_COUNT));

        int frame_count = 0;
        const TimeLeft clock;
        cv::Mat frame;
        while (cap.read(frame)) {
            cancel.throw_if_cancelled();
            writer.write(crop_to_even(frame));
            ++frame_count;
            if (const auto progress = fallback_progress(frame_count, total_frames)) {
                reporter.status(QStringLiteral("转换帧: %1/%2").arg(frame_count).arg(total_frames) +
                                    clock.suffix(static_cast<double>(frame_count) / total_frames),
                                *progress);
            }
        }
        cap.release();
        writer.release();
        if (frame_count == 0)
            throw Failure(QStringLiteral("输入视频中没有可读的帧"));
        if (!reads_back_as_video(out.temp_path()))
            throw Failure(QStringLiteral("写出的文件无法作为视频读回: %1").arg(output_path));
        // The frames it could read against the source's count, before the file goes in place:
        // a damaged source that gave up a few of its frames is no conversion of it.
        ReadTally tally;
        tally.frames_read = frame_count;
        tally.frames_declared = std::max(total_frames, 0);
        if (source && source->frames > 0)
            tally.frames_declared = static_cast<int>(source->frames);
        caveat = settle_shortfall(tally, partial, reporter);
        out.commit(&cancel, existing);
    } catch (...) {
        rethrow_with_prefix(QStringLiteral("OpenCV转换失败: "));
    }
    if (caveat.isEmpty())
        reporter.log(QStringLiteral("✅ OpenCV视频转换完成"));
    else
        reporter.log(QStringLiteral("⚠️ 保存可读部分: ") + caveat);
    reporter.status(QStringLiteral("转换完成"), 100);
    // This way carries the picture alone: a partial read or a lost sound is no plain success.
    QStringList short_of;
    if (!caveat.isEmpty())
        short_of << caveat;
    // The facts the conversion already read say it without a second look at the file.
    const bool has_audio =
        source ? source->audio_streams > 0
               : probe_has_audio(input_path, cancel, kInputProbeTimeout).value_or(false);
    if (has_audio)
        short_of << QStringLiteral("备选方案不带声音，输出视频没有声音");
    if (!short_of.isEmpty()) {
        for (const QString& line : short_of.mid(caveat.isEmpty() ? 0 : 1))
            reporter.log(QStringLiteral("⚠️ ") + line);
        reporter.box(
            Reporter::BoxKind::Info, QStringLiteral("警告"),
            QStringLiteral("视频转换完成，但") + short_of.join(QStringLiteral("；")) + u'!');
        return caveat;
    }
    reporter.box(Reporter::BoxKind::Info, QStringLiteral("成功"), QStringLiteral("视频转换完成!"));
    return {};
}

}  // namespace corvanta
