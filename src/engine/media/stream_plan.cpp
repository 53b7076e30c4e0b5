// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/stream_plan.h"

namespace corvanta {

namespace {

QString kind_name(StreamKind kind) {
    switch (kind) {
        case StreamKind::Video:
            return QStringLiteral("视频");
        case StreamKind::Audio:
            return QStringLiteral("音轨");
        case StreamKind::Subtitle:
            return QStringLiteral("字幕");
        case StreamKind::Attachment:
            return QStringLiteral("附件");
        case StreamKind::Data:
            break;
    }
    return QStringLiteral("数据流");
}

StreamChoice left_out(const SourceStream& s, const ContainerCaps& caps) {
    return {StreamAction::LeaveOut,
            {},
            QStringLiteral("⚠️ %1 无法放入 %2 文件，已略去")
                .arg(stream_title(s), caps.name)};
}

}  // namespace

QString stream_title(const SourceStream& s) {
    if (s.number > 0)
        return QStringLiteral("%1 %2 (%3)").arg(kind_name(s.kind)).arg(s.number).arg(s.codec);
    return QStringLiteral("%1 (%2)").arg(kind_name(s.kind), s.codec);
}

std::vector<StreamChoice> plan_streams(const std::vector<SourceStream>& source,
                                       const ContainerCaps& caps, const PlanOptions& options) {
    std::vector<StreamChoice> plan;
    int sound_kept = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        const SourceStream& s = source[i];
        if (static_cast<int>(i) == options.picture) {
            plan.push_back({StreamAction::Transcode, {}, {}});
            continue;
        }
        if (options.video_only) {
            plan.push_back({StreamAction::LeaveOut, {}, {}});
            continue;
        }
        switch (s.kind) {
            case StreamKind::Video:
                // Cover art and second angles are not what the job makes.
                plan.push_back(
                    {StreamAction::LeaveOut,
                     {},
                     QStringLiteral("⚠️ %1 (%2) 不随插帧的视频输出，已略去")
                         .arg(s.cover ? QStringLiteral("封面") : QStringLiteral("另一路视频"),
                              s.codec)});
                continue;
            case StreamKind::Audio:
                // Slowed down, the sound would no longer be the sound; the subtitles slow down
                // with the picture instead. Sound left out for another reason (a part of a film,
                // or asked for) was said once by the job.
                if (!options.sound) {
                    plan.push_back(
                        {StreamAction::LeaveOut,
                         {},
                         options.slow_motion
                             ? QStringLiteral("⚠️ %1 不随慢动作输出，已略去").arg(stream_title(s))
                             : QString()});
                    continue;
                }
                break;
            case StreamKind::Subtitle:
            case StreamKind::Attachment:
            case StreamKind::Data:
                break;
        }
        if (s.kind == StreamKind::Audio) {
            if (caps.max_sound_tracks >= 0 && sound_kept >= caps.max_sound_tracks) {
                plan.push_back(left_out(s, caps));
                continue;
            }
            if (!options.transcode_sound && caps.takes && caps.takes(s)) {
                plan.push_back({StreamAction::Copy, {}, {}});
            } else if (!caps.sound_codec.isEmpty()) {
                plan.push_back({StreamAction::Transcode, caps.sound_codec, {}});
            } else {
                plan.push_back(left_out(s, caps));
                continue;
            }
            ++sound_kept;
            continue;
        }
        if (caps.takes && caps.takes(s)) {
            plan.push_back({StreamAction::Copy, {}, {}});
        } else if (s.kind == StreamKind::Subtitle && s.text &&
                   !caps.text_subtitle_codec.isEmpty()) {
            plan.push_back({StreamAction::Transcode, caps.text_subtitle_codec, {}});
        } else {
            plan.push_back(left_out(s, caps));
        }
    }
    return plan;
}

ContainerCaps conversion_caps(const QString& extension) {
    ContainerCaps caps;
    const QString ext = extension.toLower();
    caps.name = ext.isEmpty() ? QStringLiteral("MP4") : ext.mid(1).toUpper();
    // ffmpeg encodes every sound track anew (AAC, or Opus into WebM): nothing is copied.
    caps.sound_codec =
        ext == QLatin1String(".webm") ? QStringLiteral("libopus") : QStringLiteral("aac");
    if (ext.isEmpty() || ext == QLatin1String(".mp4") || ext == QLatin1String(".m4v") ||
        ext == QLatin1String(".mov")) {
        caps.text_subtitle_codec = QStringLiteral("mov_text");
        caps.takes = [](const SourceStream&) { return false; };
    } else if (ext == QLatin1String(".mkv")) {
        // MKV holds text and picture subtitles and fonts as they are, but not MP4's own text.
        caps.text_subtitle_codec = QStringLiteral("srt");
        caps.takes = [](const SourceStream& s) {
            return s.kind == StreamKind::Attachment ||
                   (s.kind == StreamKind::Subtitle && s.codec != QLatin1String("mov_text"));
        };
    } else if (ext == QLatin1String(".webm")) {
        caps.text_subtitle_codec = QStringLiteral("webvtt");
        caps.takes = [](const SourceStream&) { return false; };
    } else {
        // AVI, WMV, FLV, MTS, TS: no subtitles of the kinds we meet.
        caps.takes = [](const SourceStream&) { return false; };
        if (ext == QLatin1String(".flv"))
            caps.max_sound_tracks = 1;  // given more, ffmpeg refuses the whole conversion
    }
    return caps;
}

}  // namespace corvanta
