// SPDX-License-Identifier: GPL-3.0-or-later
// What the video job and the conversion keep of how the user shot: interlaced fields, the
// encoders' limits, exact broadcast rates, the file's own tags.
#include <algorithm>
#include <cstring>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "engine/convert/video_convert.h"
#include "engine/media/deinterlace.h"
#include "engine/media/encoder_limits.h"
#include "engine/video/memory_budget.h"
#include "engine/video/rate_names.h"
#include "engine/video/video_job.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

VideoJobSettings job(const QString& in, const QString& out, int factor = 2) {
    return small_video_job(in, out, factor);
}

// FFmpeg's idet over the whole file: frames it judged interlaced (either order) and all it
// judged.
struct IdetCount {
    int interlaced = 0;
    int judged = 0;
};
IdetCount idet(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-i"), path, QStringLiteral("-vf"),
             QStringLiteral("idet"), QStringLiteral("-f"), QStringLiteral("null"),
             QStringLiteral("-")});
    p.waitForFinished(120000);
    const QString log = QString::fromUtf8(p.readAllStandardError());
    const QRegularExpressionMatch m =
        QRegularExpression(
            QStringLiteral("Multi frame detection: TFF: *(\\d+) BFF: *(\\d+) Progressive: *(\\d+)"))
            .match(log);
    if (!m.hasMatch())
        return {};
    const int tff = m.captured(1).toInt();
    const int bff = m.captured(2).toInt();
    return {tff + bff, tff + bff + m.captured(3).toInt()};
}

// Real footage (opencv-doc's Megamind trailer) made interlaced: each frame woven from the
// fields of two source frames, as a camera shooting fields would, in `order`, at 25 frames a
// second, encoded with `codec_args`.
QString interlaced_clip(const ScratchDir& dir, const QString& name, FieldOrder order,
                        const QStringList& codec_args, int frames = 30) {
    const QString real = opencv_doc_file(QStringLiteral("Megamind.avi"));
    const QString weave = order == FieldOrder::BottomFirst
                              ? QStringLiteral("tinterlace=mode=interleave_bottom,setfield=bff")
                              : QStringLiteral("tinterlace=mode=interleave_top,setfield=tff");
    const QString out = dir.file(name);
    // PAL's own size: FFmpeg's MPEG-2 encoder crashes on the trailer's 720×528 fields.
    run_ffmpeg(
        QStringList{QStringLiteral("-i"), real, QStringLiteral("-vf"),
                    QStringLiteral("scale=720:576,") + weave + QStringLiteral(",setpts=N/(25*TB)"),
                    QStringLiteral("-r"), QStringLiteral("25"), QStringLiteral("-frames:v"),
                    QString::number(frames), QStringLiteral("-an")} +
        codec_args + QStringList{out});
    return out;
}

}  // namespace

// Tagged and untagged interlaced sources are found, in their field order; progressive ones
// (real footage, and a test pattern whose fine lines FFmpeg's idet takes for fields) are not.
TEST(Interlacing, FoundByTagOrByItsFieldsAndNeverInProgressivePictures) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    if (opencv_doc_file(QStringLiteral("Megamind.avi")).isEmpty())
        GTEST_SKIP() << "needs opencv-doc's sample clips";
    ScratchDir dir;
    const QString mpeg4 = QStringLiteral("mpeg4");
    struct Case {
        QString path;
        FieldOrder order;
        bool detected;
    };
    const Case cases[] = {
        {interlaced_clip(
             dir, QStringLiteral("h264_tff.mp4"), FieldOrder::TopFirst,
             {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-flags"),
              QStringLiteral("+ildct+ilme"), QStringLiteral("-x264opts"), QStringLiteral("tff=1")}),
         FieldOrder::TopFirst, false},
        {interlaced_clip(
             dir, QStringLiteral("mpeg2_bff.mpg"), FieldOrder::BottomFirst,
             {QStringLiteral("-c:v"), QStringLiteral("mpeg2video"), QStringLiteral("-flags"),
              QStringLiteral("+ildct+ilme"), QStringLiteral("-top"), QStringLiteral("0"),
              QStringLiteral("-q:v"), QStringLiteral("2")}),
         FieldOrder::BottomFirst, false},
        // Matroska's own field order tag.
        {interlaced_clip(dir, QStringLiteral("ffv1_tff.mkv"), FieldOrder::TopFirst,
                         {QStringLiteral("-c:v"), QStringLiteral("ffv1")}),
         FieldOrder::TopFirst, false},
        // No tag anywhere: found by the fields themselves.
        {interlaced_clip(
             dir, QStringLiteral("untagged_tff.avi"), FieldOrder::TopFirst,
             {QStringLiteral("-c:v"), mpeg4, QStringLiteral("-q:v"), QStringLiteral("2")}),
         FieldOrder::TopFirst, true},
        {interlaced_clip(
             dir, QStringLiteral("untagged_bff.avi"), FieldOrder::BottomFirst,
             {QStringLiteral("-c:v"), mpeg4, QStringLiteral("-q:v"), QStringLiteral("2")}),
         FieldOrder::BottomFirst, true},
        {opencv_doc_file(QStringLiteral("Megamind.avi")), FieldOrder::Progressive, false},
        {opencv_doc_file(QStringLiteral("vtest.avi")), FieldOrder::Progressive, false},
        {make_test_clip(dir, QStringLiteral("pattern.mp4"), 320, 240, 25, 30),
         FieldOrder::Progressive, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Interlacing found = find_interlacing(c.path);
        EXPECT_EQ(found.order, c.order);
        EXPECT_EQ(found.detected, c.detected);
    }
}

