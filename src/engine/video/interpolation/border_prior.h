// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "engine/video/interpolation/motion_field.h"
#include "engine/video/interpolation/tuning.h"

namespace corvanta::interp {

// What the choice of motion knows beforehand near the picture's edges in a pan. There the
// motion of the strip that comes into view (or goes out of it) cannot be judged by matching:
// one frame does not show it, DIS's patches reach out of the picture and lose the pan, and a
// sample taken along such a motion is blended from the wrong place. So:
// - the ring of cells whose samples the picture's shift takes outside (and patch_reach cells
//   more, where DIS's patches see part of the strip too) takes the shift, where the inside next
//   to them moves with it (the background of a pan, not an object leaving the picture with its
//   own motion);
// - the cells within border_near of that ring take the shift exactly where their own choice
//   agrees with it: DIS's coarser levels still see the strip there, and the pan's motion comes
//   out a few tenths of a pixel off, which on a detailed picture is a few levels along the
//   edges.
class BorderPrior {
public:
    // None when nothing stays inside to tell what the pan's motion is.
    static std::optional<BorderPrior> of(cv::Vec2f shift, float t, cv::Size full, Grid grid,
                                         const Tuning& tuning);

    cv::Vec2f shift() const { return shift_; }
    // The cells of the motion grid whose samples stay inside: all but the ring.
    const cv::Rect& inner() const { return inner_; }
    bool agrees(cv::Vec2f m) const {
        const cv::Vec2f d = m - shift_;
        return d.dot(d) <= agree_ * agree_;
    }
    // Whether cell (x, y) of the inner cells is one that snaps to the shift when it agrees.
    bool near_ring(int x, int y) const;

    // The ring's cells of `chosen` (whose inner cells are chosen) that take the shift: those
    // beside an inner edge cell that moves with the pan, or with a majority of the border_look
    // cells inward from it (along its row beside the left and right edges, its column above and
    // below) that do.
    void settle_ring(MotionField& chosen) const;

private:
    cv::Vec2f shift_;
    cv::Rect inner_;
    int near_ = 0;
    int look_ = 0;
    float agree_ = 0.0f;
};

}  // namespace corvanta::interp
