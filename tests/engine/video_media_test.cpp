// SPDX-License-Identifier: GPL-3.0-or-later
// What the video job keeps of what the user shot: each frame's time, the sound's place, the
// colour and depth, the other streams; and where it writes while it works.
#include <cmath>
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "engine/core/failure.h"
#include "engine/media/frame_io.h"
#include "engine/media/media_writer.h"
#include "engine/video/video_job.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

VideoJobSettings job(const QString& in, const QString& out, int factor = 2) {
    return small_video_job(in, out, factor);
}

// The same at ×2, written with `codec`.
VideoJobSettings job(const QString& in, const QString& out, VideoCodec codec) {
    return small_video_job(in, out, 2, codec);
}

struct TimedFrames {
    std::vector<double> seconds;
    std::vector<Frame> images;
};

TimedFrames read_timed(const QString& path, bool keep_images = false) {
    FrameReader reader(path);
    TimedFrames out;
    DecodedFrame f;
    while (reader.read(f, false)) {
        out.seconds.push_back(static_cast<double>(f.pts) * av_q2d(reader.info().time_base));
        if (keep_images)
            out.images.push_back(f.image.clone());
    }
    return out;
}

QString ffprobe(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            QStringList{QStringLiteral("-v"), QStringLiteral("error")} + args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString packets_md5(const QString& path, const QString& stream) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
             QStringLiteral("-map"), stream, QStringLiteral("-c"), QStringLiteral("copy"),
             QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The time of the first frame brighter than mid-grey, in seconds of the file's own clock.
double flash_time(const QString& path) {
    FrameReader reader(path);
    DecodedFrame f;
    while (reader.read(f, false)) {
        if (cv::mean(f.image)[1] > 128.0)
            return static_cast<double>(f.pts) * av_q2d(reader.info().time_base);
    }
    return -1.0;
}

// Where the beep starts, by ffmpeg's silence detector, on the same clock.
double beep_time(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-i"), path, QStringLiteral("-map"),
             QStringLiteral("0:a:0"), QStringLiteral("-copyts"), QStringLiteral("-af"),
             QStringLiteral("silencedetect=n=-30dB:d=0.2"), QStringLiteral("-f"),
             QStringLiteral("null"), QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString log = QString::fromUtf8(p.readAllStandardError());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("silence_end: ([0-9.]+)")).match(log);
    return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
}

// A refused job: its failure starts with `refusal`, and nothing named `output` is left in `dir`.
void expect_refused(const JobOutcome& outcome, const char* refusal, const ScratchDir& dir,
                    const char* output) {
    ASSERT_TRUE(outcome.is_failed());
    EXPECT_TRUE(outcome.error.startsWith(QString::fromUtf8(refusal)))
        << outcome.error.toStdString();
    EXPECT_EQ(folder_entries(dir.path()).filter(QString::fromLatin1(output)).size(), 0);
}

}  // namespace

// Sources whose frames are not evenly spaced keep every frame at its own time; the frames between
// sit halfway, and the whole lasts as long as the source.
TEST(VideoMedia, FramesKeepTheirOwnTimesInDroppedFrameAndVariableRateSources) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    struct Case {
        const char* name;
        QStringList make;
    };
    const QString vfr = dir.file(QStringLiteral("jitter.mkv"));
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=s=160x120:r=25:d=1.2"), QStringLiteral("-vf"),
                QStringLiteral("setpts='PTS+if(gt(N,10),0.1/TB,0)+if(eq(mod(N,3),1),0.013/TB,0)'"),
                QStringLiteral("-fps_mode"), QStringLiteral("vfr"), QStringLiteral("-c:v"),
                QStringLiteral("libx264"), vfr});
    const QString dropped = dir.file(QStringLiteral("dropped.avi"));
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=s=160x120:r=10:d=3"), QStringLiteral("-vf"),
                QStringLiteral("select='not(between(n,5,19))'"), QStringLiteral("-fps_mode"),
                QStringLiteral("passthrough"), QStringLiteral("-c:v"), QStringLiteral("mjpeg"),
                dropped});
    for (const QString& source : {vfr, dropped}) {
        SCOPED_TRACE(source.toStdString());
        const TimedFrames in = read_timed(source);
        ASSERT_GE(in.seconds.size(), 10u);
        const QString out = dir.file(QStringLiteral("x2_%1.mp4").arg(QFileInfo(source).baseName()));
        RecordingReporter reporter;
        ASSERT_TRUE(process_video(job(source, out), reporter, {}).is_done())
            << reporter.logs().join(u'\n').toStdString();
        const TimedFrames got = read_timed(out);
        ASSERT_EQ(got.seconds.size(), in.seconds.size() * 2 - 1);
        const double t0 = got.seconds[0] - in.seconds[0];
        for (size_t i = 0; i + 1 < in.seconds.size(); ++i) {
            const double gap = in.seconds[i + 1] - in.seconds[i];
            EXPECT_NEAR(got.seconds[2 * i] - t0, in.seconds[i], 0.002) << i;
            EXPECT_NEAR(got.seconds[2 * i + 1] - t0, in.seconds[i] + gap / 2, gap / 4) << i;
        }
        const double source_length =
            ffprobe({QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                     QStringLiteral("-of"), QStringLiteral("csv=p=0"), source})
                .toDouble();
        const double output_length =
            ffprobe({QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                     QStringLiteral("-of"), QStringLiteral("csv=p=0"), out})
                .toDouble();
        EXPECT_NEAR(output_length, source_length, 0.11);
        EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("⚠️ 视频提前结束")));
    }
}

