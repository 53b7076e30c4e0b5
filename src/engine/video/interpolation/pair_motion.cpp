// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/interpolation/pair_motion.h"

#include <opencv2/imgproc.hpp>

#include "engine/video/interpolation/dense_flow.h"
#include "engine/video/interpolation/flow_seed.h"
#include "engine/video/interpolation/global_motion.h"

namespace corvanta::interp {

cv::Mat grey_of(const Frame& frame) {
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    // Dividing by 257 maps the 16-bit range exactly onto 8 bits: 65535 becomes 255.
    if (grey.depth() == CV_16U)
        grey.convertTo(grey, CV_8U, 1.0 / 257.0);
    return grey;
}

PairMotion estimate_motion(const Frame& img0, const Frame& img1, const Tuning& tuning) {
    CV_Assert(img0.size() == img1.size() && img0.type() == img1.type());
    const cv::Size full = img0.size();
    const GridMap grey0{Grid::Full, grey_of(img0)};
    const GridMap grey1{Grid::Full, grey_of(img1)};
    PairMotion motion;
    motion.full = full;
    // With the default limit of 0 every non-empty frame takes the half grid. The grid must be set
    // before coarse() is called, which derives its answer from it.
    motion.grid = full.area() <= tuning.full_flow_up_to ? Grid::Full : Grid::Half;
    const Grid coarse = motion.coarse();
    // Despite their names, half0 and half1 are full size when the motion grid is the full one.
    const GridMap half0 = resized(grey0, full, motion.grid, cv::INTER_AREA);
    const GridMap half1 = resized(grey1, full, motion.grid, cv::INTER_AREA);
    motion.grey0 = resized(half0, full, coarse, cv::INTER_AREA);
    motion.grey1 = resized(half1, full, coarse, cv::INTER_AREA);

    GlobalMotion global = global_motion(half0, half1, motion.grey0, motion.grey1, full, tuning);
    // Clearing the further shifts keeps them from both the seed and the dense flow, which are
    // given the same `global`.
    if (!tuning.things_seed)
        global.others.clear();
    const cv::Mat seed = flow_seed(motion.grey0, motion.grey1, global, full, motion.grid, tuning);
    DenseFlow flow = dense_flow(half0, half1, seed, global, full, tuning);
    motion.forward = std::move(flow.forward);
    motion.shift = flow.shift;
    // The backward flow is derived from the forward one, so motion.forward must be in place first.
    motion.backward = reversed(motion.forward, tuning);
    motion.forward_coarse = motion.forward.on(coarse, cv::INTER_AREA);
    motion.backward_coarse = motion.backward.on(coarse, cv::INTER_AREA);
    // Each fit is measured on the motion grid and only then averaged down, so a coarse cell tells
    // how much of it matches: fits of 1, 1, 0 and 0 give 0.5.
    const GridMap forward_fit{motion.grid,
                              fit_of(half0.values, half1.values, motion.forward, tuning)};
    // The pictures swap places here because the backward flow starts from img1.
    const GridMap backward_fit{motion.grid,
                               fit_of(half1.values, half0.values, motion.backward, tuning)};
    motion.forward_fit = resized(forward_fit, full, coarse, cv::INTER_AREA);
    motion.backward_fit = resized(backward_fit, full, coarse, cv::INTER_AREA);
    return motion;
}

}  // namespace corvanta::interp
