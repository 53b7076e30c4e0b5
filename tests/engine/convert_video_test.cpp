// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "engine/convert/ffmpeg_progress.h"
#include "engine/convert/video_convert.h"
#include "engine/platform/process.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using corvanta::testing::RecordingReporter;
using corvanta::testing::ScratchDir;
namespace fx = corvanta::testing;

namespace {
// Decodes each literal as UTF-8, so an expected list can hold names such as 输出.mp4. The order is
// kept, and comparing two lists therefore checks count, order and text at once.
QStringList items(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* s : list)
        out << QString::fromUtf8(s);
    return out;
}
}  // namespace

// The command line is the contract with ffmpeg: every item, in order, per preset.
TEST(TranscodeArguments, FollowThePresetTableItemByItem) {
    struct Case {
        const char* quality;
        const char* crf;
        const char* preset;
    };
    // The last two rows pin the fallback: an empty quality and "HIGH" both get the values of
    // "low", so the match is case-sensitive and an unknown word is no error.
    const Case cases[] = {{"high", "18", "slow"},
                          {"medium", "23", "medium"},
                          {"low", "28", "fast"},
                          {"", "28", "fast"},
                          {"HIGH", "28", "fast"}};
    const QString in = QStringLiteral("/v/in put.mov");
    const QString out = QStringLiteral("/v/输出.mp4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        // Each path is one list item, so the space in "in put.mov" needs no quoting. The crop
        // rounds both sides down to even numbers, 641x359 becoming 640x358, because 4:2:0 H.264
        // cannot hold an odd side.
        const QStringList expected = items({"ffmpeg",
                                            "-i",
                                            "file:/v/in put.mov",
                                            "-vf",
                                            "crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0",
                                            "-c:v",
                                            "libx264",
                                            "-crf",
                                            c.crf,
                                            "-preset",
                                            c.preset,
                                            "-c:a",
                                            "aac",
                                            "-b:a",
                                            "128k",
                                            "-strict",
                                            "experimental",
                                            "file:/v/输出.mp4",
                                            "-y",
                                            "-v",
                                            "error"});
        EXPECT_EQ(transcode_arguments(in, out, QString::fromUtf8(c.quality)), expected);
    }
    // The progress options are a list of their own and do not appear in the command checked above.
    EXPECT_EQ(progress_arguments(), items({"-progress", "pipe:1"}));
}