// The flash and the beep that belong together stay together, however often the clip is made
// smoother again.
TEST(VideoMedia, SoundStaysWithThePictureAfterTwoPasses) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString source = dir.file(QStringLiteral("flash.mp4"));
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("color=c=black:s=160x120:r=25:d=2.5"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("aevalsrc='if(between(t,1,1.3),sin(2*PI*1000*t),0)':s=48000:d=2.5"),
                QStringLiteral("-vf"),
                QStringLiteral("drawbox=c=white:t=fill:enable='between(t,1,1.03)'"),
                QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:a"),
                QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("125k"), source});
    const double offset = flash_time(source) - beep_time(source);
    ASSERT_GT(flash_time(source), 0.9);
    QString input = source;
    for (int pass = 1; pass <= 2; ++pass) {
        const QString out = dir.file(QStringLiteral("pass%1.mp4").arg(pass));
        RecordingReporter reporter;
        ASSERT_TRUE(process_video(job(input, out), reporter, {}).is_done());
        EXPECT_NEAR(flash_time(out) - beep_time(out), offset, 0.002) << "pass " << pass;
        // The track is the source's, packet for packet.
        EXPECT_EQ(packets_md5(out, QStringLiteral("0:a:0")),
                  packets_md5(source, QStringLiteral("0:a:0")));
        input = out;
    }
}

// Colour: an 8-bit BT.709 clip written losslessly gives its own frames back bit for bit, tagged
// as it was; a 10-bit HLG clip stays 10-bit with its tags.
TEST(VideoMedia, ColourTagsAndDepthSurviveAndLosslessKeepsSourceFramesExact) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString bt709 = dir.file(QStringLiteral("bt709.mp4"));
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=s=192x108:r=25:d=0.4"), QStringLiteral("-vf"),
                QStringLiteral("scale=out_color_matrix=bt709:out_range=tv"),
                QStringLiteral("-color_primaries"), QStringLiteral("bt709"),
                QStringLiteral("-color_trc"), QStringLiteral("bt709"),
                QStringLiteral("-colorspace"), QStringLiteral("bt709"), QStringLiteral("-c:v"),
                QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                bt709});
    const QString lossless = dir.file(QStringLiteral("lossless.mkv"));
    VideoJobSettings s = job(bt709, lossless, 4);
    s.encoder.codec = VideoCodec::FFV1;
    RecordingReporter reporter;
    ASSERT_TRUE(process_video(s, reporter, {}).is_done());
    const TimedFrames src = read_timed(bt709, true);
    const TimedFrames got = read_timed(lossless, true);
    ASSERT_EQ(got.images.size(), (src.images.size() - 1) * 4 + 1);
    for (size_t i = 0; i < src.images.size(); ++i)
        EXPECT_EQ(cv::norm(src.images[i], got.images[i * 4], cv::NORM_INF), 0.0) << i;
    EXPECT_EQ(probe_value(lossless, QStringLiteral("v:0"), QStringLiteral("color_space")),
              QStringLiteral("bt709"));
    EXPECT_EQ(probe_value(lossless, QStringLiteral("v:0"), QStringLiteral("color_primaries")),
              QStringLiteral("bt709"));
    EXPECT_EQ(probe_value(lossless, QStringLiteral("v:0"), QStringLiteral("codec_name")),
              QStringLiteral("ffv1"));

    const QString hlg = dir.file(QStringLiteral("hlg.mkv"));
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=s=192x108:r=25:d=0.3"), QStringLiteral("-pix_fmt"),
                QStringLiteral("yuv420p10le"), QStringLiteral("-color_primaries"),
                QStringLiteral("bt2020"), QStringLiteral("-color_trc"),
                QStringLiteral("arib-std-b67"), QStringLiteral("-colorspace"),
                QStringLiteral("bt2020nc"), QStringLiteral("-c:v"), QStringLiteral("libx265"),
                QStringLiteral("-x265-params"), QStringLiteral("log-level=error"), hlg});
    const QString hlg_out = dir.file(QStringLiteral("hlg_x2.mp4"));
    RecordingReporter deep;
    ASSERT_TRUE(process_video(job(hlg, hlg_out), deep, {}).is_done());
    for (const char* entry : {"color_space", "color_primaries", "color_transfer", "pix_fmt"}) {
        EXPECT_EQ(probe_value(hlg_out, QStringLiteral("v:0"), QString::fromLatin1(entry)),
                  probe_value(hlg, QStringLiteral("v:0"), QString::fromLatin1(entry)))
            << entry;
    }
    EXPECT_EQ(probe_value(hlg_out, QStringLiteral("v:0"), QStringLiteral("codec_name")),
              QStringLiteral("hevc"));
    // The 16-bit working frames came back without an 8-bit step: the pictures still use the
    // low bits of the 10-bit samples.
    FrameReader reader(hlg_out);
    Frame f;
    ASSERT_TRUE(reader.read(f));
    EXPECT_EQ(f.depth(), CV_16U);
}

