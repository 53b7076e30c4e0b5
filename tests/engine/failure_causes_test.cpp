// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "engine/convert/video_convert.h"
#include "engine/platform/failure_cause.h"
#include "engine/media/media_probe.h"

// The library's English failure lines and ffprobe's answers turned into what our users read:
// a Chinese cause, a file that is refused by name, a short result that is told as such.
namespace corvanta {
namespace {

// Each row sends one raw text through two functions and checks them separately:
// media_failure_cause for the wording and is_write_failure for the side that failed. A known cause
// doesn't imply a write failure: "Permission denied" has a cause, yet write_side is false.
TEST(MediaFailureCause, LibraryLinesBecomeChineseCauses) {
    // write_side is the answer expected of is_write_failure; in the table it is true for a full
    // disk, a used-up quota, a read-only file system and an input/output error.
    struct Case {
        const char* raw;
        const char* cause;  // empty: nothing known, the caller words it
        bool write_side;
    };
    // The first two rows share the "Invalid data found" line. With the moov line before it the
    // specific cause has to win; alone it gives the general one. Unknown and empty texts both give
    // an empty cause and no write failure.
    const Case cases[] = {
        {"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5600] moov atom not found\n"
         "file:/a/b.mp4: Invalid data found when processing input",
         "文件头损坏 (moov atom not found)", false},
        {"file:/a/b.mp4: Invalid data found when processing input", "文件格式无法识别或文件已损坏",
         false},
        {"Output file #0 does not contain any stream", "没有视频流", false},
        {"Stream map '0:v' matches no streams.", "没有视频流", false},
        // The cause of a write failure wins over the summary line after it.
        {"[out#0/mp4 @ 0x1] Error writing trailer: No space left on device\nConversion failed!",
         "磁盘空间不足", true},
        {"av_interleaved_write_frame(): Input/output error", "磁盘或设备读写出错", true},
        {"file:/mnt/ro/x.mp4: Read-only file system", "文件系统只读，无法写入", true},
        {"Disk quota exceeded", "磁盘配额已用完", true},
        {"file:/a/x.mp4: Permission denied", "没有访问权限", false},
        {"OpenCV(4.6.0) grfmt_base.cpp: error: (-10:Unknown error code -10) Raw image encoder "
         "error: Maximum supported image dimension is 65500 pixels in function 'throwOnEror'",
         "尺寸超出 JPEG 的上限 (每边最多 65500 像素)", false},
        {"OpenCV(4.6.0) error: (-215:Assertion failed) in function 'validateInputImageSize'",
         "图片尺寸超出解码器的上限", false},
        {"OpenCV(4.6.0) alloc.cpp:73: error: (-4:Insufficient memory) Failed to allocate "
         "1073741824 bytes",
         "内存不足", false},
        {"[h264 @ 0x1] Invalid NAL unit size (1234 > 56).", "视频数据损坏", false},
        {"Something nobody has seen before", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        // The raw text has to be added to the trace, because the checks below print only the
        // results and would not tell which row failed.
        SCOPED_TRACE(c.raw);
        // Qt compares a null QString equal to an empty one, so the rows with an empty cause accept
        // either.
        EXPECT_EQ(media_failure_cause(QString::fromUtf8(c.raw)), QString::fromUtf8(c.cause));
        EXPECT_EQ(is_write_failure(QString::fromUtf8(c.raw)), c.write_side);
    }
}

// Two steps are tested in a chain: parse_video_input turns exit code, output and error text into
// facts, and video_input_refusal turns those facts into a message or nothing. The first block
// checks single facts, the table checks the final decision.
TEST(VideoInput, FfprobesAnswersDecideWhatIsRefusedAndWhy) {
    // nb_frames stands here twice, 50 under the video stream and 80 under the audio one, so a
    // parser that simply kept the last value would report 80. The same text serves as the accepted
    // row of the table.
    const QString h264 = QStringLiteral(
        "codec_type=video\nwidth=160\nheight=120\nnb_frames=50\n"
        "codec_type=audio\nnb_frames=80\nformat_name=mov,mp4,m4a,3gp,3g2,mj2\nduration=2.000\n");
    const VideoInputFacts clip = parse_video_input(0, h264, {});
    EXPECT_TRUE(clip.readable);
    EXPECT_TRUE(clip.has_video);
    EXPECT_EQ(clip.width, 160);
    EXPECT_EQ(clip.height, 120);
    EXPECT_EQ(clip.frames, 50);  // the video's count, not the sound's
    EXPECT_DOUBLE_EQ(clip.duration, 2.0);

    // output and errors are kept apart because they are separate arguments of the parser: the
    // key=value answer, and the complaints a failed run leaves.
    struct Case {
        const char* what;
        int exit_code;
        QString output;
        QString errors;
        const char* refusal;  // empty: converted
    };
    // With exit code 1 the refusal carries the cause in brackets, and an unknown complaint falls
    // back to the general wording. With exit code 0 the facts decide: 64×48 is big enough, so the
    // picture is refused for its png_pipe format, and 4097×1 shows that one side of a single pixel
    // is enough for a refusal.
    const Case cases[] = {
        {"a video", 0, h264, {}, ""},
        {"sound alone",
         0,
         QStringLiteral("codec_type=audio\nformat_name=mov,mp4,m4a\nduration=0.5\n"),
         {},
         "没有视频流: x.mp4 (文件里只有声音或其他数据)"},
        {"a cut-off MP4",
         1,
         {},
         QStringLiteral("[mov @ 0x1] moov atom not found\nfile:x.mp4: Invalid data found when "
                        "processing input"),
         "无法读取视频: x.mp4 (文件头损坏 (moov atom not found))"},
        {"noise",
         1,
         {},
         QStringLiteral("file:x.mp4: Invalid data found when processing input"),
         "无法读取视频: x.mp4 (文件格式无法识别或文件已损坏)"},
        {"an unknown complaint",
         1,
         {},
         QStringLiteral("something odd"),
         "无法读取视频: x.mp4 (文件格式无法识别或文件已损坏)"},
        {"a picture",
         0,
         QStringLiteral("codec_type=video\nwidth=64\nheight=48\nformat_name=png_pipe\n"),
         {},
         "这是一张图片，不是视频: x.mp4"},
        {"one pixel",
         0,
         QStringLiteral("codec_type=video\nwidth=1\nheight=1\nformat_name=mov,mp4\n"),
         {},
         "尺寸过小: 1×1 (x.mp4)"},
        {"one row",
         0,
         QStringLiteral("codec_type=video\nwidth=4097\nheight=1\nformat_name=matroska,webm\n"),
         {},
         "尺寸过小: 4097×1 (x.mp4)"},
        // A half answer (some other program on the path) is no ground for a refusal.
        {"no container named", 0, QStringLiteral("r_frame_rate=25/1\n"), {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto refusal = video_input_refusal(parse_video_input(c.exit_code, c.output, c.errors),
                                                 QStringLiteral("x.mp4"));
        // No refusal becomes an empty string here, which is how the table writes an accepted
        // input.
        EXPECT_EQ(refusal.value_or(QString()), QString::fromUtf8(c.refusal));
    }
}

// Frame counts are compared when the header has one; with a count of 0 the seconds are compared
// instead, and with neither nothing can be called short.
TEST(ShortOutput, FramesAndThenDurationAreHeldAgainstTheHeader) {
    struct Case {
        qint64 header_frames;
        double header_seconds;
        qint64 frames;
        double seconds;
        bool is_short;
    };
    // Of 50 frames, 49 still pass and 48 are short, so the tolerance is one frame. By duration,
    // 1.97 s of 2.0 s passes and 0.84 s is short.
    const Case cases[] = {
        {50, 2.0, 50, 2.0, false},
        {50, 2.0, 49, 1.96, false},  // one frame: what estimated counts get wrong
        {50, 2.0, 48, 1.92, true},
        {50, 2.0, 21, 0.84, true},
        {0, 2.0, 0, 2.0, false},  // no count: the duration speaks
        {0, 2.0, 0, 1.97, false},
        {0, 2.0, 0, 0.84, true},
        {0, 0.0, 0, 0.84, false},  // nothing to hold it against
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.header_frames << " / " << c.header_seconds
                                        << " s: " << c.frames << " / " << c.seconds << " s");
        // Only the fields set here vary between rows; the others keep their defaults.
        VideoInputFacts facts;
        facts.readable = true;
        facts.frames = c.header_frames;
        facts.duration = c.header_seconds;
        const ShortOutput s = short_of_header(facts, c.frames, c.seconds);
        EXPECT_EQ(s.is_short, c.is_short) << s.text.toStdString();
        // The text is checked only for short results, and only by its opening words, so the
        // figures after them may be worded freely.
        if (s.is_short) {
            EXPECT_TRUE(s.text.startsWith(QStringLiteral("输出比文件头所说的短: ")));
        }
    }
    // Without any header facts even a single frame is not called short.
    EXPECT_FALSE(short_of_header(std::nullopt, 1, 0.04).is_short);
}

}  // namespace
}  // namespace corvanta
