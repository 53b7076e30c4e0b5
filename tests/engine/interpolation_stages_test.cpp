// SPDX-License-Identifier: GPL-3.0-or-later
// The stages of the in-between frames one at a time, on synthetic fields and pictures, without
// DIS: each fault here would show in the finished frames only as a few levels off somewhere.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/video/interpolation/border_prior.h"
#include "engine/video/interpolation/candidates.h"
#include "engine/video/interpolation/choice.h"
#include "engine/video/interpolation/dense_flow.h"
#include "engine/video/interpolation/global_motion.h"
#include "engine/video/interpolation/motion_field.h"
#include "engine/video/interpolation/one_sided.h"
#include "engine/video/interpolation/warp_blend.h"

using namespace corvanta;
using namespace corvanta::interp;

namespace {

// A smooth grey texture, every patch unlike its neighbours, shifted by (dx, dy).
cv::Mat grey_texture(cv::Size size, double dx = 0.0, double dy = 0.0) {
    cv::Mat g(size, CV_8U);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const double u = x - dx;
            const double v = y - dy;
            g.at<uchar>(y, x) =
                cv::saturate_cast<uchar>(128.0 + 60.0 * std::sin(u * 0.37 + std::sin(v * 0.11)) +
                                         50.0 * std::cos(v * 0.29 + u * 0.05));
        }
    return g;
}

// A random blurred texture of `size` whose window starts at (dx, dy) of a larger one: the same
// picture moved by whole pixels, with nothing in it that repeats.
cv::Mat random_texture(cv::Size size, int dx = 0, int dy = 0) {
    cv::Mat big(size.height + 64, size.width + 64, CV_8U);
    cv::RNG rng(11);
    rng.fill(big, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(big, big, {0, 0}, 2.0);
    cv::normalize(big, big, 0, 255, cv::NORM_MINMAX);
    return big(cv::Rect(32 + dx, 32 + dy, size.width, size.height)).clone();
}

// Stripes across, nearly the same from one row to the next: a thin band over them hides
// nothing that the rows beside it do not show.
cv::Mat stripes(cv::Size size, double dx = 0.0) {
    cv::Mat g(size, CV_8U);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            g.at<uchar>(y, x) = cv::saturate_cast<uchar>(128.0 + 70.0 * std::sin((x - dx) * 0.37) +
                                                         6.0 * std::cos(y * 0.05));
    return g;
}

Frame colour_of(const cv::Mat& grey) {
    Frame out;
    cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    return out;
}

// A pair's motion made by hand: both flows uniform (the backward one the forward reversed),
// every fit `fit`, and the two grey pictures on the quarter grid.
PairMotion hand_made(cv::Size full, cv::Vec2f forward, const cv::Mat& grey0_quarter,
                     const cv::Mat& grey1_quarter, float fit = 1.0f) {
    PairMotion m;
    m.full = full;
    m.forward = MotionField::uniform(full, Grid::Half, forward);
    m.backward = MotionField::uniform(full, Grid::Half, -forward);
    m.forward_coarse = m.forward.on(Grid::Quarter, cv::INTER_AREA);
    m.backward_coarse = m.backward.on(Grid::Quarter, cv::INTER_AREA);
    const cv::Size quarter = grid_size(full, Grid::Quarter);
    m.forward_fit = {Grid::Quarter, cv::Mat(quarter, CV_32F, cv::Scalar(fit))};
    m.backward_fit = {Grid::Quarter, cv::Mat(quarter, CV_32F, cv::Scalar(fit))};
    m.grey0 = {Grid::Quarter, grey0_quarter};
    m.grey1 = {Grid::Quarter, grey1_quarter};
    return m;
}

}  // namespace

