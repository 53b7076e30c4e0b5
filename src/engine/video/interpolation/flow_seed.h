// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include "engine/video/interpolation/global_motion.h"
#include "engine/video/interpolation/motion_field.h"
#include "engine/video/interpolation/tuning.h"

namespace corvanta::interp {

// Where another peak's shift `c` takes too few cells (`takes`, coarse grid) to be a part of
// the picture by their number, a thing small in the picture may still be among them: one
// compact patch of cells where the picture's shift also fails at the cell `c` takes it to
// (`base_error` over good_match: something else arrived there). Keeps only the cells of such
// patches of at least least_thing cells and answers how many.
int compact_things(cv::Mat& takes, const cv::Mat& base_error, cv::Vec2f c, cv::Vec2f to_quarter,
                   const Tuning& tuning);

// The start DIS gets on the motion grid `grid`, in DIS's own unit (its cells): the picture's
// shift, and where another peak's shift matches the two pictures clearly better (a thing moving
// its own way), that one; decided on the coarse pictures `quarter0` and `quarter1`. DIS tries its
// start on every patch at every level beside what it carries down from the level above, so a thing
// moving further than its coarsest level finds from a standstill, or against a pan, is found where
// its shift was handed in. Empty where no other shift took any cells.
cv::Mat flow_seed(const GridMap& quarter0, const GridMap& quarter1, const GlobalMotion& global,
                  cv::Size full, Grid grid, const Tuning& tuning);

}  // namespace corvanta::interp
