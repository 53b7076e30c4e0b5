// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/preview/preview_player.h"

#include <algorithm>
#include <cmath>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <opencv2/core.hpp>

#include "gui/ui/wheel.h"
#include "gui/preview/preview_canvas.h"
#include "gui/ui/mat_image.h"
#include "gui/ui/palette.h"
#include "gui/ui/panel_kit.h"

namespace corvanta {

// Plays sample frames in a loop on a canvas that can be zoomed and panned. Frames are stored by
// set_preview_frames and start moving with start_preview; each preview_loop step then advances the
// index, draws, and arms the timer for the next step. Wheel, drag and reset handlers only change
// the shared zoom and pan values, which display_preview_frame turns into a target rectangle. The
// canvas and play button exist once create_video_preview_section has run; drawing and button
// updates skip them until then.
QImage preview_image_from_bgr(const cv::Mat& bgr) {
    // RGB32 is the raster painter's native format: a scaled draw then converts nothing.
    return qimage_from_bgr(bgr).convertToFormat(QImage::Format_RGB32);
}

// Faster videos are slowed so that the interface can keep up: 25 fps waits 40 ms, 50 fps counts as
// 35 and waits 28 ms, 120 fps counts as 60 and waits 16 ms. The result stays within 16 to 100 ms.
int preview_delay_ms(double fps) {
    // Written as a negated comparison so that NaN, like zero and negative rates, takes this
    // branch.
    if (!(fps > 0.0))
        return 100;
    double delay = 0.0;
    if (fps > 60.0) {
        delay = 1000.0 / (fps / 2.0);
    } else if (fps > 30.0) {
        delay = 1000.0 / (fps * 0.7);
    } else {
        delay = 1000.0 / fps;
    }
    // The cap at 1000 comes before the cast because a tiny rate gives a delay too large for an
    // int.
    return std::clamp(static_cast<int>(std::min(delay, 1000.0)), 16, 100);
}

PreviewPlayer::PreviewPlayer(std::function<double()> video_fps, QObject* parent)
    : QObject(parent), video_fps_(std::move(video_fps)), preview_job_(new QTimer(this)) {
    // Single shot: preview_loop arms the next step itself after drawing, so steps can't pile up
    // and each one uses the current frame rate.
    preview_job_->setSingleShot(true);
    connect(preview_job_, &QTimer::timeout, this, &PreviewPlayer::preview_loop);
}

QGroupBox* PreviewPlayer::create_video_preview_section(QWidget* panel) {
    QGroupBox* section = kit::add_standard_section(panel, QStringLiteral("👁️ 视频预览"));
    auto* layout = qobject_cast<QVBoxLayout*>(section->layout());

    preview_canvas_ = new PreviewCanvas(section);
    // These callbacks hold a plain pointer to the player, so it must be alive whenever the canvas
    // delivers an event.
    preview_canvas_->on_wheel = [this](int button, int delta) {
        on_preview_mousewheel(button, delta);
    };
    preview_canvas_->on_press = [this](QPoint p) { on_mouse_down(p.x(), p.y()); };
    preview_canvas_->on_drag = [this](QPoint p) { on_mouse_drag(p.x(), p.y()); };
    preview_canvas_->on_release = [this] { on_mouse_up(); };
    layout->addSpacing(10);
    layout->addWidget(preview_canvas_, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    auto* row = new QWidget(section);
    row->setStyleSheet(QStringLiteral("background: %1;").arg(palette::kPage));
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(10);
    play_button_ = new QPushButton(row);
    show_play_button(true);  // the pause look from the start, before any video
    connect(play_button_, &QPushButton::clicked, this, &PreviewPlayer::toggle_preview_play);
    auto* reset_button = new QPushButton(QStringLiteral("↺ 重置视图"), row);
    kit::style_button(reset_button, palette::kNeutral, palette::kWhite, palette::arial(10), 15, 3);
    connect(reset_button, &QPushButton::clicked, this, &PreviewPlayer::reset_view);
    row_layout->addWidget(play_button_);
    row_layout->addWidget(reset_button);
    layout->addSpacing(5);
    layout->addWidget(row, 0, Qt::AlignHCenter);
    layout->addSpacing(5);
    return section;
}

void PreviewPlayer::show_play_button(bool playing) {
    if (!play_button_)
        return;
    const QString& background = playing ? palette::kYellow : palette::kGreen;
    play_button_->setText(playing ? QStringLiteral("⏸️ 暂停")
                                  : QStringLiteral("▶️ 播放"));
    kit::style_button(play_button_, background, palette::kDark, palette::arial(10), 15, 3);
    play_button_->setProperty("background", background);
}

// Does nothing while the index lies outside the held frames, which covers an empty list.
void PreviewPlayer::display_preview_frame() {
    if (preview_index_ < 0 || preview_index_ >= static_cast<int>(preview_frames_.size()))
        return;
    const QImage& frame = preview_frames_[static_cast<size_t>(preview_index_)];
    QSize size = frame.size();
    if (zoom_factor_ != 1.0) {
        const auto width = static_cast<int>(size.width() * zoom_factor_);
        const auto height = static_cast<int>(size.height() * zoom_factor_);
        if (width > 0 && height > 0)
            size = QSize(width, height);
    }
    // The pan moves the frame's centre and isn't scaled, so zooming keeps that centre in place. A
    // 1920 × 1080 frame at zoom 0.5 without pan becomes 960 × 540 with its top-left at (-80, -70).
    const QPoint centre(PreviewCanvas::kWidth / 2 + pan_x_, PreviewCanvas::kHeight / 2 + pan_y_);
    const QRect target(centre - QPoint(size.width() / 2, size.height() / 2), size);
    if (preview_canvas_)
        preview_canvas_->show_image(frame, target);
    describe_view();
}

void PreviewPlayer::describe_view() {
    if (!preview_canvas_)
        return;
    QString text = QStringLiteral("没有视频");
    if (!preview_frames_.empty()) {
        const QSize size = preview_frames_.front().size();
        text = QStringLiteral("%1×%2 视频的 %3 帧样本，%4，缩放 %5%")
                   .arg(size.width())
                   .arg(size.height())
                   .arg(preview_frames_.size())
                   .arg(preview_playing_ ? QStringLiteral("循环播放中") : QStringLiteral("已暂停"))
                   .arg(qRound(zoom_factor_ * 100.0));
    }
    // Set only when it changes: playback redraws many times a second, the text rarely changes.
    if (preview_canvas_->accessibleDescription() != text)
        preview_canvas_->setAccessibleDescription(text);
}

void PreviewPlayer::preview_loop() {
    if (!preview_playing_ || preview_frames_.empty())
        return;
    // Advances before drawing, so resuming shows the frame after the paused one. The modulo wraps
    // the last index to 0 and also brings an index left from a longer list back into range.
    preview_index_ = (preview_index_ + 1) % static_cast<int>(preview_frames_.size());
    display_preview_frame();
    preview_job_->start(preview_delay_ms(video_fps_ ? video_fps_() : 30.0));
}

void PreviewPlayer::start_preview() {
    if (preview_frames_.empty())
        return;
    // Drops a step still pending from an earlier start. The playing flag must be set before
    // preview_loop, which otherwise returns at once; calling it directly shows a frame without
    // waiting for the timer.
    preview_job_->stop();
    preview_playing_ = true;
    show_play_button(true);
    preview_loop();
}

void PreviewPlayer::stop_preview() {
    preview_playing_ = false;
    show_play_button(false);
    preview_job_->stop();
    // No frame is redrawn here, so the description has to be refreshed separately, after the flag
    // has changed.
    describe_view();
}

void PreviewPlayer::toggle_preview_play() {
    if (preview_frames_.empty())
        return;
    if (preview_playing_) {
        stop_preview();
    } else {
        start_preview();
    }
}

void PreviewPlayer::zoom_in() {
    zoom_factor_ = std::min(zoom_factor_ * kZoomStep, kMaxZoom);
    display_preview_frame();
}

void PreviewPlayer::zoom_out() {
    zoom_factor_ /= kZoomStep;
    if (zoom_factor_ < kMinZoom)
        zoom_factor_ = kMinZoom;
    display_preview_frame();
}

void PreviewPlayer::reset_view() {
    zoom_factor_ = 1.0;
    pan_x_ = 0;
    pan_y_ = 0;
    display_preview_frame();
}

void PreviewPlayer::on_preview_mousewheel(int button, int delta) {
    // Decoded like the page's wheel: "up" zooms in, "down" zooms out, one step per event.
    const int direction = wheel_direction(button, delta);
    if (direction < 0) {
        zoom_in();
    } else if (direction > 0) {
        zoom_out();
    }
}

void PreviewPlayer::on_mouse_down(int x, int y) {
    is_dragging_ = true;
    drag_start_x_ = x;
    drag_start_y_ = y;
}

// The start point moves along with each event, so only the newest step is added: a press at x =
// 100 with drags to 110 and 125 pans by 10, then 15.
void PreviewPlayer::on_mouse_drag(int x, int y) {
    if (!is_dragging_)
        return;
    pan_x_ += x - drag_start_x_;
    pan_y_ += y - drag_start_y_;
    drag_start_x_ = x;
    drag_start_y_ = y;
    display_preview_frame();
}

void PreviewPlayer::on_mouse_up() {
    is_dragging_ = false;
}

// Swaps the list only: the index, zoom, pan and the image on the canvas stay until the next draw
// or clear.
void PreviewPlayer::set_preview_frames(PreviewFrames frames) {
    preview_frames_ = std::move(frames);
}

void PreviewPlayer::clear() {
    // Stopping first ends the timer before the frames go. It describes the old frames, so
    // describe_view runs again at the end, once the list is empty.
    stop_preview();
    if (preview_canvas_)
        preview_canvas_->clear_items();
    preview_frames_.clear();
    zoom_factor_ = 1.0;
    pan_x_ = 0;
    pan_y_ = 0;
    describe_view();
}

bool PreviewPlayer::step_pending() const {
    return preview_job_->isActive();
}

// Gives the whole interval of the pending step, not the time remaining, or -1 when none is
// pending.
int PreviewPlayer::pending_delay_ms() const {
    return preview_job_->isActive() ? preview_job_->interval() : -1;
}

}  // namespace corvanta