// HDR10 whose mastering display and content light level sit only in the HEVC stream's own
// headers (as x265 writes them; the container says nothing) keeps them: in the written stream
// where the encoder can say it, and in the container always, so that a display tone-maps the
// picture for what it was graded on rather than for a default.
TEST(VideoMedia, HdrStaticMetadataFromTheStreamsHeadersTravels) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString pq = dir.file(QStringLiteral("pq.mkv"));
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=s=192x108:r=25:d=0.3"), QStringLiteral("-pix_fmt"),
                QStringLiteral("yuv420p10le"), QStringLiteral("-color_primaries"),
                QStringLiteral("bt2020"), QStringLiteral("-color_trc"), QStringLiteral("smpte2084"),
                QStringLiteral("-colorspace"), QStringLiteral("bt2020nc"), QStringLiteral("-c:v"),
                QStringLiteral("libx265"), QStringLiteral("-x265-params"),
                QStringLiteral("log-level=error:hdr10=1:master-display=G(13250,34500)B(7500,3000)"
                               "R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400"),
                pq});
    const auto side_data = [](const QString& path, const char* section) {
        return ffprobe({QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                        QStringLiteral("-read_intervals"), QStringLiteral("%+#1"),
                        QStringLiteral("-show_entries"),
                        QLatin1String(section) +
                            QStringLiteral("=max_luminance,min_luminance,max_content,max_average"),
                        QStringLiteral("-of"), QStringLiteral("default=nw=1"), path})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    ASSERT_TRUE(side_data(pq, "stream_side_data").isEmpty()) << "the container already says it";
    const QStringList expected = {
        QStringLiteral("max_luminance=1000/1"), QStringLiteral("min_luminance=1/10000"),
        QStringLiteral("max_content=1000"), QStringLiteral("max_average=400")};
    const auto sorted = [](QStringList l) {
        for (QString& e : l)  // the container and the SEI write the same fractions differently
            e.replace(QStringLiteral("10000000/10000"), QStringLiteral("1000/1"));
        l.sort();
        return l.join(QLatin1Char(' '));
    };
    ASSERT_EQ(sorted(side_data(pq, "frame_side_data")), sorted(expected));
    struct Case {
        const char* name;
        VideoCodec codec;
        bool in_stream;  // the encoder writes it into the video's own headers too
    };
    for (const Case& c :
         {Case{"x2.mkv", VideoCodec::H265, true}, Case{"x2.mp4", VideoCodec::H265, true},
          Case{"x2_ffv1.mkv", VideoCodec::FFV1, false}}) {
        SCOPED_TRACE(c.name);
        const QString out = dir.file(QLatin1String(c.name));
        RecordingReporter reporter;
        ASSERT_TRUE(process_video(job(pq, out, c.codec), reporter, {}).is_done());
        EXPECT_EQ(sorted(side_data(out, "stream_side_data")), sorted(expected));
        if (c.in_stream) {
            EXPECT_EQ(sorted(side_data(out, "frame_side_data")), sorted(expected));
        }
        EXPECT_EQ(probe_value(out, QStringLiteral("v:0"), QStringLiteral("color_transfer")),
                  QStringLiteral("smpte2084"));
    }
}

