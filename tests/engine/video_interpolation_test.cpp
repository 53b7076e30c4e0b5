// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>

#include <QString>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/video/interpolation.h"
#include "support/interpolation_sequence.h"
#include "support/media_fixtures.h"
#include "support/recording_reporter.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// A textured frame whose pattern moves by `shift` pixels, so the flow is real.
Frame moving_frame(int shift, cv::Size size = {96, 64}) {
    Frame f(size, CV_8UC3);
    for (int y = 0; y < f.rows; ++y) {
        for (int x = 0; x < f.cols; ++x) {
            const int u = x - shift;
            f.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>((u * 7 + y * 3) % 256),
                                              static_cast<uchar>((u * u + y * 5) % 256),
                                              static_cast<uchar>(((u / 8 + y / 8) % 2) * 200));
        }
    }
    cv::GaussianBlur(f, f, {5, 5}, 1.5);
    return f;
}

bool same_bytes(const Frame& a, const Frame& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

FrameSequence moving_sequence(int n) {
    FrameSequence frames;
    for (int i = 0; i < n; ++i)
        frames.push_back(moving_frame(3 * i));
    return frames;
}

}  // namespace

TEST(Interpolation, CountIsNMinusOneTimesKPlusOneWithOriginalsAtMultiplesOfK) {
    for (int k : {2, 4, 8, 14}) {
        for (int n : {0, 1, 2, 3}) {
            RecordingReporter reporter;
            const FrameSequence in = moving_sequence(n);
            const FrameSequence out =
                corvanta_frame_interpolation(in, reporter, k, InterpolationMethod::Linear);
            const size_t expected = n >= 2 ? static_cast<size_t>((n - 1) * k + 1) : in.size();
            ASSERT_EQ(out.size(), expected) << "k=" << k << " n=" << n;
            for (int i = 0; i < n && n >= 2; ++i) {
                EXPECT_EQ(out[static_cast<size_t>(i * k)].data, in[static_cast<size_t>(i)].data);
            }
            if (n < 2) {
                EXPECT_TRUE(reporter.logs().isEmpty());
            } else {
                EXPECT_EQ(
                    reporter.logs(),
                    (QStringList{QStringLiteral("🚀 开始自适应插帧 (x%1)").arg(k),
                                 QStringLiteral("✅ 插帧完成: %1 → %2 帧").arg(n).arg(expected)}));
            }
        }
    }
}

TEST(Interpolation, PairOfDifferentSizesLogsFallbackThenCopyAtEveryPosition) {
    const Frame small = moving_frame(0, {64, 48});
    const Frame large = moving_frame(0, {96, 64});
    RecordingReporter reporter;
    const FrameSequence out = corvanta_frame_interpolation({small, large}, reporter, 4);
    ASSERT_EQ(out.size(), 5u);
    for (int j = 1; j < 4; ++j)
        EXPECT_TRUE(same_bytes(out[static_cast<size_t>(j)], small));
    const QStringList logs = reporter.logs();
    ASSERT_EQ(logs.size(), 2 + 2 * 3);
    for (int j = 0; j < 3; ++j) {
        EXPECT_TRUE(logs[1 + 2 * j].startsWith(
            QStringLiteral("⚠️ 光流插帧失败，回退到线性插值: ")));
        EXPECT_TRUE(
            logs[2 + 2 * j].startsWith(QStringLiteral("⚠️ 插帧失败，复制前一帧: ")));
    }
}

TEST(Interpolation, LinearMethodIsARoundedWeightedBlendWithoutFlow) {
    const Frame a(8, 8, CV_8UC3, cv::Scalar(100, 0, 255));
    const Frame b(8, 8, CV_8UC3, cv::Scalar(103, 255, 0));
    RecordingReporter reporter;
    const FrameSequence out = interpolate_pair(a, b, 4, InterpolationMethod::Linear, reporter);
    ASSERT_EQ(out.size(), 3u);
    // 100·0.75 + 103·0.25 = 100.75 rounds to 101, where the flow path would truncate to 100.
    EXPECT_EQ(out[0].at<cv::Vec3b>(0, 0), cv::Vec3b(101, 64, 191));
    EXPECT_EQ(interpolation_method_from(QStringLiteral("linear")), InterpolationMethod::Linear);
    EXPECT_EQ(interpolation_method_from(QStringLiteral("optical")), InterpolationMethod::Optical);
}