// Through the video job and the conversion, an interlaced source comes out as whole frames,
// tagged progressive, with a line that says so; idet finds the source's fields and not the
// output's.
TEST(Interlacing, VideoAndConvertWriteProgressiveFramesTaggedSo) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    if (opencv_doc_file(QStringLiteral("Megamind.avi")).isEmpty())
        GTEST_SKIP() << "needs opencv-doc's sample clips";
    ScratchDir dir;
    const QString sources[] = {
        interlaced_clip(
            dir, QStringLiteral("tff.mp4"), FieldOrder::TopFirst,
            {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-flags"),
             QStringLiteral("+ildct+ilme"), QStringLiteral("-x264opts"), QStringLiteral("tff=1")}),
        interlaced_clip(dir, QStringLiteral("bff.avi"), FieldOrder::BottomFirst,
                        {QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"),
                         QStringLiteral("2")}),
    };
    for (const QString& source : sources) {
        SCOPED_TRACE(source.toStdString());
        const IdetCount before = idet(source);
        EXPECT_GE(before.interlaced * 10, before.judged * 9);

        const QString video = source + QStringLiteral(".x2.mp4");
        RecordingReporter reporter;
        ASSERT_TRUE(process_video(job(source, video), reporter, {}).is_done());
        EXPECT_EQ(probe_frame_count(video), 59);
        EXPECT_EQ(probe_value(video, QStringLiteral("v:0"), QStringLiteral("field_order")),
                  QStringLiteral("progressive"));
        EXPECT_TRUE(reporter.has_log_starting(QStringLiteral("🎞️ 源视频为隔行扫描")));
        const IdetCount after = idet(video);
        EXPECT_GT(after.judged, 50);
        EXPECT_LE(after.interlaced * 5, after.judged);

        const QString converted = source + QStringLiteral(".converted.mp4");
        RecordingReporter convert_reporter;
        _convert_video_file(source, converted, QStringLiteral(".mp4"), QStringLiteral(".mp4"),
                            QStringLiteral("medium"), convert_reporter, {});
        EXPECT_EQ(probe_frame_count(converted), probe_frame_count(source));
        EXPECT_EQ(probe_value(converted, QStringLiteral("v:0"), QStringLiteral("field_order")),
                  QStringLiteral("progressive"));
        EXPECT_TRUE(
            convert_reporter.has_log_starting(QStringLiteral("🎞️ 源视频为隔行扫描")));
        const IdetCount converted_fields = idet(converted);
        EXPECT_LE(converted_fields.interlaced * 5, converted_fields.judged);
    }
}

// AV1's encoder stops at 240 FPS: a job above it is refused before anything is read, with the
// limit and what to do; at the limit and with slow motion it runs.
TEST(EncoderLimits, AV1AboveItsRateIsRefusedBeforeTheStart) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString source = make_test_clip(dir, QStringLiteral("in.mp4"), 64, 64, 30, 3);
    struct Case {
        int factor;
        double fps;
        bool slow;
        bool refused;
    };
    const Case cases[] = {{14, 0.0, false, true},
                          {8, 0.0, false, false},
                          {0, 250.0, false, true},
                          {0, 240.0, false, false},
                          {14, 0.0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor * 1000 + c.fps);
        const QString out = dir.file(QStringLiteral("out.mkv"));
        QFile::remove(out);
        VideoJobSettings s = job(source, out, c.factor > 0 ? c.factor : 2);
        s.target_fps = c.fps;
        s.slow_motion = c.slow;
        s.encoder.codec = VideoCodec::AV1;
        RecordingReporter reporter;
        const JobOutcome outcome = process_video(s, reporter, {});
        if (!c.refused) {
            EXPECT_TRUE(outcome.is_done()) << outcome.error.toStdString();
            continue;
        }
        ASSERT_TRUE(outcome.is_failed());
        EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("AV1 编码器最高只能编码 240 FPS")))
            << outcome.error.toStdString();
        EXPECT_TRUE(outcome.error.contains(QStringLiteral("请选较低的倍数或帧率")));
        EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("📦 正在提取视频帧")));
        EXPECT_FALSE(QFile::exists(out));
    }
}