// What the source carries besides its first picture and sound travels where the output's
// container takes it, read from ffprobe's own answer.
TEST(TranscodeArguments, KeepEveryStreamAndColourTagTheContainerTakes) {
    // Every stream starts at its codec_name line. The subtitles are numbered among themselves in
    // this order: subrip is 0, hdmv_pgs_subtitle 1 and ass 2, which are the numbers the "0:s:N"
    // maps below use.
    const VideoInputFacts hdr = parse_video_input(
        0,
        QStringLiteral("codec_name=hevc\ncodec_type=video\nwidth=3840\nheight=2160\n"
                       "pix_fmt=yuv420p10le\ncolor_range=tv\ncolor_space=bt2020nc\n"
                       "color_transfer=smpte2084\ncolor_primaries=bt2020\nnb_frames=240\n"
                       "codec_name=eac3\ncodec_type=audio\ncodec_name=aac\ncodec_type=audio\n"
                       "codec_name=subrip\ncodec_type=subtitle\n"
                       "codec_name=hdmv_pgs_subtitle\ncodec_type=subtitle\n"
                       "codec_name=ass\ncodec_type=subtitle\n"
                       "format_name=matroska,webm\nduration=10.0\n"),
        {});
    // The source's color_transfer goes out under ffmpeg's option name -color_trc, and the 10-bit
    // pixel format is asked for by name so that the HDR picture is not cut to 8 bits.
    const QStringList colour =
        items({"-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc",
               "-color_range", "tv", "-pix_fmt", "yuv420p10le"});
    struct Case {
        const char* extension;
        QStringList subtitles;
    };
    // A map counts the input's subtitles, while -c:s:N counts the output's. With the picture
    // subtitle 1 left out, input 2 becomes output 1, hence "0:s:2" beside "-c:s:1"; using one
    // number for both would set the codec of a stream that is not there. ".MOV" shows that the
    // extension's case does not matter. In "0:t?" the question mark lets a source without
    // attachments pass.
    const Case cases[] = {
        // MP4 keeps text subtitles in its own text format; the picture ones cannot go.
        {".mp4",
         items({"-map", "0:s:0", "-c:s:0", "mov_text", "-map", "0:s:2", "-c:s:1", "mov_text"})},
        {".MOV",
         items({"-map", "0:s:0", "-c:s:0", "mov_text", "-map", "0:s:2", "-c:s:1", "mov_text"})},
        {".mkv", items({"-map", "0:s:0", "-c:s:0", "copy", "-map", "0:s:1", "-c:s:1", "copy",
                        "-map", "0:s:2", "-c:s:2", "copy", "-map", "0:t?"})},
        {".webm",
         items({"-map", "0:s:0", "-c:s:0", "webvtt", "-map", "0:s:2", "-c:s:1", "webvtt"})},
        {".avi", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        // "0:a" takes both sound tracks with one map. The order is fixed as well: picture, sound,
        // subtitles, then colour, and the AVI row shows that colour stays when no subtitle can.
        EXPECT_EQ(kept_stream_arguments(hdr, QString::fromUtf8(c.extension)),
                  items({"-map", "0:v:0", "-map", "0:a"}) + c.subtitles + colour);
    }

    // A plain 8-bit clip without tags or sound maps its picture alone and adds nothing else.
    const VideoInputFacts plain = parse_video_input(
        0,
        QStringLiteral("codec_name=h264\ncodec_type=video\nwidth=160\nheight=120\n"
                       "pix_fmt=yuv420p\ncolor_range=unknown\ncolor_space=unknown\n"
                       "color_transfer=unknown\ncolor_primaries=unknown\n"
                       "format_name=mov,mp4\n"),
        {});
    // A tag that reads "unknown" counts as absent and is not passed on. Without sound there is no
    // "0:a" map either, which ffmpeg would reject for matching no stream.
    EXPECT_EQ(kept_stream_arguments(plain, QStringLiteral(".mp4")), items({"-map", "0:v:0"}));
    // An MP4's own text subtitles become text an MKV knows.
    VideoInputFacts from_mp4 = plain;
    // Only the subtitle list differs from the plain clip, so whatever is added to the arguments
    // below comes from it or from the MKV extension.
    from_mp4.subtitle_codecs = {QStringLiteral("mov_text")};
    EXPECT_EQ(kept_stream_arguments(from_mp4, QStringLiteral(".mkv")),
              items({"-map", "0:v:0", "-map", "0:s:0", "-c:s:0", "srt", "-map", "0:t?"}));

    // They go among the output's options, before its name.
    const QStringList args = transcode_arguments(
        QStringLiteral("/v/in.mkv"), QStringLiteral("/v/out.mp4"), QStringLiteral("low"), plain);
    // ffmpeg applies options to the next file named, so these must stand before the output. For
    // the plain clip "0:v:0" is the last of them and the output has to follow directly. If it were
    // missing, indexOf would give -1 and the sum 0, which is not the output's place.
    EXPECT_EQ(args.indexOf(QStringLiteral("0:v:0")) + 1,
              args.indexOf(QStringLiteral("file:/v/out.mp4")));
}

TEST(TranscodeArguments, PathsThatLookLikeOptionsOrProtocolsNameLocalFiles) {
    const QStringList args = transcode_arguments(QStringLiteral("-y.mp4"), QStringLiteral("pipe:1"),
                                                 QStringLiteral("low"));
    // Item 2 is the input, after "ffmpeg" and "-i". The slash behind "file:" shows that the
    // relative name was made absolute.
    EXPECT_TRUE(args[2].startsWith(QStringLiteral("file:/")));
    EXPECT_TRUE(args[2].endsWith(QStringLiteral("/-y.mp4")));
    // The output is found as the item before "-y". indexOf compares whole items, so the input path
    // that merely ends in "-y.mp4" is not taken for the option.
    const QString output = args[args.indexOf(QStringLiteral("-y")) - 1];
    EXPECT_TRUE(output.startsWith(QStringLiteral("file:/")));
    EXPECT_TRUE(output.endsWith(QStringLiteral("/pipe:1")));
}

// Recorded from ffmpeg 5.1 ("-progress pipe:1"), with an early block that has no time yet.
TEST(FfmpegProgressReader, ReadsRecordedOutput) {
    const char* recorded =
        "frame=0\nfps=0.00\nstream_0_0_q=0.0\nbitrate=N/A\ntotal_size=N/A\nout_time_us=N/A\n"
        "out_time_ms=N/A\nout_time=N/A\ndup_frames=0\ndrop_frames=0\nspeed=N/A\n"
        "progress=continue\n"
        "frame=1\nfps=0.00\nstream_0_0_q=0.0\nbitrate=N/A\ntotal_size=48\nout_time_us=0\n"
        "out_time_ms=0\nout_time=00:00:00.000000\ndup_frames=0\ndrop_frames=0\nspeed=   0x\n"
        "progress=continue\n"
        "frame=50\nfps=0.00\nstream_0_0_q=-1.0\nbitrate= 122.5kbits/s\ntotal_size=28777\n"
        "out_time_us=1880078\nout_time_ms=1880078\nout_time=00:00:01.880078\ndup_frames=0\n"
        "drop_frames=0\nspeed=18.2x\nprogress=end\n";
    FfmpegProgressReader reader;
    std::vector<FfmpegProgress> blocks;
    // The text ends in a newline, so the split also yields an empty last line. The reader must
    // take it without producing a fourth block.
    for (const QString& line : QString::fromUtf8(recorded).split(u'\n')) {
        // Lines are gathered until a "progress=" line closes the block; for the others feed
        // returns nothing.
        if (auto block = reader.feed(line))
            blocks.push_back(*block);
    }
    ASSERT_EQ(blocks.size(), 3u);
    // "N/A" leaves the time empty instead of making it 0, which is a real position and is what the
    // second block reports.
    EXPECT_FALSE(blocks[0].out_time_us.has_value());
    EXPECT_FALSE(blocks[0].finished);
    EXPECT_EQ(blocks[1].out_time_us, 0);
    EXPECT_EQ(blocks[2].out_time_us, 1880078);
    EXPECT_TRUE(blocks[2].finished);
    EXPECT_EQ(blocks[0].frames, 0);
    EXPECT_EQ(blocks[2].frames, 50);

    // Older builds print only out_time_ms (in microseconds as well).
    FfmpegProgressReader old_reader;
    EXPECT_FALSE(old_reader.feed(QStringLiteral("out_time_ms=500000")));
    // The number is taken over unscaled: 500000 is half a second in microseconds, despite the "ms"
    // in the key.
    EXPECT_EQ(old_reader.feed(QStringLiteral("progress=continue"))->out_time_us, 500000);
}

TEST(FfmpegProgress, StatusTextGivesPercentAndTimeLeft) {
    EXPECT_EQ(fraction_done(1'000'000, 4'000'000), 0.25);
    EXPECT_EQ(fraction_done(9'000'000, 4'000'000), 1.0);
    // Without a known duration or a time there is no fraction at all, which callers must tell
    // apart from 0.
    EXPECT_FALSE(fraction_done(1'000'000, 0));
    EXPECT_FALSE(fraction_done(std::nullopt, 4'000'000));
    // Transcoding fills the bar from 30 to 100, so half done is 30 + 0.5 * 70 = 65.
    EXPECT_DOUBLE_EQ(transcode_progress(0.0), 30.0);
    EXPECT_DOUBLE_EQ(transcode_progress(0.5), 65.0);
    EXPECT_DOUBLE_EQ(transcode_progress(1.0), 100.0);
    // The text's percentage is the bar's, and the time left waits until it can be believed.
    struct Case {
        std::optional<double> fraction;
        qint64 elapsed_ms;
        const char* text;
    };
    // The time left is elapsed * (1 - fraction) / fraction: 4 s at 0.02 gives 4 * 49 = 196 s,
    // shown as 03:16. It is left out after 2 s even at one half, and at fraction 0, where the
    // division has no result. With no fraction the percentage goes too.
    const Case cases[] = {
        {0.5, 30000, "🎬 视频转换中... 65% 剩余 00:30"},
        {0.02, 4000, "🎬 视频转换中... 31% 剩余 03:16"},
        {0.0003, 3300, "🎬 视频转换中... 30%"},  // once "0% 剩余 183:21" beside a bar at 30 %
        {0.5, 2000, "🎬 视频转换中... 65%"},
        {1.0, 60000, "🎬 视频转换中... 100% 剩余 00:00"},
        {0.0, 60000, "🎬 视频转换中... 30%"},
        {std::nullopt, 60000, "🎬 视频转换中..."},
    };
    for (const Case& c : cases) {
        const QString text = transcode_status_text(c.fraction, c.elapsed_ms);
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.fraction.value_or(-1);
        if (c.fraction) {
            // The cast cuts off decimals, so 31.4 must read 31. The space before the number keeps
            // a shorter one from matching the end of a longer one, as "5%" would in "65%".
            EXPECT_TRUE(text.contains(
                QStringLiteral(" %1%").arg(static_cast<int>(transcode_progress(*c.fraction)))));
        }
    }
}

// The fallback's thinned statuses: which frames report, and at what progress.
TEST(FallbackProgress, ThinsUpdatesByReportedCount) {
    for (int f = 1; f <= 150; ++f) {
        ASSERT_TRUE(fallback_progress(f, 150)) << f;  // 150 // 100 == 1: every frame
    }
    // The fallback's range runs from 50 to 90: 50 + 40 * 75 / 150 = 70.
    EXPECT_DOUBLE_EQ(*fallback_progress(75, 150), 70.0);
    int updates = 0;
    for (int f = 1; f <= 1000; ++f)
        updates += fallback_progress(f, 1000) ? 1 : 0;
    // 1000 / 100 gives a step of 10, so frames 10, 20 and so on report, 100 in all, while 505
    // falls between two steps.
    EXPECT_EQ(updates, 100);
    EXPECT_FALSE(fallback_progress(505, 1000));
    EXPECT_DOUBLE_EQ(*fallback_progress(500, 1000), 70.0);
    EXPECT_DOUBLE_EQ(*fallback_progress(1000, 1000), 90.0);
    // A source may report no usable frame count. Then no frame gives an update, and nothing is
    // divided by the total.
    for (int total : {0, -1}) {
        for (int f = 1; f <= 20; ++f)
            EXPECT_FALSE(fallback_progress(f, total));
    }
    // More frames than reported: held at 90 to the end.
    EXPECT_DOUBLE_EQ(*fallback_progress(120, 100), 90.0);
    // Uncapped, this would be 50 + 40 * 4 = 210.
    EXPECT_DOUBLE_EQ(*fallback_progress(400, 100), 90.0);
}

TEST(FallbackConversion, WritesTruncatedRateWithTheSameFrames) {
    if (!fx::have_ffmpeg())
        GTEST_SKIP() << "no ffmpeg";
    ScratchDir dir;
    const QString in = fx::make_test_clip(dir, QStringLiteral("源 29.97.mp4"), 96, 64, 29.97, 24,
                                          QStringLiteral("aac"));
    const QString out = dir.file(QStringLiteral("out.avi"));
    RecordingReporter reporter;
    CancelToken cancel;
    _convert_video_opencv(in, out, reporter, cancel);

    // 29.97 is cut to 29, not rounded to 30. With the same 24 frames the output therefore runs
    // slightly longer, about 0.83 s instead of 0.80 s.
    EXPECT_EQ(fx::probe_value(out, QStringLiteral("v:0"), QStringLiteral("r_frame_rate")),
              QStringLiteral("29/1"));
    EXPECT_EQ(fx::probe_value(out, QStringLiteral("v:0"), QStringLiteral("codec_name")),
              QStringLiteral("mpeg4"));
    EXPECT_EQ(fx::probe_frame_count(out), 24);
    EXPECT_FALSE(fx::has_audio_stream(out));

    const QStringList statuses = reporter.statuses();
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.first(), QStringLiteral("使用OpenCV转换..."));
    EXPECT_EQ(statuses.last(), QStringLiteral("转换完成"));
    // The last frame's count must be reported even in a clip this short; it is looked up anywhere
    // in the list because the completion status comes after it.
    EXPECT_TRUE(statuses.contains(QStringLiteral("转换帧: 24/24")));
    // The source's sound is lost on this way: said in the log and the box, no plain success.
    EXPECT_EQ(reporter.logs(),
              (QStringList{
                  QStringLiteral("✅ OpenCV视频转换完成"),
                  QStringLiteral("⚠️ 备选方案不带声音，输出视频没有声音")}));
    // An assertion that ends the test, since the lines below index the first box.
    ASSERT_EQ(reporter.boxes().size(), 1u);
    EXPECT_EQ(reporter.boxes()[0].title, QStringLiteral("警告"));
    EXPECT_EQ(reporter.boxes()[0].text,
              QStringLiteral("视频转换完成，但备选方案不带声音，输出视频没有声音!"));
}

