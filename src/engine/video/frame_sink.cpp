// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/frame_sink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/core/failure.h"
#include "engine/platform/files.h"
#include "engine/platform/paths.h"
#include "engine/media/even_size.h"
#include "engine/media/encoder_limits.h"

namespace corvanta {

// Only stores its arguments; the writer is not created until open(). The reporter is held as a
// plain pointer, may be null, and has to outlive the sink. An empty copy plan means none is passed
// to the writer.
VideoFileSink::VideoFileSink(QString path, Reporter* reporter, QString shown_path,
                             EncoderSettings encoder, std::optional<StreamCopyPlan> copy)
    : path_(std::move(path)),
      shown_path_(std::move(shown_path)),
      reporter_(reporter),
      encoder_(std::move(encoder)),
      copy_(std::move(copy)) {}

VideoFileSink::~VideoFileSink() = default;

void VideoFileSink::open(const SinkFormat& format) {
    VideoOutputFormat out;
    out.size = format.size;
    out.time_base = format.time_base;
    out.frame_rate = format.frame_rate;
    // Without a source description these fields keep the defaults of VideoOutputFormat.
    if (const VideoSourceInfo* src = format.source) {
        out.source_bits = src->bits;
        out.source_pixel_format = src->pixel_format;
        out.sample_aspect = src->sample_aspect;
        out.colour = src->colour;
        out.side_data = src->side_data;
    }
    // Keeps the size asked for, not the writer's own frame size, which may differ. write()
    // compares against this one, so a crop for the encoder is not reported as a resized frame.
    opened_size_ = format.size;
    // Filled in before the writer is built, because its constructor is handed a pointer to this
    // plan.
    if (copy_)
        copy_->others = format.other_streams;
    writer_ = std::make_unique<MediaWriter>(path_, path(), encoder_, out, copy_ ? &*copy_ : nullptr,
                                            reporter_);
    writer_->watch(format.cancel);
    if (reporter_ && writer_->frame_size() != format.size)
        reporter_->log(encoder_crop_line(format.size, writer_->frame_size(), writer_->codec()));
}

bool VideoFileSink::write(const OutputFrame& frame) {
    writer_->write(frame.image, frame.pts, frame.duration, frame.original);
    return frame.image.size() != opened_size_;
}

// Does nothing when open() was never called; the two queries below likewise answer with an empty
// list and 0.0 when there is no writer.
void VideoFileSink::close() {
    if (writer_)
        writer_->finish();
}

QStringList VideoFileSink::damaged_streams(int at_least) const {
    return writer_ ? writer_->damaged_streams(at_least) : QStringList();
}

double VideoFileSink::video_duration() const {
    return writer_ ? writer_->video_duration() : 0.0;
}

namespace {
// Group 1 is the zero flag and group 2 the width: "%06d" captures "0" and "6", while "%d" captures
// two empty texts.
const QRegularExpression& number_field() {
    static const QRegularExpression re(QStringLiteral("%(0?)(\\d*)d"));
    return re;
}
}  // namespace

QString frame_sequence_pattern(const QString& output_path) {
    if (is_frame_sequence_pattern(output_path))
        return output_path;
    QString folder = output_path;
    // Trailing slashes go so that the joined path has just one: "out/frames//" becomes
    // "out/frames/%06d.png". The size test stops the loop from emptying a path made only of
    // slashes.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder + QStringLiteral("/%06d.png");
}

QString frame_sequence_file(const QString& pattern, int index) {
    // The search starts at the file name, so a "%d" in a folder's name is left as it stands.
    const qsizetype name_start = pattern.size() - file_name(pattern).size();
    const QRegularExpressionMatch m = number_field().match(pattern, name_start);
    if (!m.hasMatch())
        return pattern;
    const int width = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    const QChar fill = m.captured(1).isEmpty() ? u' ' : u'0';
    // The number is formatted alone and then joined on, so a "%1" elsewhere in the path is not
    // taken for a placeholder. The width is a minimum: with "f_%04d.png", index 12 gives
    // "f_0012.png" and 12345 gives "f_12345.png". "%4d" pads with spaces instead.
    return pattern.left(m.capturedStart()) + QStringLiteral("%1").arg(index, width, 10, fill) +
           pattern.mid(m.capturedEnd());
}

std::optional<QString> first_taken_sequence_file(const QString& pattern) {
    const qsizetype name_start = pattern.size() - file_name(pattern).size();
    const QRegularExpressionMatch m = number_field().match(pattern, name_start);
    // With no number field each index maps to this same path, so it is the one name that can
    // clash.
    if (!m.hasMatch())
        return file_exists(pattern) ? std::optional<QString>(pattern) : std::nullopt;
    const QString head = pattern.mid(name_start, m.capturedStart() - name_start);
    const QString tail = pattern.mid(m.capturedEnd());
    // Any number counts, not only the ones this job would write: a sequence that would mix into
    // an older one is refused as well as one that would replace its files.
    const QRegularExpression taken(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(head) + QStringLiteral(" *\\d+") +
        QRegularExpression::escape(tail)));
    const QString folder = folder_part(pattern);
    QStringList names = folder_entries(folder);
    // Sorted so that the name returned does not depend on the order in which the folder is listed.
    names.sort();
    for (const QString& name : names) {
        // The padding is ignored: for "f_%04d.png" both "f_7.png" and "f_00123.png" count as
        // taken, but "f_7.jpg" does not. The optional spaces cover names written with a
        // space-padded width.
        if (taken.match(name).hasMatch())
            return folder.isEmpty() ? name : folder + u'/' + name;
    }
    return std::nullopt;
}