// A wrong scale compiles and shows only as a small loss: every grid's size and every unit
// change comes from one place, and a field keeps its pixels across grids.
TEST(InterpolationStages, MotionFieldKeepsItsPixelsOnEveryGrid) {
    struct Case {
        cv::Size full;
        cv::Size half;
        cv::Size quarter;
    };
    const Case cases[] = {
        {{1920, 1080}, {960, 540}, {480, 270}},
        {{143, 111}, {72, 56}, {36, 28}},  // odd sizes round up, each halving
        {{23, 23}, {12, 12}, {6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.full);
        EXPECT_EQ(grid_size(c.full, Grid::Full), c.full);
        EXPECT_EQ(grid_size(c.full, Grid::Half), c.half);
        EXPECT_EQ(grid_size(c.full, Grid::Quarter), c.quarter);
        const cv::Vec2f half_to_quarter = scale_between(c.full, Grid::Half, Grid::Quarter);
        EXPECT_FLOAT_EQ(half_to_quarter[0],
                        static_cast<float>(c.quarter.width) / static_cast<float>(c.half.width));

        // Three half-grid cells one way and two the other, in DIS's unit, to pixels and back.
        const cv::Mat cells(c.half, CV_32FC2, cv::Scalar(3.0, -2.0));
        const MotionField field = MotionField::from_cells(c.full, Grid::Half, cells);
        const cv::Vec2f px = field.at(0, 0);
        EXPECT_NEAR(px[0] * field.cells_per_pixel()[0], 3.0, 1e-4);
        EXPECT_NEAR(px[1] * field.cells_per_pixel()[1], -2.0, 1e-4);
        EXPECT_NEAR(px[0], 3.0 * c.full.width / c.half.width, 1e-3);
        // On the quarter grid it is the same motion in pixels, not in cells.
        const MotionField quarter = field.on(Grid::Quarter, cv::INTER_AREA);
        EXPECT_EQ(quarter.size(), c.quarter);
        EXPECT_EQ(quarter.grid(), Grid::Quarter);
        EXPECT_NEAR(quarter.at(c.quarter.height - 1, c.quarter.width - 1)[0], px[0], 1e-3);
    }
    // A field of the wrong size for its grid is refused, not carried on a cell off.
    EXPECT_THROW(MotionField::from_pixels({143, 111}, Grid::Half, cv::Mat(55, 72, CV_32FC2)),
                 cv::Exception);
}

// The correlation's first peak is the picture's shift in half-grid cells; a shift of the
// second picture the wrong way round would send DIS's start, the shift candidate and the border
// prior all the wrong way.
TEST(InterpolationStages, GlobalMotionIsThePicturesShiftInHalfGridCells) {
    const cv::Size full(320, 240);
    const cv::Size half = grid_size(full, Grid::Half);
    const cv::Size quarter = grid_size(full, Grid::Quarter);
    const Tuning tuning;
    for (const cv::Point shift : {cv::Point(6, -3), cv::Point(-10, 0), cv::Point(0, 5)}) {
        SCOPED_TRACE(::testing::Message() << shift);
        // The second picture shows at x + shift what the first shows at x.
        const GridMap h0{Grid::Half, random_texture(half)};
        const GridMap h1{Grid::Half, random_texture(half, -shift.x, -shift.y)};
        const GridMap q0 = resized(h0, full, Grid::Quarter, cv::INTER_AREA);
        const GridMap q1 = resized(h1, full, Grid::Quarter, cv::INTER_AREA);
        ASSERT_EQ(q0.values.size(), quarter);
        const GlobalMotion g = global_motion(h0, h1, q0, q1, full, tuning);
        EXPECT_NEAR(g.base[0], shift.x, 0.25);
        EXPECT_NEAR(g.base[1], shift.y, 0.25);
    }
    // A flat picture has no shift to find.
    const GridMap flat{Grid::Half, cv::Mat(half, CV_8U, cv::Scalar(90))};
    const GridMap flat_q = resized(flat, full, Grid::Quarter, cv::INTER_AREA);
    const GlobalMotion none = global_motion(flat, flat, flat_q, flat_q, full, tuning);
    EXPECT_NEAR(cv::norm(none.base), 0.0, 1e-6);
}

// The backward flow is the forward one carried to the second frame: where a block moved on,
// its cells arrive with its motion reversed; where nothing arrived, the forward flow read in
// place, reversed.
TEST(InterpolationStages, ReversedFlowArrivesWhereTheMotionLeads) {
    const cv::Size full(160, 80);
    cv::Mat px(grid_size(full, Grid::Half), CV_32FC2, cv::Scalar(0.0, 0.0));
    // Half-grid columns 20..29 move 8 pixels right: 4 half-grid cells.
    px(cv::Rect(20, 0, 10, px.rows)).setTo(cv::Scalar(8.0, 0.0));
    const MotionField forward = MotionField::from_pixels(full, Grid::Half, px);
    const MotionField backward = reversed(forward, Tuning{});
    const auto at = [&](int x) { return backward.at(20, x); };
    EXPECT_NEAR(at(10)[0], 0.0, 1e-4);  // still background
    for (int x = 24; x < 30; ++x)
        EXPECT_NEAR(at(x)[0], -8.0, 0.05) << x;  // where the block arrived
    for (int x = 30; x < 34; ++x)                // arrived over background it hides: both count
        EXPECT_NEAR(at(x)[0], -4.0, 0.05) << x;
    for (int x = 20; x < 24; ++x)
        EXPECT_NEAR(at(x)[0], -8.0, 0.05) << x;  // left behind, reached by nothing
}

// The mismatch at t is low for the motion that takes both frames to one place and high for a
// wrong one; in pixels, whatever grid it is read on.
TEST(InterpolationStages, MismatchIsLowOnlyForTheTrueMotion) {
    const cv::Size full(256, 192);
    const cv::Size quarter = grid_size(full, Grid::Quarter);
    // The second frame 16 pixels right of the first: 4 quarter cells.
    const PairMotion m =
        hand_made(full, {16.0f, 0.0f}, grey_texture(quarter), grey_texture(quarter, 4.0, 0.0));
    const cv::Rect inner(8, 4, 40, 40);  // half-grid cells away from the borders
    for (const float t : {0.25f, 0.5f, 0.75f}) {
        SCOPED_TRACE(t);
        const cv::Mat right =
            mismatch_at(m, MotionField::uniform(full, Grid::Half, {16, 0}), t, Tuning{});
        const cv::Mat still = mismatch_at(m, cv::Vec2f(0.0f, 0.0f), t, Tuning{});
        EXPECT_EQ(right.size(), grid_size(full, Grid::Half));
        EXPECT_LT(cv::mean(right(inner))[0], 1.5);
        EXPECT_GT(cv::mean(still(inner))[0], 15.0);
    }
}

// The choice among the candidates, cell by cell, by their mismatches and margins.
TEST(InterpolationStages, ChoiceTakesACandidateOnlyWhenItMatchesClearlyBetter) {
    const cv::Size full(64, 64);
    const cv::Size half = grid_size(full, Grid::Half);
    const Tuning tuning;
    struct Case {
        const char* name;
        cv::Vec2f here;
        cv::Vec2f arrived;
        float miss_here;
        float miss_arrived;
        float miss_shift;  // negative: no shift
        cv::Vec2f expected;
    };
    const cv::Vec2f shift(5.0f, 0.0f);
    const Case cases[] = {
        {"the carried motion agrees: the flow read in place", {1, 0}, {2, 0}, 20, 2, -1, {1, 0}},
        {"something else arrived: the carried motion", {1, 0}, {9, 0}, 20, 20, -1, {9, 0}},
        {"it arrived, but the flow matches clearly better", {1, 0}, {9, 0}, 2, 30, -1, {1, 0}},
        {"the flow matches a little better only", {1, 0}, {9, 0}, 10, 20, -1, {9, 0}},
        {"the shift matches clearly better", {1, 0}, {1, 0}, 20, 20, 10, shift},
        {"the shift matches a little better only", {1, 0}, {1, 0}, 20, 20, 19.5f, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Candidates candidates{MotionField::uniform(full, Grid::Half, c.here),
                                    MotionField::uniform(full, Grid::Half, c.arrived)};
        Mismatches misses{cv::Mat(half, CV_32F, cv::Scalar(c.miss_here)),
                          cv::Mat(half, CV_32F, cv::Scalar(c.miss_arrived)), cv::Mat()};
        if (c.miss_shift >= 0.0f)
            misses.shift = cv::Mat(half, CV_32F, cv::Scalar(c.miss_shift));
        const Choice choice =
            choose_motion(candidates, misses, c.miss_shift >= 0.0f ? &shift : nullptr, std::nullopt,
                          0.5f, tuning);
        EXPECT_EQ(choice.motion.at(10, 10), c.expected);
        EXPECT_EQ(choice.motion.grid(), Grid::Half);
    }
}

// Near the edges of a pan the choice takes the pan's shift where the inside moves with it,
// and leaves the edge alone where the inside moves its own way (a thing leaving the picture).
TEST(InterpolationStages, BorderPriorGivesAPansEdgesItsShift) {
    const cv::Size full(320, 240);
    const cv::Size half = grid_size(full, Grid::Half);
    const cv::Vec2f shift(20.0f, 0.0f);  // 10 half-grid cells a frame
    const Tuning tuning;
    const std::optional<BorderPrior> prior = BorderPrior::of(shift, 0.5f, full, Grid::Half, tuning);
    ASSERT_TRUE(prior);
    EXPECT_GT(prior->inner().x, 5);  // the ring holds the samples that leave the picture
    EXPECT_LT(prior->inner().br().x, half.width - 5);
    for (const bool inside_pans : {true, false}) {
        SCOPED_TRACE(inside_pans ? "the inside pans" : "the inside moves its own way");
        // DIS lost the pan at the edge (zero there), the inside is the pan or its own motion.
        cv::Mat here(half, CV_32FC2, cv::Scalar(0.0, 0.0));
        const cv::Vec2f own = inside_pans ? cv::Vec2f(20.3f, 0.1f) : cv::Vec2f(-6.0f, 0.0f);
        here(prior->inner()).setTo(cv::Scalar(own[0], own[1]));
        const Candidates candidates{MotionField::from_pixels(full, Grid::Half, here),
                                    MotionField::from_pixels(full, Grid::Half, here.clone())};
        const cv::Mat zero(half, CV_32F, cv::Scalar(0.0f));
        const Choice choice =
            choose_motion(candidates, {zero, zero, cv::Mat()}, nullptr, prior, 0.5f, tuning);
        const cv::Vec2f edge = choice.motion.at(half.height / 2, 1);
        const cv::Vec2f near_edge = choice.motion.at(half.height / 2, prior->inner().x + 1);
        const cv::Vec2f middle = choice.motion.at(half.height / 2, half.width / 2);
        EXPECT_EQ(edge, inside_pans ? shift : cv::Vec2f(0.0f, 0.0f));
        EXPECT_EQ(near_edge, inside_pans ? shift : own);  // snapped exactly to the pan
        EXPECT_EQ(middle, own);                           // the inside keeps its own motion
    }
    // Moving further than the picture is wide, nothing stays inside to tell the pan by.
    EXPECT_FALSE(BorderPrior::of({400.0f, 0.0f}, 0.5f, full, Grid::Half, tuning));
}

// What one frame alone shows (a glitch) is not blended in: the frame without it is taken alone
// there, and the plain blend stands everywhere else.
TEST(InterpolationStages, OneSidedWeightsTakeTheFrameWithoutTheGlitch) {
    const cv::Size full(256, 192);
    const cv::Size half = grid_size(full, Grid::Half);
    const cv::Size quarter = grid_size(full, Grid::Quarter);
    const cv::Mat clean = stripes(quarter);
    cv::Mat glitched = clean.clone();
    const cv::Rect band(0, 22, quarter.width, 1);  // a line across, quarter-grid row 22
    glitched(band).setTo(cv::Scalar(255));
    const Tuning tuning;
    for (const bool in_second : {true, false}) {
        SCOPED_TRACE(in_second ? "glitch in the second frame" : "glitch in the first frame");
        PairMotion m = hand_made(full, {0.0f, 0.0f}, in_second ? clean : glitched,
                                 in_second ? glitched : clean);
        // The glitched frame's flow has lost its way over the band.
        GridMap& lost = in_second ? m.backward_fit : m.forward_fit;
        lost.values(band).setTo(cv::Scalar(0.05f));
        Choice choice{MotionField::uniform(full, Grid::Half, {0.0f, 0.0f}),
                      cv::Mat(half, CV_32F, cv::Scalar(0.0f))};
        choice.miss(cv::Rect(0, 44, half.width, 2)).setTo(cv::Scalar(100.0f));
        const cv::Mat share = one_sided_weights(m, choice, 0.5f, tuning);
        ASSERT_EQ(share.size(), full);
        const float alone = in_second ? 0.0f : 1.0f;
        EXPECT_NEAR(share.at<float>(89, 128), alone, 1e-4);  // inside the band
        EXPECT_NEAR(share.at<float>(20, 128), 0.5, 1e-4);    // far from it
    }
    // A patch found a few cells away is found; one further than the reach is not.
    const cv::Mat texture = random_texture(quarter);
    const cv::Point2f p(30.0f, 24.0f);
    EXPECT_LT(least_difference(texture, p, random_texture(quarter, -3, 2), p, 5, 0.0f), 0.5f);
    EXPECT_GT(least_difference(texture, p, random_texture(quarter, -9, 0), p, 5, 0.0f), 5.0f);
}

// The blend composes its weights once per pixel: the share of the second frame, times how far
// inside its frame each sample lies.
TEST(InterpolationStages, WarpAndBlendComposesItsWeights) {
    const cv::Size full(128, 96);
    const Frame a = colour_of(grey_texture(full));
    const Frame b = colour_of(grey_texture(full, 10.0, 0.0));
    const Tuning tuning;
    const MotionField still = MotionField::uniform(full, Grid::Half, {0.0f, 0.0f});
    {
        SCOPED_TRACE("no motion, no shares: the plain blend");
        Frame plain;
        cv::addWeighted(a, 0.75, b, 0.25, 0.0, plain);
        EXPECT_EQ(cv::norm(warp_and_blend(a, b, still, {}, 0.25, tuning), plain, cv::NORM_INF),
                  0.0);
    }
    {
        SCOPED_TRACE("the second frame's share 1: the second frame alone");
        const cv::Mat ones(full, CV_32F, cv::Scalar(1.0f));
        EXPECT_LE(cv::norm(warp_and_blend(a, b, still, ones, 0.5, tuning), b, cv::NORM_INF), 1.0);
    }
    {
        SCOPED_TRACE("a pan: where one frame's sample leaves the picture, the other alone");
        const MotionField pan = MotionField::uniform(full, Grid::Half, {10.0f, 0.0f});
        const Frame made = warp_and_blend(a, b, pan, {}, 0.5, tuning);
        // Column 2 at t = 1/2: the first frame's sample is 3 pixels left of the picture, the
        // second's at column 7 inside it, where the truth is.
        const Frame truth = colour_of(grey_texture(full, 5.0, 0.0));
        const cv::Rect left_edge(0, 8, 4, 80);
        EXPECT_LE(cv::norm(made(left_edge), truth(left_edge), cv::NORM_INF), 2.0);
        Tuning without = tuning;
        without.edge_weights = false;
        const Frame blended = warp_and_blend(a, b, pan, {}, 0.5, without);
        EXPECT_GT(cv::norm(blended(left_edge), truth(left_edge), cv::NORM_INF), 10.0);
    }
}
