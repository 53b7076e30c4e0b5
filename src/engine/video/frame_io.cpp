/*
 * Decodes a video into memory through OpenCV and encodes frame sequences back to H.264, reporting
 * progress along the way. Extraction pulls frames from a FrameReader until a read yields nothing
 * or the limit is reached; saving pushes a sequence through a FrameWriter opened at the first
 * frame's size, so the encoder sees one size throughout. A file that will not open, or an empty
 * sequence, ends in a Failure. The container's frame count feeds only the messages and percentages
 * and never decides when reading stops.
 */
#include "engine/video/frame_io.h"

#include <set>

#include <opencv2/imgproc.hpp>

#include "engine/core/failure.h"
#include "engine/core/paths.h"
#include "engine/media/video_file.h"

namespace corvanta {

FrameReader::FrameReader(const QString& video_path) {
    if (!open_video_file(capture_, video_path)) {
        throw Failure(QStringLiteral("无法打开视频文件: %1").arg(video_path));
    }
    fps_ = capture_.get(cv::CAP_PROP_FPS);
    // The negated test also catches NaN, for which fps_ <= 0.0 would be false.
    if (!(fps_ > 0.0))
        fps_ = 0.0;  // some back-ends answer NaN or a negative for "unknown"
    reported_frames_ = static_cast<int>(capture_.get(cv::CAP_PROP_FRAME_COUNT));
}

bool FrameReader::read(Frame& frame) {
    try {
        return capture_.read(frame) && !frame.empty();
    } catch (const cv::Exception&) {
        // A damaged stream ends reading like the end of the file does.
        return false;
    }
}

FrameWriter::FrameWriter(const QString& output_path, double fps, cv::Size size) : size_(size) {
    if (!writer_.open(video_file_name(output_path), cv::VideoWriter::fourcc('a', 'v', 'c', '1'),
                      fps, size, true)) {
        throw Failure(QStringLiteral("无法创建视频文件"));
    }
}

bool FrameWriter::write(const Frame& frame) {
    if (frame.size() == size_) {
        writer_.write(frame);
        return false;
    }
    Frame resized;
    // The result goes into a separate image, so the caller's frame keeps its own size and pixels.
    cv::resize(frame, resized, size_, 0, 0, cv::INTER_LINEAR);
    writer_.write(resized);
    return true;
}

QString extract_start_line(const QString& video_path) {
    return QStringLiteral("📦 正在提取视频帧: %1").arg(file_name(video_path));
}
QString video_info_line(double fps, int total_frames) {
    return QStringLiteral("📊 视频信息: %1 FPS, %2 帧").arg(fps, 0, 'f', 2).arg(total_frames);
}
QString extract_progress_status(int frame_count, int total_frames) {
    return QStringLiteral("📦 提取帧中... %1/%2").arg(frame_count).arg(total_frames);
}
QString extract_done_line(int frame_count) {
    return QStringLiteral("✅ 提取完成: %1 帧").arg(frame_count);
}
QString save_start_line(const QString& output_path) {
    return QStringLiteral("💾 正在保存视频: %1").arg(file_name(output_path));
}
QString save_progress_status(int written, int total_frames) {
    return QStringLiteral("💾 保存视频中... %1/%2").arg(written).arg(total_frames);
}
QString save_done_line(const QString& output_path) {
    return QStringLiteral("✅ 视频保存到: %1").arg(output_path);
}
QString size_mismatch_line() {
    return QStringLiteral("⚠️ 检测到帧尺寸不一致，正在进行调整...");
}
QString size_adjusted_line() {
    return QStringLiteral("✅ 帧尺寸调整完成");
}

ExtractedVideo extract_frames(const QString& video_path, Reporter& reporter, int max_frames) {
    reporter.log(extract_start_line(video_path));
    FrameReader reader(video_path);
    const int total_frames = reader.reported_frame_count();
    reporter.log(video_info_line(reader.fps(), total_frames));

    ExtractedVideo result;
    result.fps = reader.fps();
    int frame_count = 0;
    reporter.status(QStringLiteral("📦 提取帧中..."), 0.0);
    Frame frame;
    while (reader.read(frame)) {
        // Copying a cv::Mat shares its pixels, and the next read may decode into the same buffer;
        // without the clone, stored frames could all end up showing a later picture.
        result.frames.push_back(frame.clone());
        ++frame_count;
        // A count of zero or less gives no usable percentage, so the per-frame status is skipped;
        // with 120 reported, frame 30 shows 25.0.
        if (total_frames > 0) {
            reporter.status(extract_progress_status(frame_count, total_frames),
                            frame_count * 100.0 / total_frames);
        }
        // Tested after the frame is stored, so a limit of 1 returns exactly one frame.
        if (max_frames != 0 && frame_count >= max_frames)
            break;
    }
    reporter.log(extract_done_line(frame_count));
    reporter.status(QStringLiteral("📦 帧提取完成"), 100.0);
    return result;
}

void save_video(const FrameSequence& frames, const QString& output_path, double fps,
                Reporter& reporter) {
    // Has to come before frames.front() below, which is undefined on an empty vector.
    if (frames.empty())
        throw Failure(QStringLiteral("没有帧可以保存"));
    reporter.log(save_start_line(output_path));

    std::set<int> heights;
    std::set<int> widths;
    for (const Frame& f : frames) {
        heights.insert(f.rows);
        widths.insert(f.cols);
    }
    // Either dimension is enough: 1920x1080 beside 1280x1080 gives one height but two widths, and
    // counts as mixed.
    const bool mixed_sizes = heights.size() > 1 || widths.size() > 1;
    // The writer resizes each odd frame as it writes it, so no second sequence is ever built.
    if (mixed_sizes) {
        reporter.log(size_mismatch_line());
        reporter.log(size_adjusted_line());
    }

    FrameWriter writer(output_path, fps, frames.front().size());
    const int total_frames = static_cast<int>(frames.size());
    reporter.status(QStringLiteral("💾 保存视频中..."), 0.0);
    for (int i = 0; i < total_frames; ++i) {
        writer.write(frames[static_cast<size_t>(i)]);
        reporter.status(save_progress_status(i + 1, total_frames), (i + 1) * 100.0 / total_frames);
    }
    // Released before the done line is logged, so that the message refers to a finished file.
    writer.close();
    reporter.log(save_done_line(output_path));
    reporter.status(QStringLiteral("💾 视频保存完成"), 100.0);
}

}  // namespace corvanta
