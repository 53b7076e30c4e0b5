// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/encoder_limits.h"

#include <QStringList>

namespace corvanta {

// Holds the encoders' limits and words the messages that follow from them: a refusal where the
// picture is too small or the rate too high, and a notice where a picture was cut. The limits come
// from one switch, which both the check and its advice on other encoders read, so a changed number
// reaches both. Nothing here keeps state, and an empty text means there is nothing to report.
EncoderLimits encoder_limits(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::H265:
            return {16, 16, 0.0};
        case VideoCodec::AV1:
            return {64, 64, 240.0};
        case VideoCodec::H264:
        case VideoCodec::ProRes:
        case VideoCodec::FFV1:
            break;
    }
    return {};
}

namespace {

// The encoders that take what `codec` does not, for the advice.
QString other_encoders(VideoCodec codec, bool for_size) {
    QStringList names;
    for (const VideoCodec other : {VideoCodec::H264, VideoCodec::H265, VideoCodec::FFV1}) {
        const EncoderLimits l = encoder_limits(other);
        // The zero that means no limit is what qualifies an encoder here: a size refusal of AV1
        // names H.264 and FFV1, since H.265 has a minimum of its own, while a rate refusal of AV1
        // names all three.
        if (other != codec && (for_size ? l.min_width == 0 : l.max_fps == 0.0))
            names << video_codec_label(other);
    }
    return names.join(QStringLiteral(" 或 "));
}

}  // namespace

QString check_encoder_limits(VideoCodec codec, cv::Size size, double fps) {
    const EncoderLimits l = encoder_limits(codec);
    // Encoders of 4:2:0 get the even size; FFV1 takes any.
    const cv::Size coded =
        codec == VideoCodec::FFV1 ? size : cv::Size(size.width & ~1, size.height & ~1);
    // The even size is tested, but the message gives the source's: for AV1, 65×65 becomes 64×64
    // and passes, while 63×64 becomes 62×64 and is refused.
    if (coded.width < l.min_width || coded.height < l.min_height) {
        return QStringLiteral("%1 编码器的画面至少要 %2×%3，此视频为 %4×%5：请换用 %6")
            .arg(video_codec_label(codec))
            .arg(l.min_width)
            .arg(l.min_height)
            .arg(size.width)
            .arg(size.height)
            .arg(other_encoders(codec, true));
    }
    // The small margin lets a rate that rounding put a hair above the limit still pass.
    if (l.max_fps > 0.0 && fps > l.max_fps + 1e-6) {
        return QStringLiteral(
                   "%1 编码器最高只能编码 %2 FPS，此任务要输出 %3 FPS：请选较低的倍数或帧率，"
                   "或换用 %4")
            .arg(video_codec_label(codec))
            .arg(l.max_fps, 0, 'g', 6)
            .arg(fps, 0, 'f', 2)
            .arg(other_encoders(codec, false));
    }
    return {};
}

QString encoder_crop_line(cv::Size source, cv::Size written, VideoCodec codec) {
    QStringList cut;
    if (written.width < source.width)
        cut << QStringLiteral("最右 %1 列").arg(source.width - written.width);
    if (written.height < source.height)
        cut << QStringLiteral("最下 %1 行").arg(source.height - written.height);
    if (cut.isEmpty())
        return {};
    return QStringLiteral(
               "⚠️ 帧尺寸 %1×%2 含奇数边，%3 需要偶数%4：已裁去%5，输出 "
               "%6×%7（不缩放）")
        .arg(source.width)
        .arg(source.height)
        .arg(video_codec_label(codec))
        .arg(written.width < source.width && written.height < source.height ? QStringLiteral("宽高")
             : written.width < source.width ? QStringLiteral("宽度")
                                            : QStringLiteral("高度"))
        .arg(cut.join(QStringLiteral("和")))
        .arg(written.width)
        .arg(written.height);
}

}  // namespace corvanta