namespace {

// Smooth colour texture: every patch differs from its neighbours, so motion can be found, and
// nothing in it is periodic within the shifts used here.
cv::Vec3b texture(double x, double y, double phase) {
    const auto v = [&](double a, double b, double c) {
        return cv::saturate_cast<uchar>(128.0 + 55.0 * std::sin(x * a + std::sin(y * 0.13) + c) +
                                        45.0 * std::cos(y * b + x * 0.04 - c));
    };
    return {v(0.31, 0.23, phase), v(0.19, 0.37, phase + 1.0), v(0.27, 0.17, phase + 2.0)};
}

constexpr int kSide = 28;  // the moving square

// The background alone, or with a differently textured square of `side` pixels whose top-left
// corner is at `at`; the square's texture travels with it. The background itself is moved by
// `pan`.
Frame scene(std::optional<cv::Point> at, cv::Size size = {144, 112}, cv::Point2d pan = {},
            int side = kSide) {
    Frame f(size, CV_8UC3);
    for (int y = 0; y < f.rows; ++y) {
        for (int x = 0; x < f.cols; ++x) {
            const bool inside =
                at && x >= at->x && x < at->x + side && y >= at->y && y < at->y + side;
            f.at<cv::Vec3b>(y, x) =
                inside ? texture(1.3 * (x - at->x) + 50.0, 1.2 * (y - at->y) + 30.0, 3.0)
                       : texture(x - pan.x, y - pan.y, 0.0);
        }
    }
    return f;
}

// The same picture at 16 bits a channel, on the full 0–65535 scale.
Frame deepened(const Frame& f) {
    Frame out;
    f.convertTo(out, CV_16UC3, 257.0);
    return out;
}

// The flow's in-between frame of a and b at t, made from their 16-bit copies when `deep`.
Frame optical_at(const Frame& a, const Frame& b, double t, bool deep, Reporter& reporter) {
    const Frame from = deep ? deepened(a) : a;
    const Frame to = deep ? deepened(b) : b;
    return PairInterpolator(from, to, 2, InterpolationMethod::Optical).frame_at(t, reporter);
}

// Back to 8 bits for the measures, which are in 8-bit levels.
Frame to_8bit(const Frame& f) {
    if (f.depth() == CV_8U)
        return f;
    Frame out;
    f.convertTo(out, CV_8UC3, 1.0 / 257.0);
    return out;
}

// An opencv-doc photo, scaled to `width` with its height in proportion when `width` is given;
// empty when the package is not installed.
cv::Mat opencv_doc_photo(const char* name, int width = 0) {
    const cv::Mat photo = cv::imread(opencv_doc_file(QString::fromLatin1(name)).toStdString());
    if (photo.empty() || width == 0)
        return photo;
    cv::Mat out;
    cv::resize(photo, out, cv::Size(width, photo.rows * width / photo.cols), 0, 0, cv::INTER_AREA);
    return out;
}

// Mean absolute difference per channel inside `area`.
double mean_error(const Frame& a, const Frame& b, const cv::Rect& area) {
    cv::Mat diff;
    cv::absdiff(a(area), b(area), diff);
    const cv::Scalar m = cv::mean(diff);
    return (m[0] + m[1] + m[2]) / 3.0;
}

}  // namespace