// An RGB source (screen recordings, animation exported as PNG frames) keeps every bit in the
// lossless encoder and, written as YUV by a lossy one, is tagged with the matrix it was converted
// by, not with its own "gbr", which would make a player read the luma as green, and in the
// limited range that every player reads right (full-range 4:2:0 "yuvj420p" is not). A source with
// alpha comes out without it: the frames made between carry none, and the source's own alpha
// beside them would flicker. ProRes stays the 4:2:2 its profile names, whatever the source.
TEST(VideoMedia, RgbAlphaAndFullChromaSourcesComeOutRight) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    struct Case {
        const char* name;
        const char* codec;
        const char* pixels;
        VideoCodec out;
        const char* matrix;   // expected on the output
        const char* written;  // the output's pixel format
        bool exact;           // the source's frames come back bit for bit
    };
    const Case cases[] = {
        {"bgr0.mkv", "ffv1", "bgr0", VideoCodec::FFV1, "gbr", "bgr0", true},
        {"rgb24.mov", "png", "rgb24", VideoCodec::FFV1, "gbr", "bgr0", true},
        {"gbrp16.mkv", "ffv1", "gbrp16le", VideoCodec::FFV1, "gbr", "gbrp16le", true},
        {"bgr0_h264.mkv", "ffv1", "bgr0", VideoCodec::H264, "smpte170m", "yuv420p", false},
        {"rgba.mov", "png", "rgba", VideoCodec::FFV1, "gbr", "bgr0", true},
        {"yuva420p.mkv", "ffv1", "yuva420p", VideoCodec::FFV1, "unknown", "yuv420p", true},
        {"yuv444p10.mkv", "ffv1", "yuv444p10le", VideoCodec::ProRes, "unknown", "yuv422p10le",
         false},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = dir.file(QStringLiteral("src_") + QLatin1String(c.name));
        run_ffmpeg(
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=s=160x90:r=25:d=0.2,format=rgba,colorchannelmixer=aa=0.5"),
             QStringLiteral("-c:v"), QLatin1String(c.codec), QStringLiteral("-pix_fmt"),
             QLatin1String(c.pixels), source});
        const QString out =
            dir.file(QStringLiteral("out_") + QLatin1String(c.name) + QStringLiteral(".mkv"));
        RecordingReporter reporter;
        ASSERT_TRUE(process_video(job(source, out, c.out), reporter, {}).is_done());
        EXPECT_EQ(probe_value(out, QStringLiteral("v:0"), QStringLiteral("color_space")),
                  QLatin1String(c.matrix));
        EXPECT_EQ(probe_value(out, QStringLiteral("v:0"), QStringLiteral("pix_fmt")),
                  QLatin1String(c.written));
        const TimedFrames src = read_timed(source, true);
        const TimedFrames got = read_timed(out, true);
        ASSERT_EQ(got.images.size(), src.images.size() * 2 - 1);
        for (size_t i = 0; i < src.images.size(); ++i) {
            ASSERT_EQ(got.images[i * 2].type(), src.images[i].type()) << i;
            if (c.exact) {
                EXPECT_EQ(cv::norm(src.images[i], got.images[i * 2], cv::NORM_INF), 0.0) << i;
            } else {
                // Read back by its tag, the picture keeps its colours: no cast (4:2:0 and the
                // encoder's loss blur the edges, which shows in the differences, not the means).
                const cv::Scalar was = cv::mean(src.images[i]);
                const cv::Scalar now = cv::mean(got.images[i * 2]);
                const double level = src.images[i].depth() == CV_16U ? 257.0 : 1.0;
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(now[ch], was[ch], 1.5 * level) << i << " channel " << ch;
            }
        }
    }
}

// Matroska counts milliseconds: a rate above 1000 frames a second would give frames the same
// time there, so the job refuses it, naming containers that can hold the codec at that rate (or,
// for FFV1, which only Matroska takes, a lower rate), and leaves nothing behind. MP4 holds it.
TEST(VideoMedia, RatesFinerThanTheContainersClockAreRefused) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString source = make_test_clip(dir, QStringLiteral("fast.mp4"), 160, 120, 120, 4);
    struct Case {
        const char* output;
        VideoCodec codec;
        const char* refusal;  // null: a file whose frames all have times of their own
    };
    const Case cases[] = {
        {"a.mkv", VideoCodec::H264,
         "MKV 文件的时间只精确到 1/1000 秒，装不下 1680 FPS 的视频，请换用 .mp4 或 .mov: "},
        {"b.mkv", VideoCodec::FFV1,
         "MKV 文件的时间只精确到 1/1000 秒，装不下 1680 FPS 的视频，请选较低的倍数或帧率: "},
        {"c.mp4", VideoCodec::H264, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const QString out = dir.file(QString::fromLatin1(c.output));
        VideoJobSettings s = job(source, out, 14);
        s.encoder.codec = c.codec;
        RecordingReporter reporter;
        const JobOutcome outcome = process_video(s, reporter, {});
        if (c.refusal) {
            expect_refused(outcome, c.refusal, dir, c.output);
        } else {
            ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();
            const TimedFrames got = read_timed(out);
            ASSERT_EQ(got.seconds.size(), 3u * 14 + 1);
            for (size_t i = 1; i < got.seconds.size(); ++i)
                EXPECT_GT(got.seconds[i], got.seconds[i - 1]) << i;
        }
    }
}

// Cover art is not what the job makes: it is left out, and the log says so, once.
TEST(VideoMedia, CoverArtIsLeftOutWithALine) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString cover = dir.file(QStringLiteral("cover.png"));
    ASSERT_TRUE(cv::imwrite(cover.toStdString(), cv::Mat(32, 32, CV_8UC3, cv::Scalar(0, 0, 255))));
    const QString source = dir.file(QStringLiteral("song.mp4"));
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=s=160x120:r=25:d=0.4"), QStringLiteral("-i"), cover,
                QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"),
                QStringLiteral("1"), QStringLiteral("-c:v:0"), QStringLiteral("libx264"),
                QStringLiteral("-c:v:1"), QStringLiteral("png"), QStringLiteral("-disposition:v:1"),
                QStringLiteral("attached_pic"), source});
    const QString out = dir.file(QStringLiteral("song_x2.mp4"));
    RecordingReporter reporter;
    ASSERT_TRUE(process_video(job(source, out), reporter, {}).is_done());
    EXPECT_EQ(
        reporter.logs()
            .filter(QStringLiteral("⚠️ 封面 (png) 不随插帧的视频输出，已略去"))
            .size(),
        1)
        << reporter.logs().join(u'\n').toStdString();
}