TEST(FallbackConversion, FailuresCarryTheFallbackPrefix) {
    ScratchDir dir;
    const QString not_video = dir.file(QStringLiteral("text.mp4"));
    QFile file(not_video);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is no video");
    // Closing flushes the buffered text to disk, so the conversion finds the bytes and not an
    // empty file.
    file.close();
    RecordingReporter reporter;
    CancelToken cancel;
    try {
        _convert_video_opencv(not_video, dir.file(QStringLiteral("out.mp4")), reporter, cancel);
        FAIL() << "no failure";
    } catch (const Failure& e) {
        // The reason follows the prefix and ends with the full input path. The exception is caught
        // by hand because its text is checked, not just its type.
        EXPECT_EQ(e.text(), QStringLiteral("OpenCV转换失败: 无法打开输入视频: ") + not_video);
    }
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("out.mp4"))));
    // A failure reaches the caller through the exception alone, with no box shown on the way.
    EXPECT_TRUE(reporter.boxes().empty());
}

// The fallback never calls a file done that is no video of the kind its name asks for: a
// picture name is refused before anything is written, and what it does write must open again
// as a video. A name without an extension is an MP4.
TEST(FallbackConversion, WritesOnlyVideosItCanReadBack) {
    if (!fx::have_ffmpeg())
        GTEST_SKIP() << "no ffmpeg";
    ScratchDir dir;
    const QString in = fx::make_test_clip(dir, QStringLiteral("in.mp4"), 64, 48, 25, 6);
    {
        // This run has its own reporter, so the check for no boxes sees the refused conversion
        // only.
        RecordingReporter reporter;
        CancelToken cancel;
        const QString picture = dir.file(QStringLiteral("frame.png"));
        try {
            _convert_video_opencv(in, picture, reporter, cancel);
            FAIL() << "no failure";
        } catch (const Failure& e) {
            EXPECT_EQ(e.text(), QStringLiteral("OpenCV转换失败: .png 不是视频格式"));
        }
        EXPECT_FALSE(QFile::exists(picture));
        EXPECT_TRUE(reporter.boxes().empty());
    }
    RecordingReporter reporter;
    CancelToken cancel;
    const QString bare = dir.file(QStringLiteral("noext"));
    _convert_video_opencv(in, bare, reporter, cancel);
    // ffprobe recognises the container by its content, so the missing extension does not hinder
    // reading it back.
    EXPECT_EQ(fx::probe_frame_count(bare), 6);
    EXPECT_TRUE(fx::probe_value(bare, QStringLiteral("v:0"), QStringLiteral("codec_name")) ==
                QStringLiteral("mpeg4"));
    // Just the source and the converted file may remain. Hidden files are counted too, so a
    // leftover working file with a leading dot would also fail this.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}
