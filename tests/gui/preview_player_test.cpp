// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/preview/preview_player.h"

#include <cmath>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "gui/preview/preview_canvas.h"
#include "gui/ui/panel_kit.h"
#include "support/fake_dialogs.h"

namespace corvanta {
namespace {

using testing::wait_until;

// Frames of distinct flat colours, so a drawn pixel tells which one is on the canvas.
PreviewFrames coloured_frames(int count, int width = 64, int height = 48) {
    PreviewFrames frames;
    for (int i = 0; i < count; ++i) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(10 * i + 5, 200 - 5 * i, 100));
        frames.push_back(image);
    }
    return frames;
}

QImage render(const PreviewCanvas& canvas) {
    QImage out(PreviewCanvas::kWidth, PreviewCanvas::kHeight, QImage::Format_RGB32);
    QPainter painter(&out);
    canvas.draw_contents(painter);
    return out;
}

class PreviewPlayerTest : public ::testing::Test {
protected:
    PreviewPlayerTest() : player_([this] { return fps_; }) {
        kit::make_panel_layout(&panel_);
        player_.create_video_preview_section(&panel_);
    }
    // What the analysis result step does with new samples.
    void install(PreviewFrames frames) {
        const bool any = !frames.empty();
        player_.set_preview_frames(std::move(frames));
        if (any) {
            player_.set_preview_index(0);
            player_.display_preview_frame();
            player_.start_preview();
        }
    }
    QString button_text() const { return player_.play_button()->text(); }
    QString button_colour() const {
        return player_.play_button()->property("background").toString();
    }

    double fps_ = 25.0;
    QWidget panel_;
    PreviewPlayer player_;
};

TEST(PreviewDelayTest, DelayByFrameRate) {
    const std::pair<double, int> cases[] = {
        {5, 100},  {10, 100},   {15, 66},  {23.976, 41}, {24, 41},  {25, 40},    {29.97, 33},
        {30, 33},  {30.01, 47}, {50, 28},  {59.94, 23},  {60, 23},  {60.01, 33}, {90, 22},
        {120, 16}, {144, 16},   {240, 16}, {0, 100},     {-1, 100}, {1e-9, 100},
    };
    for (const auto& [fps, delay] : cases)
        EXPECT_EQ(preview_delay_ms(fps), delay) << fps;
}

TEST_F(PreviewPlayerTest, PlayerStateTable) {
    // Empty: the button keeps its first look and pressing it does nothing.
    EXPECT_EQ(button_text(), QStringLiteral("⏸️ 暂停"));
    EXPECT_EQ(button_colour(), QStringLiteral("#ffd166"));
    player_.toggle_preview_play();
    EXPECT_FALSE(player_.preview_playing());
    EXPECT_FALSE(player_.step_pending());
    EXPECT_EQ(button_text(), QStringLiteral("⏸️ 暂停"));

    // New samples: frame 0 drawn, then the first step draws frame 1 at once.
    install(coloured_frames(3));
    EXPECT_TRUE(player_.preview_playing());
    EXPECT_TRUE(player_.step_pending());
    EXPECT_EQ(player_.pending_delay_ms(), 40);
    EXPECT_EQ(player_.preview_index(), 1);
    EXPECT_EQ(player_.preview_canvas()->image(), player_.preview_frames()[1]);

    // Playing -> paused.
    player_.toggle_preview_play();
    EXPECT_FALSE(player_.preview_playing());
    EXPECT_FALSE(player_.step_pending());
    EXPECT_EQ(button_text(), QStringLiteral("▶️ 播放"));
    EXPECT_EQ(button_colour(), QStringLiteral("#06d6a0"));

    // Paused -> playing shows the next frame immediately.
    player_.toggle_preview_play();
    EXPECT_TRUE(player_.preview_playing());
    EXPECT_EQ(player_.preview_index(), 2);
    EXPECT_EQ(button_text(), QStringLiteral("⏸️ 暂停"));

    // A second result while playing: still one pending step, at the new video's pace.
    fps_ = 60.0;
    install(coloured_frames(5));
    EXPECT_TRUE(player_.step_pending());
    EXPECT_EQ(player_.pending_delay_ms(), 23);
    EXPECT_EQ(player_.preview_index(), 1);

    // An empty result while playing: the pending step finds nothing and ends the loop, the
    // canvas keeps its last frame and the button its pause look.
    const QImage last = player_.preview_canvas()->image();
    install({});
    ASSERT_TRUE(wait_until([&] { return !player_.step_pending(); }, 2000));
    EXPECT_TRUE(player_.preview_playing());
    EXPECT_EQ(button_text(), QStringLiteral("⏸️ 暂停"));
    EXPECT_EQ(player_.preview_canvas()->image(), last);

    // Reset of the tab.
    install(coloured_frames(2));
    player_.zoom_in();
    player_.on_mouse_down(0, 0);
    player_.on_mouse_drag(5, 5);
    player_.clear();
    EXPECT_FALSE(player_.preview_playing());
    EXPECT_FALSE(player_.step_pending());
    EXPECT_FALSE(player_.preview_canvas()->has_image());
    EXPECT_TRUE(player_.preview_frames().empty());
    EXPECT_EQ(player_.zoom_factor(), 1.0);
    EXPECT_EQ(player_.pan_x(), 0);
    EXPECT_EQ(player_.pan_y(), 0);
    EXPECT_EQ(button_text(), QStringLiteral("▶️ 播放"));
}