// Two sound tracks, the subtitles, the chapters and, into MKV, an attached font come through; a
// subtitle the container cannot take as it is becomes the container's own kind.
TEST(VideoMedia, EveryStreamAndTheChaptersComeThrough) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString subs =
        write_file(dir.file(QStringLiteral("s.srt")), "1\n00:00:00,100 --> 00:00:00,600\n你好\n\n");
    const QString chapters = write_file(dir.file(QStringLiteral("ch.txt")),
                                        ";FFMETADATA1\ntitle=测试\n[CHAPTER]\nTIMEBASE=1/1000\n"
                                        "START=0\nEND=400\ntitle=一\n[CHAPTER]\nTIMEBASE=1/1000\n"
                                        "START=400\nEND=1000\ntitle=二\n");
    // Newer muxers tag fonts "font/ttf", which FFmpeg 5.1 knows no codec for.
    const QString font = write_file(dir.file(QStringLiteral("title.ttf")), "not a real font");
    const QString source = dir.file(QStringLiteral("film.mkv"));
    run_ffmpeg({QStringLiteral("-f"),
                QStringLiteral("lavfi"),
                QStringLiteral("-i"),
                QStringLiteral("testsrc2=s=160x120:r=25:d=1"),
                QStringLiteral("-f"),
                QStringLiteral("lavfi"),
                QStringLiteral("-i"),
                QStringLiteral("sine=f=440:d=1"),
                QStringLiteral("-f"),
                QStringLiteral("lavfi"),
                QStringLiteral("-i"),
                QStringLiteral("sine=f=880:d=1"),
                QStringLiteral("-i"),
                subs,
                QStringLiteral("-i"),
                chapters,
                QStringLiteral("-map"),
                QStringLiteral("0:v"),
                QStringLiteral("-map"),
                QStringLiteral("1:a"),
                QStringLiteral("-map"),
                QStringLiteral("2:a"),
                QStringLiteral("-map"),
                QStringLiteral("3:s"),
                QStringLiteral("-map_metadata"),
                QStringLiteral("4"),
                QStringLiteral("-c:v"),
                QStringLiteral("libx264"),
                QStringLiteral("-c:a:0"),
                QStringLiteral("aac"),
                QStringLiteral("-c:a:1"),
                QStringLiteral("ac3"),
                QStringLiteral("-c:s"),
                QStringLiteral("srt"),
                QStringLiteral("-metadata:s:a:1"),
                QStringLiteral("language=jpn"),
                QStringLiteral("-attach"),
                font,
                QStringLiteral("-metadata:s:t"),
                QStringLiteral("mimetype=font/ttf"),
                source});
    // The streams by codec; MP4 keeps its chapters in a text track of its own, left out here.
    const auto streams = [](const QString& path) {
        QStringList codecs;
        for (const QString& line : ffprobe({QStringLiteral("-show_entries"),
                                            QStringLiteral("stream=codec_name,codec_type"),
                                            QStringLiteral("-of"), QStringLiteral("csv=p=0"), path})
                                       .split(u'\n', Qt::SkipEmptyParts)) {
            const QString codec = line.section(u',', 0, 0);
            if (!codec.isEmpty() && codec != QStringLiteral("bin_data") &&
                line.section(u',', 1, 1) != QStringLiteral("attachment"))
                codecs << codec;
        }
        return codecs;
    };
    const auto chapter_count = [](const QString& path) {
        return ffprobe({QStringLiteral("-show_chapters"), QStringLiteral("-of"),
                        QStringLiteral("csv=p=0"), path})
            .split(u'\n', Qt::SkipEmptyParts)
            .size();
    };
    struct Case {
        const char* output;
        QStringList codecs;
        bool keeps_font;  // else said in the log
    };
    const Case cases[] = {
        {"same.mkv",
         {QStringLiteral("h264"), QStringLiteral("aac"), QStringLiteral("ac3"),
          QStringLiteral("subrip")},
         true},
        {"other.mp4",
         {QStringLiteral("h264"), QStringLiteral("aac"), QStringLiteral("ac3"),
          QStringLiteral("mov_text")},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const QString out = dir.file(QString::fromLatin1(c.output));
        RecordingReporter reporter;
        ASSERT_TRUE(process_video(job(source, out), reporter, {}).is_done())
            << reporter.logs().join(u'\n').toStdString();
        EXPECT_EQ(streams(out), c.codecs);
        EXPECT_EQ(chapter_count(out), 2);
        EXPECT_EQ(packets_md5(out, QStringLiteral("0:a:0")),
                  packets_md5(source, QStringLiteral("0:a:0")));
        EXPECT_EQ(probe_value(out, QStringLiteral("a:1"), QStringLiteral("codec_name")),
                  QStringLiteral("ac3"));
        EXPECT_EQ(ffprobe({QStringLiteral("-select_streams"), QStringLiteral("a:1"),
                           QStringLiteral("-show_entries"), QStringLiteral("stream_tags=language"),
                           QStringLiteral("-of"), QStringLiteral("csv=p=0"), out})
                      .section(u',', 0, 0),
                  QStringLiteral("jpn"));
        EXPECT_EQ(ffprobe({QStringLiteral("-select_streams"), QStringLiteral("t"),
                           QStringLiteral("-show_entries"), QStringLiteral("stream_tags=filename"),
                           QStringLiteral("-of"), QStringLiteral("csv=p=0"), out}),
                  c.keeps_font ? QStringLiteral("title.ttf") : QString());
        EXPECT_EQ(reporter.has_log(QStringLiteral(
                      "⚠️ 附件 (title.ttf) 无法放入 MP4 文件，已略去")),
                  !c.keeps_font);
    }
}