// The broadcast rates given short are NTSC's fractions in the written file, whole rates stay
// whole, and a multiple of an NTSC source is the NTSC fraction of the multiple.
TEST(ExactRates, ShortBroadcastRatesAreTheNtscFractions) {
    struct Case {
        double fps;
        AVRational exact;
    };
    const Case cases[] = {{23.976, {24000, 1001}},
                          {29.97, {30000, 1001}},
                          {59.94, {60000, 1001}},
                          {119.88, {120000, 1001}},
                          {60000.0 / 1001, {60000, 1001}},
                          {47.952, {48000, 1001}},
                          {60.0, {60, 1}},
                          {25.0, {25, 1}},
                          {12.5, {25, 2}},
                          {59.95, {1199, 20}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        const AVRational r = exact_rate(c.fps);
        EXPECT_EQ(av_cmp_q(r, c.exact), 0) << r.num << "/" << r.den;
    }
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString ntsc = dir.file(QStringLiteral("ntsc.mp4"));
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=96x64:rate=30000/1001"), QStringLiteral("-frames:v"),
                QStringLiteral("6"), QStringLiteral("-c:v"), QStringLiteral("libx264"), ntsc});
    struct Run {
        double target;  // 0: ×2
        const char* rate;
    };
    for (const Run& run : {Run{59.94, "60000/1001"}, Run{23.976, "24000/1001"},
                           Run{0.0, "60000/1001"}, Run{50.0, "50/1"}}) {
        SCOPED_TRACE(run.rate);
        const QString out = dir.file(QStringLiteral("out_%1.mp4").arg(run.target));
        VideoJobSettings s = job(ntsc, out);
        s.target_fps = run.target;
        RecordingReporter reporter;
        ASSERT_TRUE(process_video(s, reporter, {}).is_done());
        EXPECT_EQ(probe_value(out, QStringLiteral("v:0"), QStringLiteral("r_frame_rate")),
                  QString::fromLatin1(run.rate));
        EXPECT_EQ(probe_value(out, QStringLiteral("v:0"), QStringLiteral("avg_frame_rate")),
                  QString::fromLatin1(run.rate));
    }
}

// Pairs in flight follow the picture's size within the budget, not only the cores: 4K keeps
// one or two whatever the machine, 1080p eight, small pictures one per core.
TEST(MemoryBudget, PairsInFlightAreCappedByThePictureSize) {
    constexpr int64_t MB = int64_t{1} << 20;
    const int64_t frame_4k = 3840LL * 2160 * 3;
    struct Case {
        int64_t pair_bytes;
        size_t cores;
        size_t pairs;
    };
    const Case cases[] = {
        {frame_4k * 18, 15, 2},
        {frame_4k * 2 * 18, 15, 1},
        {frame_4k * 2 * 18, 2, 1},
        {1920LL * 1080 * 3 * 18, 15, 9},
        {1920LL * 1080 * 3 * 18, 4, 4},
        {10 * MB, 15, 15},
        {0, 0, 1},
        {4096 * MB, 15, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair_bytes);
        EXPECT_EQ(pairs_within_budget(c.pair_bytes, c.cores), c.pairs);
    }
}

// The frames read ahead and the spare buffers kept follow the picture's size too: 1080p keeps
// the full read-ahead and the pool's whole cap, 4K in 16 bits fewer frames queued and less
// spare, never no frame at all.
TEST(MemoryBudget, ReadAheadAndSpareBuffersShrinkAt4K) {
    constexpr int64_t MB = int64_t{1} << 20;
    const int64_t px_4k = 3840LL * 2160;
    const int64_t px_1080 = 1920LL * 1080;
    struct ReadCase {
        int64_t frame_bytes;
        size_t frames;
    };
    const ReadCase reads[] = {
        {px_1080 * 3 + px_1080 * 3 / 2, 4},    // 8-bit with the decoder's picture
        {px_4k * 3, 4},                        // 4K 8-bit picture alone
        {(px_4k * 3 + px_4k * 3 / 2) * 2, 2},  // 4K 16-bit with the decoder's picture
        {8192LL * 4320 * 3 * 2, 1},
        {0, 4},
    };
    for (const ReadCase& c : reads) {
        SCOPED_TRACE(c.frame_bytes);
        EXPECT_EQ(frames_read_ahead(c.frame_bytes), c.frames);
    }
    struct SpareCase {
        int64_t pair_bytes;
        size_t spare;
    };
    const SpareCase spares[] = {
        {px_1080 * 3 * 18, 256 * MB},
        {px_1080 * 3 * 2 * 18, 256 * MB},
        {768 * MB, 256 * MB},
        {px_4k * 3 * 18, 256 * MB},
        {px_4k * 3 * 2 * 18, 1024 * MB - px_4k * 3 * 2 * 18},  // what one 4K 16-bit pair leaves
        {900 * MB, 128 * MB},
        {4096 * MB, 128 * MB},
        {0, 256 * MB},
    };
    for (const SpareCase& c : spares) {
        SCOPED_TRACE(c.pair_bytes);
        EXPECT_EQ(spare_within_budget(c.pair_bytes), c.spare);
    }
}