// The fault this guards against: a frame made from one neighbour moved the wrong way and
// blended with the other unmoved shows the square twice, at neither place. Each case moves a
// textured square over a textured background; the frame at t must show it once, where it is at
// t, and the background everywhere else, including where it was at 0 and will be at 1 (behind
// it the background is uncovered, ahead of it still to be covered).
TEST(Interpolation, MovingSquareAppearsOnceWhereItIsAtT) {
    struct Case {
        const char* name;
        cv::Point from;
        cv::Point by;
        double t;
        cv::Size size = {144, 112};
        bool deep = false;  // the frames at 16 bits a channel
    };
    const Case cases[] = {
        {"right by 8, half way", {40, 40}, {8, 0}, 0.5},
        {"diagonal, a quarter", {50, 50}, {8, -4}, 0.25},
        {"left and down, three quarters", {80, 30}, {-8, 4}, 0.75},
        {"right by 10 at a position no multiple gives", {40, 40}, {10, 0}, 0.3},
        // The motion is carried on a grid of half the size, rounded up: an odd size must not
        // throw it off by a cell, nor send the pair to the fallback.
        {"odd width and height", {41, 43}, {8, 4}, 0.5, {143, 111}},
        {"16-bit frames", {40, 40}, {8, 0}, 0.5, {144, 112}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame background = scene(std::nullopt, c.size);
        const cv::Point to = c.from + c.by;
        const cv::Point at(static_cast<int>(std::lround(c.from.x + c.t * c.by.x)),
                           static_cast<int>(std::lround(c.from.y + c.t * c.by.y)));
        const Frame a = scene(c.from, c.size);
        const Frame b = scene(to, c.size);
        RecordingReporter reporter;
        const Frame made_deep = optical_at(a, b, c.t, c.deep, reporter);
        EXPECT_TRUE(reporter.logs().isEmpty());
        ASSERT_EQ(made_deep.type(), c.deep ? CV_16UC3 : CV_8UC3);
        if (c.deep) {
            // Sampled and blended at 16 bits: a frame rounded to 8 bits on the way holds only
            // multiples of 257.
            const cv::Mat values = made_deep.reshape(1);
            int between = 0;
            for (int y = 0; y < values.rows; ++y)
                for (int x = 0; x < values.cols; ++x)
                    between += values.at<ushort>(y, x) % 257 != 0 ? 1 : 0;
            EXPECT_GT(between, static_cast<int>(values.total() / 100));
        }
        const Frame made = to_8bit(made_deep);

        // Where the frame differs from the bare background is where it shows the square.
        cv::Mat diff;
        cv::absdiff(made, background, diff);
        cv::Mat grey;
        cv::transform(diff, grey, cv::Matx13f(1.0f, 1.0f, 1.0f));
        cv::Mat shown;
        cv::compare(grey, 60.0, shown, cv::CMP_GT);
        const cv::Moments m = cv::moments(shown, true);
        ASSERT_GT(m.m00, 0.0);
        const double expected_x = c.from.x + c.t * c.by.x + (kSide - 1) / 2.0;
        const double expected_y = c.from.y + c.t * c.by.y + (kSide - 1) / 2.0;
        EXPECT_NEAR(m.m10 / m.m00, expected_x, 1.0);
        EXPECT_NEAR(m.m01 / m.m00, expected_y, 1.0);
        // A second copy, even a faint one, would add area far from the square.
        EXPECT_NEAR(m.m00, kSide * kSide, 0.12 * kSide * kSide);

        // Against the scene drawn at t: the square and the bands it left and has yet to cover.
        // Resampling blurs the texture a little; a ghost at any visible strength adds far more.
        const Frame truth = scene(at, c.size);
        const cv::Rect span =
            (cv::Rect(c.from, cv::Size(kSide, kSide)) | cv::Rect(to, cv::Size(kSide, kSide))) &
            cv::Rect(cv::Point(), a.size());
        EXPECT_LT(mean_error(made, truth, span), 10.0);
        // The cross-fade of the same pair fails this very measure: the fixture sees ghosts.
        EXPECT_GT(mean_error(linear_blend(a, b, c.t), truth, span), 20.0);
    }
}

// A camera pan moves everything, the picture's edges included: the strip that comes into view
// has to be filled from the neighbour that shows it, and nowhere may black creep in. The strip
// leaving the picture is only in the frame that still shows it: the other one's edge pixels,
// repeated beyond the border, would smear a band along the edge if they were blended in. And
// the points there, whose sample in one frame lies outside it, move with the picture: a motion
// chosen for them by matching alone (which cannot see outside) left the bands 2–7 levels off
// where the inside is within 1.
TEST(Interpolation, PanFillsTheEdgesFromTheFrameThatShowsThem) {
    struct Case {
        const char* name;
        cv::Point2d by;
        double t;
        bool deep = false;
    };
    const Case cases[] = {
        {"right by 8, half way", {8, 0}, 0.5},
        {"left by 30, half way", {-30, 0}, 0.5},
        {"scroll up by 24, a quarter", {0, -24}, 0.25},
        {"diagonal by 20 and 12, three quarters", {20, 12}, 0.75},
        {"16-bit, left by 30", {-30, 0}, 0.5, true},
    };
    const cv::Size size(160, 120);
    const auto panned = [&](cv::Point2d d) {
        Frame f(size, CV_8UC3);
        for (int y = 0; y < f.rows; ++y)
            for (int x = 0; x < f.cols; ++x)
                f.at<cv::Vec3b>(y, x) = texture(x - d.x, y - d.y, 0.0);
        return f;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame a = panned({0, 0});
        const Frame b = panned(c.by);
        RecordingReporter reporter;
        const Frame made = to_8bit(optical_at(a, b, c.t, c.deep, reporter));
        EXPECT_TRUE(reporter.logs().isEmpty());
        const Frame truth = panned(c.by * c.t);
        const int w = size.width;
        const int h = size.height;
        EXPECT_LT(mean_error(made, truth, cv::Rect(0, 0, w, h)), 4.0);
        constexpr int kBand = 10;
        for (const cv::Rect edge : {cv::Rect(0, 0, kBand, h), cv::Rect(w - kBand, 0, kBand, h),
                                    cv::Rect(0, 0, w, kBand), cv::Rect(0, h - kBand, w, kBand)}) {
            EXPECT_LT(mean_error(made, truth, edge), 2.5) << edge;
            double darkest = 0.0;
            cv::Mat grey;
            cv::cvtColor(made(edge), grey, cv::COLOR_BGR2GRAY);
            cv::minMaxLoc(grey, &darkest);
            cv::Mat truth_grey;
            cv::cvtColor(truth(edge), truth_grey, cv::COLOR_BGR2GRAY);
            double truth_darkest = 0.0;
            cv::minMaxLoc(truth_grey, &truth_darkest);
            EXPECT_GT(darkest, truth_darkest - 25.0) << edge;
        }
    }
}

// The same on real photographs: a camera pan over baboon.jpg, whose fur a flow can lose at
// the edges, and over aloeL.jpg at the size the benchmark pans it, whose plain patches DIS can
// stray over by a pixel or two. The band along each edge must stay within a few levels of the
// truth. Where a frame does not show the strip at all, matching cannot tell its motion; taken
// from the flow at the edge, whose patches reach out of the picture, the strip came out
// smeared, 5 to 29 levels off against one or two inside.
TEST(Interpolation, PhotoPanEdgesAreNotSmeared) {
    const cv::Mat baboon = opencv_doc_photo("baboon.jpg");
    const cv::Mat aloe = opencv_doc_photo("aloeL.jpg", 2000);
    if (baboon.empty() || aloe.empty())
        GTEST_SKIP() << "needs opencv-doc's baboon.jpg and aloeL.jpg";
    struct Case {
        const char* name;
        const cv::Mat& source;
        cv::Size size;
        cv::Point origin;
        cv::Point by;  // the camera's move between the two frames
        double t;
    };
    const cv::Size small(320, 240);
    const cv::Size wide(640, 360);
    const Case cases[] = {
        {"baboon, right by 40, half way", baboon, small, {96, 136}, {40, 0}, 0.5},
        {"baboon, left by 80, a quarter", baboon, small, {96, 136}, {-80, 0}, 0.25},
        {"baboon, down by 32, three quarters", baboon, small, {96, 136}, {0, 32}, 0.75},
        {"baboon, diagonal by 24 and -16, half way", baboon, small, {96, 136}, {24, -16}, 0.5},
        // Where DIS strays next to an edge, the edge's strip followed it: the worst 8 × 8
        // block near an edge was 3 to 15 levels off in these four (7 and 12 in two of the
        // baboon's above), against 3.1 at most once the inside's majority decides.
        {"aloe, right by 40 from the left end", aloe, wide, {0, 300}, {40, 0}, 0.5},
        {"aloe, right by 40, a little in", aloe, wide, {40, 200}, {40, 0}, 0.5},
        {"aloe, right by 40, further in", aloe, wide, {120, 200}, {40, 0}, 0.5},
        {"aloe, right by 40, the middle", aloe, wide, {400, 300}, {40, 0}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto window = [&](cv::Point at) {
            return Frame(c.source(cv::Rect(at, c.size)).clone());
        };
        RecordingReporter reporter;
        const Frame made =
            optical_at(window(c.origin), window(c.origin + c.by), c.t, false, reporter);
        const cv::Point moved(static_cast<int>(c.by.x * c.t), static_cast<int>(c.by.y * c.t));
        const Frame truth = window(c.origin + moved);
        const int w = c.size.width;
        const int h = c.size.height;
        constexpr int kBand = 16;
        EXPECT_LT(mean_error(made, truth, cv::Rect(kBand, kBand, w - 2 * kBand, h - 2 * kBand)),
                  0.5);
        for (const cv::Rect edge : {cv::Rect(0, 0, kBand, h), cv::Rect(w - kBand, 0, kBand, h),
                                    cv::Rect(0, 0, w, kBand), cv::Rect(0, h - kBand, w, kBand)})
            EXPECT_LT(mean_error(made, truth, edge), 1.5) << edge;
        // No seam where one frame's samples leave the picture: a line along it blended with
        // the repeated edge pixel was 4 to 9 levels off, one column or row in a band of 16.
        double worst_line = 0.0;
        for (int x = 0; x < w; ++x)
            worst_line = std::max(worst_line, mean_error(made, truth, cv::Rect(x, 0, 1, h)));
        for (int y = 0; y < h; ++y)
            worst_line = std::max(worst_line, mean_error(made, truth, cv::Rect(0, y, w, 1)));
        EXPECT_LT(worst_line, 3.0);
        // And no blotch: every 8 × 8 block within 32 px of an edge that one frame shows (at
        // the corners of a diagonal pan is what neither shows).
        constexpr int kBlock = 8;
        constexpr int kReach = 32;
        const cv::Rect shown0(c.origin, c.size);
        const cv::Rect shown1(c.origin + c.by, c.size);
        double worst_block = 0.0;
        for (int y = 0; y + kBlock <= h; y += kBlock / 2)
            for (int x = 0; x + kBlock <= w; x += kBlock / 2) {
                const cv::Rect block(x, y, kBlock, kBlock);
                const cv::Rect seen = block + c.origin + moved;
                if (x >= kReach && y >= kReach && x + kBlock <= w - kReach &&
                    y + kBlock <= h - kReach)
                    continue;
                if ((seen & shown0) == seen || (seen & shown1) == seen)
                    worst_block = std::max(worst_block, mean_error(made, truth, block));
            }
        EXPECT_LT(worst_block, 4.0);
    }
}

// A square crossing a panning background: the two motions differ, and the square must come out
// once at its place, with the background away from it following the pan. A flow that lets the
// square's motion run over the background, or the pan's over the square, fails either measure.
// (Right at its trailing and leading edges, the background one frame hides is still blended
// with what hides it: a known weakness these measures leave out.)
TEST(Interpolation, SquareCrossingAPanningBackgroundShowsOnceAtItsPlace) {
    struct Case {
        const char* name;
        cv::Point from;
        cv::Point by;
        cv::Point2d pan;
        double t;
    };
    const Case cases[] = {
        {"square right by 16, background left by 4", {30, 40}, {16, 0}, {-4, 0}, 0.5},
        {"square down-left by 14, background up by 3", {90, 20}, {-10, 14}, {0, -3}, 0.5},
        {"square right by 24, still background, a quarter", {30, 40}, {24, 0}, {0, 0}, 0.25},
    };
    const cv::Size size(160, 120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Point to = c.from + c.by;
        const Frame a = scene(c.from, size);
        const Frame b = scene(to, size, c.pan);
        RecordingReporter reporter;
        const Frame made =
            PairInterpolator(a, b, 2, InterpolationMethod::Optical).frame_at(c.t, reporter);
        const cv::Point at(static_cast<int>(std::lround(c.from.x + c.t * c.by.x)),
                           static_cast<int>(std::lround(c.from.y + c.t * c.by.y)));
        const Frame truth = scene(at, size, c.pan * c.t);
        const cv::Rect picture({}, size);
        EXPECT_LT(mean_error(made, truth, cv::Rect(at, cv::Size(kSide, kSide)) & picture), 10.0);
        // The background away from the square's path (and its 8-pixel surround).
        cv::Mat away(size, CV_8U, cv::Scalar(255));
        const cv::Rect path =
            cv::Rect(c.from, cv::Size(kSide, kSide)) | cv::Rect(to, cv::Size(kSide, kSide));
        away(cv::Rect(path.tl() - cv::Point(8, 8), path.size() + cv::Size(16, 16)) & picture)
            .setTo(0);
        cv::Mat diff;
        cv::absdiff(made, truth, diff);
        const cv::Scalar off = cv::mean(diff, away);
        EXPECT_LT((off[0] + off[1] + off[2]) / 3.0, 4.0);
    }
}

namespace {

// The frames a ×4 pair makes at t = ¼, ½, ¾ must each show the square of `side` pixels that
// starts at `from` and moves by `by` once, sharp, at its place: the square as it is at t (in
// `truth_at(t, place)`) is looked for over the whole frame, and must be found there and, with
// `nowhere_else`, nowhere else. Normalised correlation does not care how faded a copy is: a
// square blended half and half with the background scored 0.64–0.79 at its place, a sharp one
// over 0.9, and the best place away from it (the synthetic texture repeating) under 0.61.
template <typename TruthAt>
void expect_once_at_its_place(const PairInterpolator& pair, cv::Point from, cv::Point by, int side,
                              const TruthAt& truth_at, bool nowhere_else) {
    for (int j = 1; j < 4; ++j) {
        const double t = j / 4.0;
        SCOPED_TRACE(::testing::Message() << "t = " << t);
        RecordingReporter reporter;
        const Frame made = pair.frame(j, reporter);
        EXPECT_TRUE(reporter.logs().isEmpty());
        const cv::Point at(static_cast<int>(std::lround(from.x + t * by.x)),
                           static_cast<int>(std::lround(from.y + t * by.y)));
        const Frame truth = truth_at(t, at);
        const cv::Rect square(at, cv::Size(side, side));
        EXPECT_LT(mean_error(made, truth, square), 10.0);

        cv::Mat score;
        cv::matchTemplate(made, truth(square), score, cv::TM_CCOEFF_NORMED);
        double best = 0.0;
        cv::Point where;
        cv::minMaxLoc(score, nullptr, &best, nullptr, &where);
        EXPECT_GT(best, 0.85);
        EXPECT_LE(cv::norm(where - at), 1.5) << where << " against " << at;
        if (!nowhere_else)
            continue;
        cv::circle(score, at, 12, cv::Scalar(-1.0), cv::FILLED);
        double elsewhere = 0.0;
        cv::minMaxLoc(score, nullptr, &elsewhere);
        EXPECT_LT(elsewhere, 0.75);
    }
}

}  // namespace

// A square moving about its own size between two frames, at ×4: further than the flow finds
// from a standstill, so unless its own shift is found apart from the background's it comes out
// as faded copies, or at the wrong place.
TEST(Interpolation, LargeMoveAtX4ShowsTheSquareOnceAtItsPlace) {
    struct Case {
        const char* name;
        int side;
        cv::Point from;
        cv::Point by;
        cv::Point2d pan;
    };
    const Case cases[] = {
        {"64 px square right by 52, still background", 64, {40, 90}, {52, 0}, {}},
        {"64 px square left and down by 48 and 16, still background", 64, {200, 50}, {-48, 16}, {}},
        {"48 px square right by 56, background panning left by 12",
         48,
         {40, 90},
         {56, 0},
         {-12, 0}},
    };
    const cv::Size size(320, 240);
    for (const Case& c : cases) {
        const Frame a = scene(c.from, size, {}, c.side);
        const Frame b = scene(c.from + c.by, size, c.pan, c.side);
        const PairInterpolator pair(a, b, 4, InterpolationMethod::Optical);
        SCOPED_TRACE(c.name);
        expect_once_at_its_place(
            pair, c.from, c.by, c.side,
            [&](double t, cv::Point at) { return scene(at, size, c.pan * t, c.side); }, true);
    }
}

// The same fault on real pictures, with an object small in the frame: a patch of baboon.jpg's
// fur, a fiftieth of the picture or less, moving over building.jpg's facade further than DIS
// finds from a standstill. The correlation shows its shift, but it matches too few cells to
// count as a part of the picture by their number alone; unless they count as one compact thing,
// the patch came out as faded copies, 23 to 68 levels off against 4 to 7.
TEST(Interpolation, SmallObjectOverAPhotoShowsOnceAtItsPlace) {
    const cv::Mat baboon = opencv_doc_photo("baboon.jpg", 300);
    if (baboon.empty() || opencv_doc_photo("building.jpg").empty())
        GTEST_SKIP() << "needs opencv-doc's baboon.jpg and building.jpg";
    const cv::Mat fur = baboon(cv::Rect(90, 80, 60, 60));
    struct Case {
        const char* name;
        cv::Size size;
        int side;
        cv::Point from;
        cv::Point by;
    };
    const Case cases[] = {
        {"40 px patch right by 16 in 320 x 240", {320, 240}, 40, {100, 100}, {16, 0}},
        {"60 px patch by 30 and -20 in 640 x 360", {640, 360}, 60, {200, 150}, {30, -20}},
    };
    for (const Case& c : cases) {
        const cv::Mat background = opencv_doc_photo("building.jpg", c.size.width + 200);
        const auto frame = [&](cv::Point at) {
            Frame f = background(cv::Rect(100, 20, c.size.width, c.size.height)).clone();
            fur(cv::Rect(0, 0, c.side, c.side)).copyTo(f(cv::Rect(at, cv::Size(c.side, c.side))));
            return f;
        };
        const PairInterpolator pair(frame(c.from), frame(c.from + c.by), 4,
                                    InterpolationMethod::Optical);
        SCOPED_TRACE(c.name);
        // Fur is like itself a few pixels on (the patch moved by a fifth of its width still
        // scores about 0.8), so a copy elsewhere is left to the two measures at its place.
        expect_once_at_its_place(
            pair, c.from, c.by, c.side, [&](double, cv::Point at) { return frame(at); }, false);
    }
}

// Something that is in one frame only (a damaged band, a flash of text, a glitch in the source)
// has no motion to follow: the frame between must show the scene without it, from the frame
// that does not have it. Blended in, it showed at (1 − t) or t of its strength, a ghost 55–125
// grey levels off over the band (68–84 % of a plain cross-fade's error there). Along its
// outline, where a cell of the motion's grid holds both it and the wall, a little is left: at
// worst about a third of the cross-fade's error, on the thin bar at t = 1/4.
TEST(Interpolation, SomethingInOneFrameOnlyIsNotBlendedIn) {
    // A plain wall lit unevenly, a textured square moving over it (so there is motion to find).
    const auto wall = [](cv::Point square, int pan) {
        Frame f(cv::Size(320, 240), CV_8UC3);
        for (int y = 0; y < f.rows; ++y)
            for (int x = 0; x < f.cols; ++x) {
                const double u = x - pan;
                const double v = 70.0 + 30.0 * std::sin(u * 0.021) + 20.0 * std::cos(y * 0.027);
                f.at<cv::Vec3b>(y, x) =
                    cv::Vec3b(cv::saturate_cast<uchar>(v * 0.8), cv::saturate_cast<uchar>(v),
                              cv::saturate_cast<uchar>(v * 1.2 + 10.0));
            }
        const cv::Rect sq(square, cv::Size(40, 40));
        for (int y = sq.y; y < sq.br().y; ++y)
            for (int x = sq.x; x < sq.br().x; ++x)
                f.at<cv::Vec3b>(y, x) = texture(1.3 * (x - sq.x), 1.2 * (y - sq.y), 3.0);
        return f;
    };
    struct Case {
        const char* name;
        cv::Rect band;
        cv::Scalar colour;
        bool in_first;  // the band is in the first frame (else in the second)
        double t;
        int pan = 0;  // the wall's own motion between the two frames
    };
    const Case cases[] = {
        {"a white line across, in the first frame, half way",
         {0, 60, 320, 6},
         {255, 255, 255},
         true,
         0.5},
        {"a green bar, in the first frame, a quarter", {60, 150, 200, 10}, {0, 255, 0}, true, 0.25},
        {"a white box, in the second frame, three quarters",
         {200, 170, 40, 16},
         {255, 255, 255},
         false,
         0.75},
        {"a line over a panning wall", {0, 190, 320, 8}, {240, 240, 240}, true, 0.5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Point from(80, 90);
        const cv::Point by(12, 4);
        Frame a = wall(from, 0);
        Frame b = wall(from + by, c.pan);
        cv::rectangle(c.in_first ? a : b, c.band, c.colour, cv::FILLED);
        RecordingReporter reporter;
        const Frame made = optical_at(a, b, c.t, false, reporter);
        const cv::Point at(static_cast<int>(std::lround(from.x + c.t * by.x)),
                           static_cast<int>(std::lround(from.y + c.t * by.y)));
        const Frame truth = wall(at, static_cast<int>(std::lround(c.t * c.pan)));
        const cv::Rect band = c.band & cv::Rect(8, 8, 304, 224);  // the edges are another matter
        const double blended = mean_error(linear_blend(a, b, c.t), truth, band);
        EXPECT_GT(blended, 30.0);  // the fixture's band is plain to see when blended in
        EXPECT_LT(mean_error(made, truth, band), 0.4 * blended);
        // And the square still shows once, at its place.
        EXPECT_LT(mean_error(made, truth, cv::Rect(at, cv::Size(40, 40))), 10.0);
    }
}

// A still picture has no motion to follow: every in-between frame is the picture itself.
TEST(Interpolation, StillPictureComesBackUnchangedAtEveryPosition) {
    const Frame still = scene(cv::Point(40, 40));
    RecordingReporter reporter;
    const PairInterpolator pair(still, still, 14, InterpolationMethod::Optical);
    for (int j = 1; j < 14; ++j)
        EXPECT_LE(cv::norm(pair.frame(j, reporter), still, cv::NORM_INF), 1.0) << "j=" << j;
    EXPECT_TRUE(reporter.logs().isEmpty());
}

// Frames too small for the flow (a thumbnail strip, a test pattern): the video is decided once
// to take the cross-fade, said once, instead of every pair's flow failing and saying so. A
// frame just big enough still takes the flow, without a word.
TEST(Interpolation, FramesTooSmallForTheFlowTakeTheCrossFadeSaidOnce) {
    struct Case {
        cv::Size size;
        bool fits;
    };
    for (const Case c : {Case{{22, 40}, false}, Case{{40, 16}, false}, Case{{8, 8}, false},
                         Case{{23, 23}, true}, Case{{24, 31}, true}}) {
        SCOPED_TRACE(::testing::Message() << c.size);
        EXPECT_EQ(flow_fits(c.size), c.fits);
        FrameSequence in;
        for (int i = 0; i < 4; ++i)
            in.push_back(moving_frame(2 * i, c.size));
        RecordingReporter reporter;
        const FrameSequence out = corvanta_frame_interpolation(in, reporter, 4);
        ASSERT_EQ(out.size(), 13u);
        QStringList expected{interpolation_start_line(4)};
        if (!c.fits)
            expected << too_small_for_flow_line(c.size);
        expected << interpolation_done_line(4, 13);
        EXPECT_EQ(reporter.logs(), expected);
        if (!c.fits) {
            EXPECT_TRUE(same_bytes(out[1], linear_blend(in[0], in[1], 0.25)));
        }
    }
    if (!have_ffmpeg())
        GTEST_SKIP() << "the streaming half needs ffmpeg";
    ScratchDir dir;
    const QString clip = make_test_clip(dir, QStringLiteral("tiny.mkv"), 16, 16, 25, 12, QString(),
                                        QStringLiteral("ffv1"));
    RecordingReporter reporter;
    EXPECT_EQ(stream_doubled(clip, reporter).size(), 23u);
    EXPECT_EQ(reporter.logs().count(too_small_for_flow_line({16, 16})), 1);
    for (const QString& line : reporter.logs())
        EXPECT_FALSE(line.startsWith(QStringLiteral("⚠️ 光流插帧失败")))
            << line.toStdString();
}