// Sound that cannot go into the output as it is becomes the container's own: AAC, or Opus in
// WebM, which takes no AAC. That covers what the container's codec list lets through but its
// muxer then refuses (FLAC into MP4, Opus into MOV), which used to end the job at the start.
TEST(VideoMedia, SoundTheContainerCannotTakeAsItIsIsEncodedForIt) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    struct Case {
        const char* source_codec;
        const char* output;
        VideoCodec video;
        const char* written;  // the output's sound codec
        const char* line;     // the log line that says so, or none when copied
    };
    const Case cases[] = {
        {"flac", "flac.mp4", VideoCodec::H264, "aac",
         "🎵 音轨 1 (flac) 不能放入 MP4 文件，已重新编码为 AAC"},
        {"libopus", "opus.mov", VideoCodec::H264, "aac",
         "🎵 音轨 1 (opus) 不能放入 MOV 文件，已重新编码为 AAC"},
        {"pcm_s16le", "pcm.webm", VideoCodec::AV1, "opus",
         "🎵 音轨 1 (pcm_s16le) 不能放入 WEBM 文件，已重新编码为 Opus"},
        {"flac", "flac.mkv", VideoCodec::H264, "flac", nullptr},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const QString source = dir.file(QStringLiteral("src_") + QLatin1String(c.source_codec) +
                                        QStringLiteral(".mkv"));
        if (!QFile::exists(source)) {
            run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc2=s=160x90:r=25:d=1"), QStringLiteral("-f"),
                        QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=d=1:sample_rate=44100"), QStringLiteral("-c:v"),
                        QStringLiteral("libx264"), QStringLiteral("-c:a"),
                        QLatin1String(c.source_codec), source});
        }
        const QString out = dir.file(QLatin1String(c.output));
        RecordingReporter reporter;
        ASSERT_TRUE(process_video(job(source, out, c.video), reporter, {}).is_done())
            << reporter.logs().join(u'\n').toStdString();
        EXPECT_EQ(probe_value(out, QStringLiteral("a:0"), QStringLiteral("codec_name")),
                  QLatin1String(c.written));
        const QStringList said = reporter.logs().filter(QStringLiteral("🎵 音轨"));
        if (c.line) {
            ASSERT_EQ(said.size(), 1);
            EXPECT_TRUE(said.front().startsWith(QString::fromUtf8(c.line)))
                << said.front().toStdString();
        } else {
            EXPECT_TRUE(said.isEmpty());
        }
        // The whole second of sound, not a part of it (Matroska gives no stream duration: the
        // packets' own are summed).
        double seconds = 0.0;
        for (const QString& d :
             ffprobe({QStringLiteral("-select_streams"), QStringLiteral("a:0"),
                      QStringLiteral("-show_entries"), QStringLiteral("packet=duration_time"),
                      QStringLiteral("-of"), QStringLiteral("csv=p=0"), out})
                 .split(u'\n', Qt::SkipEmptyParts))
            seconds += d.toDouble();
        EXPECT_NEAR(seconds, 1.0, 0.06);
    }
}

// FLV holds one sound track: the first is kept and the others are named as left out, where a
// second track used to make the muxer refuse the whole file.
TEST(VideoMedia, FlvKeepsItsOneSoundTrack) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString source = make_test_clip(dir, QStringLiteral("two.mkv"), 160, 90, 25, 25,
                                          QStringLiteral("aac"), QStringLiteral("libx264"), 2);
    const QString out = dir.file(QStringLiteral("out.flv"));
    RecordingReporter reporter;
    ASSERT_TRUE(process_video(job(source, out), reporter, {}).is_done())
        << reporter.logs().join(u'\n').toStdString();
    EXPECT_EQ(probe_value(out, QStringLiteral("a"), QStringLiteral("codec_name")),
              QStringLiteral("aac"));
    EXPECT_TRUE(reporter.has_log(
        QStringLiteral("⚠️ 音轨 2 (aac) 无法放入 FLV 文件，已略去")));
}

