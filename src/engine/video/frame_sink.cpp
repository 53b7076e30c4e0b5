#include "engine/video/frame_sink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/core/failure.h"
#include "engine/core/paths.h"
#include "engine/media/even_size.h"

namespace corvanta {

void VideoFileSink::open(cv::Size size, double fps) {
    if (reporter_ && has_odd_side(size))
        reporter_->log(even_crop_line(size));
    writer_.emplace(path_, fps, even_frame_size(size));
}

bool VideoFileSink::write(const Frame& frame) {
    return writer_->write(crop_to_even(frame));
}

void VideoFileSink::close() {
    if (writer_)
        writer_->close();
}

namespace {
const QRegularExpression& number_field() {
    static const QRegularExpression re(QStringLiteral("%(0?)(\\d*)d"));
    return re;
}
}  // namespace

bool is_frame_sequence_output(const QString& output_path) {
    if (output_path.isEmpty())
        return false;
    if (output_path.endsWith(u'/') || QFileInfo(output_path).isDir())
        return true;
    return number_field().match(file_name(output_path)).hasMatch();
}

QString frame_sequence_pattern(const QString& output_path) {
    if (number_field().match(file_name(output_path)).hasMatch())
        return output_path;
    QString folder = output_path;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder + QStringLiteral("/%06d.png");
}

QString frame_sequence_file(const QString& pattern, int index) {
    const qsizetype name_start = pattern.size() - file_name(pattern).size();
    const QRegularExpressionMatch m = number_field().match(pattern, name_start);
    if (!m.hasMatch())
        return pattern;
    const int width = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    const QChar fill = m.captured(1).isEmpty() ? u' ' : u'0';
    return pattern.left(m.capturedStart()) + QStringLiteral("%1").arg(index, width, 10, fill) +
           pattern.mid(m.capturedEnd());
}

FrameSequenceSink::FrameSequenceSink(const QString& output_path)
    : pattern_(frame_sequence_pattern(output_path)) {}

void FrameSequenceSink::open(cv::Size size, double) {
    size_ = size;
}

bool FrameSequenceSink::write(const Frame& frame) {
    const QString target = frame_sequence_file(pattern_, static_cast<int>(files_.size()));
    auto file = std::make_unique<AtomicOutput>(target);
    Frame resized;
    const bool resize = frame.size() != size_;
    if (resize)
        cv::resize(frame, resized, size_, 0, 0, cv::INTER_LINEAR);
    bool written = false;
    try {
        written = cv::imwrite(QFile::encodeName(file->temp_path()).toStdString(),
                              resize ? resized : frame);
    } catch (const cv::Exception&) {
    }
    if (!written)
        throw Failure(QStringLiteral("无法写入图片: %1").arg(target));
    files_.push_back(std::move(file));
    return resize;
}

void FrameSequenceSink::commit(const CancelToken* cancel) {
    if (cancel)
        cancel->throw_if_cancelled();
    for (auto& file : files_)
        file->commit();
}

}  // namespace corvanta