FrameSequenceSink::FrameSequenceSink(const QString& output_path)
    : pattern_(frame_sequence_pattern(output_path)) {}

void FrameSequenceSink::open(const SinkFormat& format) {
    size_ = format.size;
}

bool FrameSequenceSink::write(const OutputFrame& out) {
    const Frame& frame = out.image;
    // The index is the number of files already held, so numbering starts at 0 and moves on only
    // after a successful write.
    const QString target = frame_sequence_file(pattern_, static_cast<int>(files_.size()));
    auto file = std::make_unique<AtomicOutput>(target);
    Frame resized;
    const bool resize = frame.size() != size_;
    if (resize)
        cv::resize(frame, resized, size_, 0, 0, cv::INTER_LINEAR);
    bool written = false;
    // imwrite can fail by returning false or by throwing; both leave written false and end in the
    // same Failure. The file is not yet in files_ then, so commit() never sees it.
    try {
        written =
            cv::imwrite(path_bytes(file->temp_path()).toStdString(), resize ? resized : frame);
    } catch (const cv::Exception&) {
    }
    if (!written)
        throw Failure(QStringLiteral("无法写入图片: %1").arg(target));
    files_.push_back(std::move(file));
    return resize;
}

void FrameSequenceSink::commit(const CancelToken* cancel) {
    // A null token means the commit cannot be cancelled here; otherwise a cancelled job stops
    // before any target is checked or renamed.
    if (cancel)
        cancel->throw_if_cancelled();
    // Looked at again before the first rename: a file that appeared while the job ran is as
    // much the user's as one that was there at the start. The renames themselves never replace
    // either, so one that appears between this look and its rename is kept too.
    for (const auto& file : files_) {
        // All targets are checked before the first rename, so a clash found here leaves none of
        // the sequence in place.
        if (file_exists(file->target()))
            throw Failure(QStringLiteral("图片序列的文件已存在，不会覆盖: %1").arg(file->target()));
    }
    try {
        commit_all(files_, nullptr, Existing::Keep);
    } catch (const OutputKept& e) {
        // Gives a clash met during the renames the same message as one found by the check above.
        throw Failure(QStringLiteral("图片序列的文件已存在，不会覆盖: %1").arg(e.target()));
    }
}

}  // namespace corvanta