// Text subtitles a container cannot take as they are become its own text: MP4's mov_text, and
// WebVTT in WebM, where they used to be left out.
TEST(VideoMedia, TextSubtitlesBecomeTheContainersOwnText) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString subs =
        write_file(dir.file(QStringLiteral("s.srt")), "1\n00:00:00,100 --> 00:00:00,600\n你好\n\n");
    const QString source = dir.file(QStringLiteral("film.mkv"));
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=s=160x90:r=25:d=1"), QStringLiteral("-i"), subs,
                QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:s"),
                QStringLiteral("ass"), source});
    struct Case {
        const char* output;
        VideoCodec video;
        const char* written;
    };
    for (const Case& c : {Case{"out.webm", VideoCodec::AV1, "webvtt"},
                          Case{"out.mp4", VideoCodec::H264, "mov_text"}}) {
        SCOPED_TRACE(c.output);
        const QString out = dir.file(QLatin1String(c.output));
        RecordingReporter reporter;
        ASSERT_TRUE(process_video(job(source, out, c.video), reporter, {}).is_done())
            << reporter.logs().join(u'\n').toStdString();
        EXPECT_EQ(probe_value(out, QStringLiteral("s:0"), QStringLiteral("codec_name")),
                  QLatin1String(c.written));
        EXPECT_EQ(reporter.logs().filter(QStringLiteral("📝 字幕 1 (ass) 不能放入")).size(), 1);
        // The line itself comes through.
        EXPECT_TRUE(
            run_program(QStringLiteral("ffmpeg"),
                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), out,
                         QStringLiteral("-map"), QStringLiteral("0:s:0"), QStringLiteral("-f"),
                         QStringLiteral("srt"), QStringLiteral("-")})
                .out.contains(QStringLiteral("你好")));
    }
}

// A codec the container cannot hold is refused before anything is written; the sound can be
// asked for as AAC.
TEST(VideoMedia, CodecChoicesAreCheckedBeforeAnythingRuns) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString source = make_test_clip(dir, QStringLiteral("in.mp4"), 160, 120, 25, 10,
                                          QStringLiteral("libmp3lame"));
    struct Case {
        const char* output;
        std::optional<VideoCodec> codec;
        std::optional<int> quality;
        const char* refusal;  // start of the failure, or null for a file
    };
    const Case cases[] = {
        // The advice names only containers that take the codec.
        {"a.mp4", VideoCodec::FFV1, std::nullopt, "MP4 文件不能装 FFV1 无损 视频，请换用 .mkv:"},
        {"a.mov", VideoCodec::FFV1, std::nullopt, "MOV 文件不能装 FFV1 无损 视频，请换用 .mkv:"},
        {"b.mp4", VideoCodec::ProRes, std::nullopt, "MP4 文件不能装 ProRes"},
        // MOV's codec list names AV1, but its muxer refuses the header; FLV takes it nowhere.
        {"b.mov", VideoCodec::AV1, std::nullopt, "MOV 文件不能装 AV1 视频，请换用 .mkv 或 .mp4:"},
        {"b.flv", VideoCodec::AV1, std::nullopt, "FLV 文件不能装 AV1 视频，请换用 .mkv 或 .mp4:"},
        {"c.mp4", VideoCodec::H264, 99, "H.264 的质量应在 0 到 51 之间"},
        {"d.xyz", std::nullopt, std::nullopt, "不支持的输出格式 .xyz"},
        {"e.mov", VideoCodec::ProRes, std::nullopt, nullptr},
        {"f.mp4", VideoCodec::H265, 30, nullptr},
        {"g.mkv", VideoCodec::AV1, 40, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const QString out = dir.file(QString::fromLatin1(c.output));
        VideoJobSettings s = job(source, out);
        s.encoder.codec = c.codec;
        s.encoder.quality = c.quality;
        RecordingReporter reporter;
        const JobOutcome outcome = process_video(s, reporter, {});
        if (c.refusal) {
            expect_refused(outcome, c.refusal, dir, c.output);
            EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("📦 正在提取视频帧")));
        } else {
            ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();
            EXPECT_EQ(probe_frame_count(out), 19);
        }
    }
    const QString aac = dir.file(QStringLiteral("aac.mp4"));
    VideoJobSettings s = job(source, aac);
    s.audio = AudioMode::Aac;
    RecordingReporter reporter;
    ASSERT_TRUE(process_video(s, reporter, {}).is_done());
    EXPECT_EQ(probe_value(aac, QStringLiteral("a:0"), QStringLiteral("codec_name")),
              QStringLiteral("aac"));
    EXPECT_TRUE(reporter.has_log_starting(QStringLiteral("🎵 音轨 1 (mp3) 按要求重新编码为 AAC")));
}

// Frames whose bytes fill whole memory pages (640×480, 768×576, 1280×720 in B, G, R) once made
// the pixel conversion read past the end of the in-between frames and crash the program; every
// encoder takes them.
TEST(VideoMedia, EveryEncoderTakesFramesThatFillWholePages) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString source = make_test_clip(dir, QStringLiteral("in.mp4"), 640, 480, 25, 4);
    struct Case {
        VideoCodec codec;
        const char* output;
    };
    for (const Case& c : {Case{VideoCodec::ProRes, "p.mov"}, Case{VideoCodec::H264, "h.mp4"},
                          Case{VideoCodec::FFV1, "f.mkv"}, Case{VideoCodec::AV1, "a.mkv"}}) {
        SCOPED_TRACE(c.output);
        const QString out = dir.file(QString::fromLatin1(c.output));
        VideoJobSettings s = job(source, out, c.codec);
        s.enhancement_level = 2;
        RecordingReporter reporter;
        const JobOutcome outcome = process_video(s, reporter, {});
        ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();
        EXPECT_EQ(probe_frame_count(out), 7);
    }
}