TEST_F(PreviewPlayerTest, PlaybackLoopsThroughEveryFrame) {
    fps_ = 120.0;  // the 16 ms floor keeps this quick
    install(coloured_frames(3));
    std::vector<int> seen;
    ASSERT_TRUE(wait_until(
        [&] {
            if (seen.empty() || seen.back() != player_.preview_index())
                seen.push_back(player_.preview_index());
            return seen.size() >= 5;
        },
        5000));
    EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 5), (std::vector<int>{1, 2, 0, 1, 2}));

    // A single frame is redrawn at every step.
    install(coloured_frames(1));
    EXPECT_EQ(player_.preview_index(), 0);
    EXPECT_TRUE(player_.step_pending());
}

TEST_F(PreviewPlayerTest, ZoomFloorCeilingAndReset) {
    for (int i = 0; i < 12; ++i)
        player_.zoom_out();
    EXPECT_GT(player_.zoom_factor(), 0.1);
    player_.zoom_out();
    EXPECT_EQ(player_.zoom_factor(), 0.1);
    player_.zoom_out();
    EXPECT_EQ(player_.zoom_factor(), 0.1);
    for (int i = 0; i < 13; ++i)
        player_.zoom_in();
    EXPECT_NEAR(player_.zoom_factor(), 1.07, 0.001);
    EXPECT_NE(player_.zoom_factor(), 1.0);
    for (int i = 0; i < 40; ++i)
        player_.zoom_in();
    EXPECT_EQ(player_.zoom_factor(), PreviewPlayer::kMaxZoom);
    player_.reset_view();
    EXPECT_EQ(player_.zoom_factor(), 1.0);
}

TEST_F(PreviewPlayerTest, FramesAreDrawnAtTheirSizeTimesZoomAroundThePannedCentre) {
    player_.set_preview_frames(coloured_frames(1, 1920, 1080));
    player_.display_preview_frame();
    // Full HD at 1.0: only the middle 800 x 400 shows, image centre on the canvas centre.
    EXPECT_EQ(player_.preview_canvas()->image_rect(), QRect(400 - 960, 200 - 540, 1920, 1080));
    const QImage drawn = render(*player_.preview_canvas());
    EXPECT_EQ(drawn.pixelColor(0, 0), player_.preview_frames()[0].pixelColor(0, 0));

    player_.zoom_out();  // 1 / 1.2: 1600 x 900
    EXPECT_EQ(player_.preview_canvas()->image_rect(), QRect(400 - 800, 200 - 450, 1600, 900));

    // A frame narrower than 10 px at 0.1 rounds to width 0: drawn at its own size.
    player_.reset_view();
    for (int i = 0; i < 13; ++i)
        player_.zoom_out();
    player_.set_preview_frames(coloured_frames(1, 8, 40));
    player_.display_preview_frame();
    EXPECT_EQ(player_.preview_canvas()->image_rect(), QRect(396, 180, 8, 40));

    // Zoomed in, the scaled frame covers the canvas and black shows nowhere.
    player_.reset_view();
    player_.set_preview_frames(coloured_frames(1, 100, 50));
    for (int i = 0; i < 13; ++i)
        player_.zoom_in();
    const QImage zoomed = render(*player_.preview_canvas());
    EXPECT_EQ(zoomed.pixelColor(1, 1), player_.preview_frames()[0].pixelColor(0, 0));
    EXPECT_EQ(zoomed.pixelColor(798, 398), player_.preview_frames()[0].pixelColor(0, 0));
}