namespace {

QString ffprobe_text(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            QStringList{QStringLiteral("-v"), QStringLiteral("error")} + args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The times of a stream's packets (ffprobe's selector), in presentation order.
std::vector<double> packet_times(const QString& path, const QString& stream) {
    std::vector<double> times;
    for (const QString& line :
         lines_of(ffprobe_text({QStringLiteral("-select_streams"), stream,
                                QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time"),
                                QStringLiteral("-of"), QStringLiteral("csv=p=0"), path})))
        times.push_back(line.toDouble());
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<double> chapter_starts(const QString& path) {
    std::vector<double> starts;
    for (const QString& line : lines_of(
             ffprobe_text({QStringLiteral("-show_entries"), QStringLiteral("chapter=start_time"),
                           QStringLiteral("-of"), QStringLiteral("csv=p=0"), path})))
        starts.push_back(line.toDouble());
    return starts;
}

}  // namespace

// Slowed down K times, the subtitles and the chapters slow down with the picture, each sound
// track is left out with a line of its own, and the video lasts exactly K times as long.
TEST(SlowMotion, SubtitlesAndChaptersStretchWithThePicture) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString base = make_test_clip(dir, QStringLiteral("base.mp4"), 160, 120, 25, 50,
                                        QStringLiteral("aac"), QStringLiteral("libx264"), 2);
    const QString srt = write_file(dir.file(QStringLiteral("s.srt")),
                                   "1\n00:00:00,500 --> 00:00:01,000\none\n\n"
                                   "2\n00:00:01,200 --> 00:00:01,800\ntwo\n");
    const QString chapters =
        write_file(dir.file(QStringLiteral("c.txt")),
                   ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\n"
                   "title=A\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\n"
                   "title=B\n");
    const QString source = dir.file(QStringLiteral("src.mkv"));
    run_ffmpeg({QStringLiteral("-i"), base, QStringLiteral("-i"), srt, QStringLiteral("-i"),
                chapters, QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"),
                QStringLiteral("1"), QStringLiteral("-map"), QStringLiteral("1"),
                QStringLiteral("-map_chapters"), QStringLiteral("2"), QStringLiteral("-c"),
                QStringLiteral("copy"), QStringLiteral("-c:s"), QStringLiteral("srt"), source});
    const double video_in = packet_times(source, QStringLiteral("v")).front();
    const std::vector<double> subs_in = packet_times(source, QStringLiteral("s:0"));
    ASSERT_EQ(subs_in.size(), 2U);
    constexpr int k = 4;
    for (const char* name : {"slow.mkv", "slow.mp4", "slow.mov"}) {
        SCOPED_TRACE(name);
        const QString out = dir.file(QString::fromLatin1(name));
        VideoJobSettings s = job(source, out, k);
        s.slow_motion = true;
        RecordingReporter reporter;
        ASSERT_TRUE(process_video(s, reporter, {}).is_done());
        EXPECT_TRUE(reporter.has_log_starting(
            QStringLiteral("⚠️ 音轨 1 (aac) 不随慢动作输出")));
        EXPECT_TRUE(reporter.has_log_starting(
            QStringLiteral("⚠️ 音轨 2 (aac) 不随慢动作输出")));
        EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("⚠️ 视频提前结束")));
        EXPECT_FALSE(has_audio_stream(out));
        const double video_out = packet_times(out, QStringLiteral("v")).front();
        for (const QString& stream : {QStringLiteral("s:0"), QStringLiteral("s:1")}) {
            // MP4's text tracks fill the gaps between subtitles with empty samples.
            std::vector<double> subs = packet_times(out, stream);
            std::erase_if(subs, [&](double t) { return t < video_out + 0.01; });
            ASSERT_GE(subs.size(), 2U) << stream.toStdString();
            EXPECT_NEAR(subs[0] - video_out, k * (subs_in[0] - video_in), 0.002);
            EXPECT_NEAR(subs.back() - video_out, k * (subs_in[1] - video_in), 0.002);
        }
        const std::vector<double> starts = chapter_starts(out);
        ASSERT_EQ(starts.size(), 2U);
        EXPECT_NEAR(starts[1] - starts[0], k * 1.0, 0.002);
        if (QString::fromLatin1(name).endsWith(QStringLiteral(".mkv")))
            continue;  // Matroska gives no stream duration to compare
        EXPECT_NEAR(probe_value(out, QStringLiteral("v:0"), QStringLiteral("duration")).toDouble(),
                    k * 2.0, 0.001);
    }
}

