// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <vector>

#include <QImage>
#include <QObject>

#include "gui/ui/view_canvas.h"

class QGroupBox;
class QPushButton;
class QTimer;
class QWidget;

namespace cv {
class Mat;
}

namespace corvanta {

class PreviewCanvas;

// The preview's sample list: each sample made displayable once, when the samples arrive.
using PreviewFrames = std::vector<QImage>;

// One sample as the canvas draws it fastest: 32-bit RGB, converted through qimage_from_bgr.
// Safe to call on a worker thread.
QImage preview_image_from_bgr(const cv::Mat& bgr);

// Milliseconds between playback steps for a video's frame rate, clamped to 16-100.
int preview_delay_ms(double fps);

// Plays the analysed video's samples in an endless loop on the preview canvas, paced by one
// single-shot timer on the UI thread, with wheel zoom, left-button drag and a view reset.
// Everything here runs on the UI thread.
class PreviewPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr double kZoomStep = ViewCanvas::kZoomStep;
    static constexpr double kMinZoom = ViewCanvas::kMinZoom;
    // Zooming in stops here. Drawing only touches the visible canvas, so the bound is about
    // usefulness (a 64 px source fills the canvas at 10x), not memory.
    static constexpr double kMaxZoom = ViewCanvas::kMaxZoom;

    // `video_fps` reads the analysed rate that paces playback.
    explicit PreviewPlayer(std::function<double()> video_fps, QObject* parent = nullptr);

    // The "👁️ 视频预览" section: the canvas and, under it, the play and view-reset
    // buttons.
    QGroupBox* create_video_preview_section(QWidget* panel);

    void display_preview_frame();
    void preview_loop();
    void start_preview();
    void stop_preview();
    void toggle_preview_play();
    void zoom_in();
    void zoom_out();
    void reset_view();
    void on_preview_mousewheel(int button, int delta);
    void on_mouse_down(int x, int y);
    void on_mouse_drag(int x, int y);
    void on_mouse_up();

    // Replaces the samples; playback and the canvas are left as they are.
    void set_preview_frames(PreviewFrames frames);
    void set_preview_index(int index) { preview_index_ = index; }
    // The video tab's reset: stopped, canvas cleared, no frames, zoom 1.0, no pan.
    void clear();

    const PreviewFrames& preview_frames() const { return preview_frames_; }
    int preview_index() const { return preview_index_; }
    bool preview_playing() const { return preview_playing_; }
    bool step_pending() const;
    int pending_delay_ms() const;  // the pending step's interval, -1 without one
    double zoom_factor() const { return zoom_factor_; }
    int pan_x() const { return pan_x_; }
    int pan_y() const { return pan_y_; }
    bool is_dragging() const { return is_dragging_; }
    PreviewCanvas* preview_canvas() const { return preview_canvas_; }
    QPushButton* play_button() const { return play_button_; }

private:
    void show_play_button(bool playing);
    // What the canvas tells a screen reader: the samples, whether they play, the zoom.
    void describe_view();

    std::function<double()> video_fps_;
    PreviewFrames preview_frames_;
    int preview_index_ = 0;
    bool preview_playing_ = false;
    QTimer* preview_job_;  // the one pending step; restarting it replaces the old one
    double zoom_factor_ = 1.0;
    int pan_x_ = 0;
    int pan_y_ = 0;
    bool is_dragging_ = false;
    int drag_start_x_ = 0;
    int drag_start_y_ = 0;
    PreviewCanvas* preview_canvas_ = nullptr;
    QPushButton* play_button_ = nullptr;
};

}  // namespace corvanta
