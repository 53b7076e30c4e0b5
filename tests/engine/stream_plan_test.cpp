// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/stream_plan.h"

#include <gtest/gtest.h>

#include "engine/convert/video_convert.h"

using namespace corvanta;

namespace {

// A source with a bit of everything: the picture, two sound tracks, text subtitles in two
// formats, picture subtitles, a cover and a font.
const std::vector<SourceStream> kSource = {
    {StreamKind::Video, QStringLiteral("h264"), false, false, 0},
    {StreamKind::Audio, QStringLiteral("aac"), false, false, 1},
    {StreamKind::Audio, QStringLiteral("flac"), false, false, 2},
    {StreamKind::Subtitle, QStringLiteral("subrip"), true, false, 1},
    {StreamKind::Subtitle, QStringLiteral("mov_text"), true, false, 2},
    {StreamKind::Subtitle, QStringLiteral("hdmv_pgs_subtitle"), false, false, 3},
    {StreamKind::Video, QStringLiteral("mjpeg"), false, true, 0},
    {StreamKind::Attachment, QStringLiteral("font.ttf"), false, false, 0},
};

// One letter a stream: c copy, t transcode (with its codec after a colon), - left out.
QString summary(const std::vector<StreamChoice>& plan) {
    QStringList parts;
    for (const StreamChoice& c : plan) {
        switch (c.action) {
            case StreamAction::Copy:
                parts << QStringLiteral("c");
                break;
            case StreamAction::Transcode:
                parts << (c.codec.isEmpty() ? QStringLiteral("t") : QStringLiteral("t:") + c.codec);
                break;
            case StreamAction::LeaveOut:
                parts << QStringLiteral("-");
                break;
        }
    }
    return parts.join(u' ');
}

}  // namespace

// The conversion's containers: ffmpeg encodes every sound track, so none is copied; each
// container keeps the subtitles it has a format for, MKV its fonts, FLV one sound track.
TEST(StreamPlan, EachConversionContainerKeepsWhatItCanHold) {
    struct Case {
        const char* extension;
        const char* plan;
    };
    const Case cases[] = {
        {".mp4", "t t:aac t:aac t:mov_text t:mov_text - - -"},
        {"", "t t:aac t:aac t:mov_text t:mov_text - - -"},
        {".mov", "t t:aac t:aac t:mov_text t:mov_text - - -"},
        {".mkv", "t t:aac t:aac c t:srt c - c"},
        {".webm", "t t:libopus t:libopus t:webvtt t:webvtt - - -"},
        {".flv", "t t:aac - - - - - -"},
        {".avi", "t t:aac t:aac - - - - -"},
        {".ts", "t t:aac t:aac - - - - -"},
    };
    for (const Case& c : cases) {
        const auto plan =
            plan_streams(kSource, conversion_caps(QString::fromLatin1(c.extension)), {});
        EXPECT_EQ(summary(plan), QString::fromLatin1(c.plan)) << c.extension;
    }
}

// The writer's rules, with what a muxer would say it takes: what it takes is copied, sound it
// cannot take becomes its own codec, and every stream left out says why.
TEST(StreamPlan, TheWritersChoicesFollowTheMuxersCapabilities) {
    ContainerCaps mp4;
    mp4.name = QStringLiteral("MP4");
    mp4.takes = [](const SourceStream& s) {
        return s.codec == QLatin1String("aac") || s.codec == QLatin1String("mov_text");
    };
    mp4.sound_codec = QStringLiteral("aac");
    mp4.text_subtitle_codec = QStringLiteral("mov_text");
    const auto plan = plan_streams(kSource, mp4, {});
    EXPECT_EQ(summary(plan), QStringLiteral("t c t:aac t:mov_text c - - -"));
    EXPECT_EQ(
        plan[5].reason,
        QStringLiteral("⚠️ 字幕 3 (hdmv_pgs_subtitle) 无法放入 MP4 文件，已略去"));
    EXPECT_EQ(plan[6].reason,
              QStringLiteral("⚠️ 封面 (mjpeg) 不随插帧的视频输出，已略去"));
    EXPECT_EQ(plan[7].reason,
              QStringLiteral("⚠️ 附件 (font.ttf) 无法放入 MP4 文件，已略去"));

    // AAC asked for: every track re-encoded, even one the muxer would copy.
    PlanOptions aac;
    aac.transcode_sound = true;
    EXPECT_EQ(summary(plan_streams(kSource, mp4, aac)),
              QStringLiteral("t t:aac t:aac t:mov_text c - - -"));

    // Slow motion: no sound, each track named as left out; the subtitles slow down with the
    // picture, so they go as they would at the normal speed.
    PlanOptions slow;
    slow.sound = false;
    slow.slow_motion = true;
    const auto slowed = plan_streams(kSource, mp4, slow);
    EXPECT_EQ(summary(slowed), QStringLiteral("t - - t:mov_text c - - -"));
    EXPECT_TRUE(slowed[1].reason.endsWith(QStringLiteral("不随慢动作输出，已略去")))
        << slowed[1].reason.toStdString();
    // Sound left out at the normal speed (a part of a film, --audio none): the job has said so,
    // and no track blames slow motion.
    PlanOptions silent;
    silent.sound = false;
    const auto quiet = plan_streams(kSource, mp4, silent);
    EXPECT_EQ(summary(quiet), QStringLiteral("t - - t:mov_text c - - -"));
    EXPECT_TRUE(quiet[1].reason.isEmpty()) << quiet[1].reason.toStdString();

    // A part of a film: the picture alone, the join adds the rest once.
    PlanOptions part;
    part.video_only = true;
    const auto alone = plan_streams(kSource, mp4, part);
    EXPECT_EQ(summary(alone), QStringLiteral("t - - - - - - -"));
    EXPECT_TRUE(alone[3].reason.isEmpty());

    // One sound track only: the second is named as left out.
    ContainerCaps flv = mp4;
    flv.name = QStringLiteral("FLV");
    flv.max_sound_tracks = 1;
    const auto one = plan_streams(kSource, flv, {});
    EXPECT_EQ(one[2].reason,
              QStringLiteral("⚠️ 音轨 2 (flac) 无法放入 FLV 文件，已略去"));
}

// The conversion's ffmpeg items come from the plan: maps, subtitle codecs, MKV's fonts.
TEST(StreamPlan, ConversionArgumentsComeFromThePlan) {
    VideoInputFacts facts;
    facts.audio_streams = 2;
    facts.subtitle_codecs = {QStringLiteral("subrip"), QStringLiteral("hdmv_pgs_subtitle")};
    EXPECT_EQ(kept_stream_arguments(facts, QStringLiteral(".mkv")).join(u' '),
              QStringLiteral("-map 0:v:0 -map 0:a -map 0:s:0 -c:s:0 copy -map 0:s:1 -c:s:1 copy "
                             "-map 0:t?"));
    EXPECT_EQ(kept_stream_arguments(facts, QStringLiteral(".mp4")).join(u' '),
              QStringLiteral("-map 0:v:0 -map 0:a -map 0:s:0 -c:s:0 mov_text"));
    EXPECT_EQ(kept_stream_arguments(facts, QStringLiteral(".flv")).join(u' '),
              QStringLiteral("-map 0:v:0 -map 0:a:0"));
    EXPECT_EQ(
        left_out_lines(facts, QStringLiteral("out.flv")),
        (QStringList{
            QStringLiteral("⚠️ FLV 文件只能装一条音轨，只保留第一条，其余 1 "
                           "条已略去"),
            QStringLiteral("⚠️ FLV 文件不能装这 2 条字幕，已略去")}));
}