// The output is written once, beside itself: the temporary folder stays empty, and a disk that
// fills up stops the job at the write that failed, with the old file kept.
TEST(VideoMedia, WritesBesideTheOutputAndStopsAtTheFirstFailedWrite) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString source =
        make_test_clip(dir, QStringLiteral("in.mkv"), 320, 240, 25, 40, QStringLiteral("aac"));
    const QString tmp = dir.file(QStringLiteral("tmp"));
    const QString full = dir.file(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(tmp) && QDir().mkpath(full));
    if (::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=400k") != 0)
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
    struct Unmount {
        QString path;
        ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
    } unmount{full};
    const QByteArray old_tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));

    // Lossless output, a few megabytes: nothing of it may pass through the temporary folder.
    const QString big = dir.file(QStringLiteral("big.mkv"));
    VideoJobSettings s = job(source, big, 4);
    s.encoder.codec = VideoCodec::FFV1;
    RecordingReporter reporter;
    EXPECT_TRUE(process_video(s, reporter, {}).is_done());
    EXPECT_GT(QFileInfo(big).size(), 2'000'000);
    EXPECT_TRUE(folder_entries(tmp).filter(QStringLiteral(".mkv")).isEmpty());

    const QString kept = write_file(full + QStringLiteral("/out.mkv"), "the user's old file");
    VideoJobSettings f = job(source, kept, 4);
    f.encoder.codec = VideoCodec::FFV1;
    RecordingReporter failing;
    const JobOutcome outcome = process_video(f, failing, {});
    qputenv("TMPDIR", old_tmpdir);
    ASSERT_TRUE(outcome.is_failed());
    EXPECT_TRUE(outcome.error.contains(QStringLiteral("磁盘空间不足")))
        << outcome.error.toStdString();
    EXPECT_TRUE(outcome.error.contains(full)) << outcome.error.toStdString();
    EXPECT_EQ(read_file(kept), QByteArray("the user's old file"));
    EXPECT_EQ(folder_entries(full), QStringList{QStringLiteral("out.mkv")});
    // Stopped where the disk filled, not after making every frame.
    EXPECT_FALSE(failing.has_log_starting(QStringLiteral("✅ 插帧完成")));
    EXPECT_FALSE(failing.has_log_starting(QStringLiteral("✅ 视频保存到")));
}

TEST(VideoMedia, EncoderPlansAreData) {
    struct Case {
        EncoderSettings settings;
        int bits;
        const char* encoder;
        std::vector<std::pair<std::string, std::string>> options;
    };
    const Case cases[] = {
        {{}, 8, "libx264", {{"crf", "23"}, {"preset", "medium"}}},
        {{}, 10, "libx265", {{"crf", "28"}, {"preset", "medium"}}},
        {{VideoCodec::H264, 18, QStringLiteral("slow")},
         10,
         "libx264",
         {{"crf", "18"}, {"preset", "slow"}}},
        {{VideoCodec::AV1, std::nullopt, {}}, 8, "libsvtav1", {{"crf", "35"}, {"preset", "8"}}},
        {{VideoCodec::ProRes, std::nullopt, QStringLiteral("lt")},
         8,
         "prores_ks",
         {{"profile", "lt"}, {"vendor", "apl0"}}},
        {{VideoCodec::FFV1, std::nullopt, {}}, 8, "ffv1", {{"level", "3"}, {"slicecrc", "1"}}},
    };
    for (const Case& c : cases) {
        const EncoderPlan plan = plan_encoder(c.settings, c.bits);
        EXPECT_EQ(plan.encoder, c.encoder);
        EXPECT_EQ(plan.options, c.options) << c.encoder;
    }
    EXPECT_EQ(check_encoder_settings({VideoCodec::FFV1, 10, {}}),
              QStringLiteral("FFV1 无损 没有质量数值可选"));
    EXPECT_TRUE(check_encoder_settings({VideoCodec::AV1, 63, QStringLiteral("4")}).isEmpty());
    EXPECT_FALSE(check_encoder_settings({VideoCodec::H265, std::nullopt, QStringLiteral("quick")})
                     .isEmpty());
}

// A constant-rate clip whose container rounds its times (Matroska keeps milliseconds) comes out
// constant at k times its rate, not with the container's rounding as jitter.
TEST(VideoMedia, ConstantRateStaysConstantThroughAMillisecondClock) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString source = make_test_clip(dir, QStringLiteral("ntsc.mkv"), 160, 120,
                                          24000.0 / 1001.0, 24, QStringLiteral("aac"));
    const QString out = dir.file(QStringLiteral("x4.mp4"));
    RecordingReporter reporter;
    ASSERT_TRUE(process_video(job(source, out, 4), reporter, {}).is_done());
    const TimedFrames got = read_timed(out);
    ASSERT_EQ(got.seconds.size(), 23u * 4 + 1);
    const double step = 1001.0 / 96000.0;
    for (size_t i = 1; i < got.seconds.size(); ++i)
        EXPECT_NEAR(got.seconds[i] - got.seconds[i - 1], step, 1e-6) << i;
}