// A phone's keys (make, model, place, time of shooting) and the creation time come through the
// video job into MOV and MP4, and through the conversion; Matroska keeps them as its tags.
TEST(FileTags, PhoneKeysAndCreationTimeAreKept) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString base =
        make_test_clip(dir, QStringLiteral("base.mp4"), 160, 120, 30, 12, QStringLiteral("aac"));
    const QString phone = dir.file(QStringLiteral("IMG_0001.MOV"));
    const std::pair<const char*, const char*> tags[] = {
        {"com.apple.quicktime.make", "Apple"},
        {"com.apple.quicktime.model", "iPhone 15 Pro"},
        {"com.apple.quicktime.location.ISO6709", "+48.8584+002.2945+035.000/"},
        {"com.apple.quicktime.creationdate", "2026-07-14T10:00:00+0200"},
        {"creation_time", "2026-07-14T08:00:00.000000Z"},
    };
    QStringList args{QStringLiteral("-i"),        base,
                     QStringLiteral("-c"),        QStringLiteral("copy"),
                     QStringLiteral("-movflags"), QStringLiteral("use_metadata_tags")};
    for (const auto& [key, value] : tags)
        args << QStringLiteral("-metadata")
             << QStringLiteral("%1=%2").arg(QString::fromLatin1(key), QString::fromUtf8(value));
    run_ffmpeg(args << phone);
    const auto tag = [](const QString& path, const char* key) {
        return ffprobe_text({QStringLiteral("-show_entries"),
                             QStringLiteral("format_tags=") + QString::fromLatin1(key),
                             QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), path});
    };
    for (const auto& [key, value] : tags)
        ASSERT_EQ(tag(phone, key), QString::fromUtf8(value)) << key;

    for (const char* name : {"v.mov", "v.mp4", "v.mkv", "c.mov", "c.mp4"}) {
        SCOPED_TRACE(name);
        const QString out = dir.file(QString::fromLatin1(name));
        RecordingReporter reporter;
        if (name[0] == 'v') {
            ASSERT_TRUE(process_video(job(phone, out), reporter, {}).is_done());
        } else {
            _convert_video_file(phone, out, QStringLiteral(".mov"), QStringLiteral(".mp4"),
                                QStringLiteral("low"), reporter, {});
        }
        for (const auto& [key, value] : tags) {
            const QString written = tag(out, key);
            // Matroska writes its dates its own way, to the second.
            if (std::strcmp(key, "creation_time") == 0)
                EXPECT_TRUE(written.startsWith(QStringLiteral("2026-07-14T08:00:00")))
                    << written.toStdString();
            else
                EXPECT_EQ(written, QString::fromUtf8(value)) << key;
        }
    }
}