// Enlarged frames are drawn with the bicubic kernel, exactly as resizing the whole frame to the
// target would give, wherever the visible part lies. A fixture of hard edges between mid-greys
// shows the kernel: bicubic overshoots past both greys next to an edge, bilinear never does.
TEST(PreviewCanvasTest, EnlargedFramesAreDrawnBicubicOnlyWhereVisible) {
    cv::Mat frame(60, 90, CV_8UC4, cv::Scalar(64, 64, 64, 255));
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x)
            if ((x / 6 + y / 5) % 2 == 1)
                frame.at<cv::Vec4b>(y, x) = cv::Vec4b(192, static_cast<uchar>(128 + x),
                                                      static_cast<uchar>(100 + y), 255);
    const QImage image(frame.data, frame.cols, frame.rows, static_cast<qsizetype>(frame.step),
                       QImage::Format_RGB32);
    struct Case {
        const char* name;
        int scale;
        QPoint top_left;  // of the target, in canvas pixels
    };
    const Case cases[] = {{"whole frame on the canvas", 4, {40, 20}},
                          {"cut at the left and top", 4, {-170, -95}},
                          {"cut at the right and bottom", 5, {500, 230}},
                          {"only the middle visible", 12, {400 - 540, 200 - 360}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewCanvas canvas;
        const QRect target(c.top_left, image.size() * c.scale);
        canvas.show_image(image.copy(), target);
        const QImage drawn = render(canvas);

        cv::Mat whole;
        cv::resize(frame, whole, cv::Size(), c.scale, c.scale, cv::INTER_CUBIC);
        const QRect visible = target & QRect(0, 0, PreviewCanvas::kWidth, PreviewCanvas::kHeight);
        int worst = 0;
        int overshoot = 0;
        for (int y = visible.top(); y <= visible.bottom(); ++y) {
            for (int x = visible.left(); x <= visible.right(); ++x) {
                const cv::Vec4b want = whole.at<cv::Vec4b>(y - target.top(), x - target.left());
                const QRgb got = drawn.pixel(x, y);
                const int diffs[] = {qBlue(got) - want[0], qGreen(got) - want[1],
                                     qRed(got) - want[2]};
                for (int d : diffs)
                    worst = std::max(worst, std::abs(d));
                overshoot += qBlue(got) < 64 || qBlue(got) > 192 ? 1 : 0;
            }
        }
        EXPECT_LE(worst, 1);
        EXPECT_GT(overshoot, 0);
        // Black around the frame where it does not reach.
        if (visible.left() > 0) {
            EXPECT_EQ(drawn.pixel(visible.left() - 1, visible.center().y()), qRgb(0, 0, 0));
        }
    }
}

TEST_F(PreviewPlayerTest, DragMovesTheImageExactlyAndTheMoveSurvivesPlayback) {
    fps_ = 120.0;
    install(coloured_frames(2, 100, 60));
    const QRect before = player_.preview_canvas()->image_rect();

    // Through real mouse events on the canvas: left press, move with the button held, release.
    PreviewCanvas* canvas = player_.preview_canvas();
    const QPointF start(200, 150);
    QMouseEvent press(QEvent::MouseButtonPress, start, canvas->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &press);
    EXPECT_TRUE(player_.is_dragging());
    const QPointF middle = start + QPointF(10, -5);
    QMouseEvent move1(QEvent::MouseMove, middle, canvas->mapToGlobal(middle), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &move1);
    const QPointF end = start + QPointF(30, -20);
    QMouseEvent move2(QEvent::MouseMove, end, canvas->mapToGlobal(end), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &move2);
    QMouseEvent release(QEvent::MouseButtonRelease, end, canvas->mapToGlobal(end), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &release);
    EXPECT_FALSE(player_.is_dragging());

    EXPECT_EQ(player_.pan_x(), 30);
    EXPECT_EQ(player_.pan_y(), -20);
    EXPECT_EQ(player_.preview_canvas()->image_rect(), before.translated(30, -20));
    const int index = player_.preview_index();
    ASSERT_TRUE(wait_until([&] { return player_.preview_index() != index; }, 2000));
    EXPECT_EQ(player_.preview_canvas()->image_rect(), before.translated(30, -20));

    // Motion without a press pans nothing.
    player_.on_mouse_drag(500, 500);
    EXPECT_EQ(player_.pan_x(), 30);
}

TEST_F(PreviewPlayerTest, WheelZoomsOneStepPerEventAndKeepsTheEvent) {
    PreviewCanvas* canvas = player_.preview_canvas();
    auto wheel = [&](int delta) {
        const QPointF at(400, 200);
        QWheelEvent event(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        event.setAccepted(false);
        QCoreApplication::sendEvent(canvas, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(wheel(360));
    EXPECT_DOUBLE_EQ(player_.zoom_factor(), 1.2);
    EXPECT_TRUE(wheel(-1));
    EXPECT_DOUBLE_EQ(player_.zoom_factor(), 1.0);
    player_.on_preview_mousewheel(4, 0);
    EXPECT_DOUBLE_EQ(player_.zoom_factor(), 1.2);
    player_.on_preview_mousewheel(5, 0);
    player_.on_preview_mousewheel(1, 0);  // neither up nor down
    EXPECT_DOUBLE_EQ(player_.zoom_factor(), 1.0);
}

TEST(PreviewImageTest, SamplesBecomeRgbImagesOnce) {
    cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(255, 0, 0));  // blue in B, G, R order
    const QImage image = preview_image_from_bgr(bgr);
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixelColor(2, 1), QColor(0, 0, 255));
}

}  // namespace
}  // namespace corvanta