// ProRes keeps the colour tags and HDR10's static metadata as the other encoders do: its frame
// header, which players read first, says what the container says.
TEST(ColourTags, ProResKeepsTagsAndHdrSideDataAsTheOtherEncodersDo) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString sdr = dir.file(QStringLiteral("bt709.mp4"));
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=320x240:rate=25"), QStringLiteral("-frames:v"),
                QStringLiteral("4"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                QStringLiteral("-colorspace"), QStringLiteral("bt709"),
                QStringLiteral("-color_primaries"), QStringLiteral("bt709"),
                QStringLiteral("-color_trc"), QStringLiteral("bt709"), sdr});
    const QString hdr = dir.file(QStringLiteral("hdr10.mp4"));
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=320x240:rate=25"), QStringLiteral("-frames:v"),
                QStringLiteral("4"), QStringLiteral("-c:v"), QStringLiteral("libx265"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p10le"),
                QStringLiteral("-x265-params"),
                QStringLiteral("log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix="
                               "bt2020nc:master-display=G(13250,34500)B(7500,3000)R(34000,16000)"
                               "WP(15635,16450)L(10000000,1):max-cll=1000,400"),
                hdr});
    const auto tags = [](const QString& path) {
        QStringList t;
        for (const char* entry : {"color_primaries", "color_transfer", "color_space"})
            t << probe_value(path, QStringLiteral("v:0"), QString::fromLatin1(entry));
        return t;
    };
    const auto side_data = [](const QString& path) {
        return ffprobe_text({QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                             QStringLiteral("-show_entries"),
                             QStringLiteral("stream_side_data=side_data_type"),
                             QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    };
    struct Case {
        VideoCodec codec;
        const char* extension;
    };
    for (const QString& source : {sdr, hdr}) {
        ASSERT_NE(tags(source).front(), QStringLiteral("unknown"));
        for (const Case& c : {Case{VideoCodec::ProRes, "mov"}, Case{VideoCodec::ProRes, "mkv"},
                              Case{VideoCodec::H265, "mp4"}}) {
            const QString out =
                source + QStringLiteral(".%1.%2").arg(video_codec_name(c.codec),
                                                      QString::fromLatin1(c.extension));
            SCOPED_TRACE(out.toStdString());
            VideoJobSettings s = job(source, out);
            s.encoder.codec = c.codec;
            s.enhancement_level = 2;  // every frame through B, G, R, none as decoded
            RecordingReporter reporter;
            ASSERT_TRUE(process_video(s, reporter, {}).is_done());
            EXPECT_EQ(tags(out), tags(source));
            if (source == hdr) {
                EXPECT_TRUE(side_data(out).contains(QStringLiteral("Mastering display metadata")));
                EXPECT_TRUE(
                    side_data(out).contains(QStringLiteral("Content light level metadata")));
            }
        }
    }
}

// Opus in WebM starts 6.5 ms before the picture (its pre-skip); the sound keeps its place
// against the picture within 2 ms in every container the job writes it into, copied or
// re-encoded.
TEST(SoundSync, OpusFromWebmKeepsItsPlaceInEveryContainer) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString source = dir.file(QStringLiteral("phone.webm"));
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=160x120:rate=25"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=f=440:d=1"),
                QStringLiteral("-t"), QStringLiteral("1"), QStringLiteral("-c:v"),
                QStringLiteral("libvpx-vp9"), QStringLiteral("-c:a"), QStringLiteral("libopus"),
                source});
    const auto lead = [](const QString& path) {
        return probe_value(path, QStringLiteral("v:0"), QStringLiteral("start_time")).toDouble() -
               probe_value(path, QStringLiteral("a:0"), QStringLiteral("start_time")).toDouble();
    };
    const double source_lead = lead(source);
    ASSERT_GT(source_lead, 0.005);  // the sound starts first
    struct Case {
        const char* output;
        VideoCodec codec;
    };
    for (const Case& c : {Case{"o.mkv", VideoCodec::H264}, Case{"o.webm", VideoCodec::AV1},
                          Case{"o.mp4", VideoCodec::H264}, Case{"o.mov", VideoCodec::H264}}) {
        SCOPED_TRACE(c.output);
        const QString out = dir.file(QString::fromLatin1(c.output));
        VideoJobSettings s = job(source, out);
        s.encoder.codec = c.codec;
        RecordingReporter reporter;
        ASSERT_TRUE(process_video(s, reporter, {}).is_done());
        EXPECT_NEAR(lead(out), source_lead, 0.002);
    }
    // AAC re-encoded as Opus for WebM keeps its place too (the encoder's padding put it 6.5 ms
    // early). Opus's own start time says nothing of where it is heard, so this is measured
    // where it is heard: a beep's start against a flash's frame, both at 1 s.
    const QString aac = dir.file(QStringLiteral("flash.mp4"));
    run_ffmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral(
             "color=c=black:s=160x120:r=25,drawbox=c=white:t=fill:enable='between(t,1,1.039)'"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("aevalsrc='if(between(t,1,1.5),0.5*sin(2*PI*440*t),0)':s=48000:d=2"),
         QStringLiteral("-t"), QStringLiteral("2"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-c:a"), QStringLiteral("aac"), aac});
    const auto heard_lead = [](const QString& path) {
        double flash = -1.0;
        for (const QString& line : lines_of(
                 ffprobe_text({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("movie='%1',signalstats").arg(path),
                               QStringLiteral("-show_entries"),
                               QStringLiteral("frame=pts_time:frame_tags=lavfi.signalstats.YAVG"),
                               QStringLiteral("-of"), QStringLiteral("csv=p=0")}))) {
            const QStringList f = line.split(QLatin1Char(','));
            if (f.size() == 2 && f[1].toDouble() > 200.0) {
                flash = f[0].toDouble();
                break;
            }
        }
        QProcess p;
        p.start(QStringLiteral("ffmpeg"),
                {QStringLiteral("-hide_banner"), QStringLiteral("-i"), path, QStringLiteral("-map"),
                 QStringLiteral("0:a:0"), QStringLiteral("-copyts"), QStringLiteral("-af"),
                 QStringLiteral("silencedetect=n=-30dB:d=0.2"), QStringLiteral("-f"),
                 QStringLiteral("null"), QStringLiteral("-")});
        p.waitForFinished(60000);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("silence_end: ([0-9.]+)"))
                .match(QString::fromUtf8(p.readAllStandardError()));
        EXPECT_TRUE(m.hasMatch() && flash > 0.0);
        return m.captured(1).toDouble() - flash;
    };
    const QString webm = dir.file(QStringLiteral("flash.webm"));
    VideoJobSettings s = job(aac, webm);
    s.encoder.codec = VideoCodec::AV1;
    RecordingReporter reporter;
    ASSERT_TRUE(process_video(s, reporter, {}).is_done());
    EXPECT_TRUE(reporter.has_log_starting(
        QStringLiteral("🎵 音轨 1 (aac) 不能放入 WEBM 文件，已重新编码为 Opus")));
    EXPECT_NEAR(heard_lead(webm), heard_lead(aac), 0.002);
}

// A variable-rate phone clip converted keeps its frames and their times: none repeated to make
// the rate constant, none moved.
TEST(ConvertTiming, VariableRateClipKeepsItsFramesAndTimes) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString source = dir.file(QStringLiteral("vfr.mp4"));
    // 120 FPS nominal, most frames a third of that apart, a burst at the full rate.
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=160x120:rate=120"), QStringLiteral("-t"),
                QStringLiteral("2"), QStringLiteral("-vf"),
                QStringLiteral("select='not(mod(n\\,3))+between(n\\,100\\,110)'"),
                QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-c:v"),
                QStringLiteral("libx264"), QStringLiteral("-video_track_timescale"),
                QStringLiteral("120"), source});
    ASSERT_EQ(probe_value(source, QStringLiteral("v:0"), QStringLiteral("r_frame_rate")),
              QStringLiteral("120/1"));
    const auto frame_times = [](const QString& path) {
        std::vector<double> times;
        for (const QString& line : lines_of(
                 ffprobe_text({QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                               QStringLiteral("-show_entries"), QStringLiteral("frame=pts_time"),
                               QStringLiteral("-of"), QStringLiteral("csv=p=0"), path})))
            times.push_back(line.toDouble());
        return times;
    };
    const std::vector<double> before = frame_times(source);
    for (const char* name : {"c.mp4", "c.mkv", "c.mov"}) {
        SCOPED_TRACE(name);
        const QString out = dir.file(QString::fromLatin1(name));
        RecordingReporter reporter;
        _convert_video_file(source, out, QStringLiteral(".mp4"), QStringLiteral(".mp4"),
                            QStringLiteral("low"), reporter, {});
        EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("⚠️ FFmpeg转换失败")));
        const std::vector<double> after = frame_times(out);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_NEAR(after[i] - after[0], before[i] - before[0], 0.001) << i;
    }
}

namespace {

// A Matroska file with `clip`'s video and a DVD subtitle track whose pictures (2×2, one colour)
// have no end, as discs carry them: shown until the next one.
QString with_dvd_subtitles(const QString& clip, const QString& out_path) {
    AvInput in = open_media_input(clip);
    EXPECT_TRUE(in);
    AVFormatContext* raw = nullptr;
    const QByteArray name = out_path.toUtf8();
    avformat_alloc_output_context2(&raw, nullptr, "matroska", name.constData());
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> out(raw, [](AVFormatContext* c) {
        avio_closep(&c->pb);
        avformat_free_context(c);
    });
    AVStream* video = avformat_new_stream(out.get(), nullptr);
    avcodec_parameters_copy(video->codecpar, in->streams[0]->codecpar);
    video->codecpar->codec_tag = 0;
    video->time_base = in->streams[0]->time_base;
    AVStream* subs = avformat_new_stream(out.get(), nullptr);
    subs->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    subs->codecpar->codec_id = AV_CODEC_ID_DVD_SUBTITLE;
    subs->codecpar->width = 160;
    subs->codecpar->height = 120;
    subs->time_base = {1, 1000};
    EXPECT_GE(avio_open(&out->pb, name.constData(), AVIO_FLAG_WRITE), 0);
    EXPECT_GE(avformat_write_header(out.get(), nullptr), 0);
    // Size, control offset, one run-length line for each field, then the control sequence:
    // palette, alpha, area, line offsets, start display, end; no stop display.
    static const uint8_t spu[] = {0x00, 0x1e, 0x00, 0x06, 0x90, 0x90, 0x00, 0x00, 0x00, 0x06,
                                  0x03, 0x32, 0x10, 0x04, 0xff, 0xf0, 0x05, 0x00, 0x00, 0x01,
                                  0x00, 0x00, 0x01, 0x06, 0x00, 0x04, 0x00, 0x05, 0x01, 0xff};
    for (const int64_t at : {500, 1200}) {
        AvPacketPtr pkt = make_packet();
        EXPECT_GE(av_new_packet(pkt.get(), sizeof spu), 0);
        std::memcpy(pkt->data, spu, sizeof spu);
        pkt->pts = pkt->dts = at;
        pkt->stream_index = subs->index;
        EXPECT_GE(av_interleaved_write_frame(out.get(), pkt.get()), 0);
    }
    AvPacketPtr pkt = make_packet();
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == 0) {
            av_packet_rescale_ts(pkt.get(), in->streams[0]->time_base, video->time_base);
            pkt->stream_index = video->index;
            pkt->pos = -1;
            EXPECT_GE(av_interleaved_write_frame(out.get(), pkt.get()), 0);
        }
        av_packet_unref(pkt.get());
    }
    EXPECT_GE(av_write_trailer(out.get()), 0);
    return out_path;
}

}  // namespace

// A DVD subtitle track cannot go into MP4: it is left out with a line and the job is done.
// Into Matroska it goes as it is, and its open-ended pictures are no sign of a cut-off file.
TEST(PictureSubtitles, DvdSubtitlesAreLeftOutOfMp4AndRaiseNoFalseWarning) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString clip = make_test_clip(dir, QStringLiteral("clip.mp4"), 160, 120, 25, 25);
    const QString source = with_dvd_subtitles(clip, dir.file(QStringLiteral("disc.mkv")));
    ASSERT_EQ(probe_value(source, QStringLiteral("s:0"), QStringLiteral("codec_name")),
              QStringLiteral("dvd_subtitle"));
    for (const char* name : {"o.mp4", "o.mov", "o.mkv"}) {
        SCOPED_TRACE(name);
        const QString out = dir.file(QString::fromLatin1(name));
        RecordingReporter reporter;
        const JobOutcome outcome = process_video(job(source, out), reporter, {});
        ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();
        EXPECT_FALSE(reporter.has_log_starting(QStringLiteral("⚠️ 视频提前结束")));
        const bool matroska = QString::fromLatin1(name).endsWith(QStringLiteral(".mkv"));
        EXPECT_EQ(reporter.has_log_starting(
                      QStringLiteral("⚠️ 字幕 1 (dvd_subtitle) 无法放入 ")),
                  !matroska);
        EXPECT_EQ(probe_value(out, QStringLiteral("s:0"), QStringLiteral("codec_name")),
                  matroska ? QStringLiteral("dvd_subtitle") : QString());
        EXPECT_EQ(probe_frame_count(out), 49);
    }
}

// AVI gets its constant-rate header and one index entry per frame; a variable-rate clip, whose
// times AVI cannot state, is refused before the start unless a rate is given.
TEST(AviOutput, ConstantRateHeaderWithOneEntryPerFrame) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "needs ffmpeg";
    ScratchDir dir;
    const QString cfr =
        make_test_clip(dir, QStringLiteral("cfr.mp4"), 160, 120, 25, 20, QStringLiteral("aac"));
    const QString vfr = dir.file(QStringLiteral("vfr.mp4"));
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=160x120:rate=120"), QStringLiteral("-t"),
                QStringLiteral("1"), QStringLiteral("-vf"),
                QStringLiteral("select='not(mod(n\\,3))+between(n\\,50\\,60)'"),
                QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-c:v"),
                QStringLiteral("libx264"), vfr});
    struct Case {
        QString source;
        int factor;
        bool slow;
        double fps;
        const char* rate;  // null: refused
        int frames;
    };
    const Case cases[] = {{cfr, 2, false, 0.0, "50/1", 39},
                          {cfr, 4, true, 0.0, "25/1", 77},
                          {cfr, 2, false, 60.0, "60/1", 48},
                          {vfr, 2, false, 0.0, nullptr, 0},
                          {vfr, 2, false, 30.0, "30/1", 30}};
    int n = 0;
    for (const Case& c : cases) {
        const QString out = dir.file(QStringLiteral("o%1.avi").arg(n++));
        SCOPED_TRACE(out.toStdString());
        VideoJobSettings s = job(c.source, out, c.factor);
        s.slow_motion = c.slow;
        s.target_fps = c.fps;
        RecordingReporter reporter;
        const JobOutcome outcome = process_video(s, reporter, {});
        if (!c.rate) {
            ASSERT_TRUE(outcome.is_failed());
            EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("AVI 文件只能记一个固定帧率")));
            EXPECT_FALSE(QFile::exists(out));
            continue;
        }
        ASSERT_TRUE(outcome.is_done()) << outcome.error.toStdString();
        for (const char* entry : {"r_frame_rate", "avg_frame_rate"})
            EXPECT_EQ(probe_value(out, QStringLiteral("v:0"), QString::fromLatin1(entry)),
                      QString::fromLatin1(c.rate));
        // The header's count is the index's: one entry per frame, no empty ones.
        EXPECT_EQ(probe_value(out, QStringLiteral("v:0"), QStringLiteral("nb_frames")).toInt(),
                  c.frames);
        EXPECT_EQ(probe_frame_count(out), c.frames);
    }
}
