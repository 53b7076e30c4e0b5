// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace corvanta::interp {

// Rows sampled at a time by the mismatch and the warp, each band's maps and samples used while
// they are still in the cache: fewer cost more calls, more spill the cache. Sizes arrays, so a
// constant rather than a field below.
inline constexpr int kBandRows = 16;

// Every number the in-between frames are tuned by, with its default and what it trades, and a
// switch for each rule on top of the plain warp-and-blend, so that a benchmark can score the
// method with any of them left out. Grey levels are 8-bit; "cells" are cells of the grid named.
// How each default was chosen, and on what, is told in docs/design/interpolation.md; the
// figures are in docs/benchmarks-interpolation.md.
struct Tuning {
    // --- The flow (DIS on the half-size pictures) ---
    // Descent steps and refinement passes of DIS's medium preset: more cost more, fewer lose
    // small fast things.
    int dis_descent_iterations = 12;
    int dis_refinement_iterations = 3;
    // The least frame side the flow is worked out for: DIS's patches on the half-size picture
    // and one pyramid level below it need this much; smaller frames get the cross-fade.
    int smallest_for_flow = 23;
    // Frames of at most this many pixels get their flow on the full grid instead of the half
    // one: finer motion for small pictures, at about four times the flow's cost.
    int full_flow_up_to = 0;
    // The grey difference at which a cell's flow counts as half a match: above noise and
    // compression, below what a wrong match gives on texture.
    float fit_difference = 12.0f;
    // The square of cells a fit and a mismatch are averaged over: one cell says little on flat
    // areas and much on noise, a wider square blurs the edges of moving things.
    int fit_window = 3;
    int mismatch_window = 3;
    // Of one whole cell's weight, how much of the carried forward flow must reach a cell for the
    // reversed flow to be read from it (else the forward flow read in place, reversed).
    float reversal_reached = 0.3f;

    // --- The whole picture's motion (phase correlation on the half-size pictures) ---
    // How sharp the first peak must be for the picture to count as moving as one: lower takes
    // a scene of things moving their own ways for a pan, higher misses pans over soft texture.
    double shift_response = 0.08;
    // The weakest further peak (a thing moving its own way) and how many peaks in all.
    double other_response = 0.05;
    size_t most_peaks = 4;
    // A good match of a shift: an average grey difference under this over a window of
    // shift_window × shift_window quarter-grid cells.
    float good_match = 4.0f;
    int shift_window = 5;
    // A peak's shift seeds the flow where its error is under base × seed_ratio − seed_margin
    // (clearly better than the picture's shift), over at least seed_least_part of the picture
    // or one compact patch of least_thing quarter cells: smaller parts cost as much as they won.
    float seed_ratio = 0.5f;
    float seed_margin = 2.0f;
    double seed_least_part = 0.02;
    int least_thing = 32;
    // How far in from the edge DIS's patches still feel the strip one frame lacks, in half-grid
    // cells: fewer leave a pan's edges smeared, more take the pan where things move on their own.
    int patch_reach = 4;

    // --- The choice of motion at t ---
    // The carried motion counts as saying something else arrived when it differs from the flow
    // read in place by more than this many pixels at t.
    float disagree = 1.5f;
    // Of the carried motion, the least weight that counts as having arrived.
    float reached = 0.02f;
    // A local candidate replaces the default where its mismatch is under default × local_ratio
    // − local_margin; the picture's shift where under default × shift_ratio − shift_margin.
    // Looser bars flip points between near-equal motions on noise.
    float local_ratio = 0.4f;
    float local_margin = 8.0f;
    float shift_ratio = 0.8f;
    float shift_margin = 1.0f;

    // --- The border prior (a pan's incoming and outgoing strips take the pan's shift) ---
    // A cell agrees with the shift within this many pixels.
    float border_agree = 1.0f;
    // Inner cells looked at inward from an edge cell, a majority of which must agree.
    int border_look = 32;
    // Half-grid cells next to the edge strip that take the shift when they agree with it.
    int border_near = 16;

    // --- The one-sided weights (something one frame alone shows) ---
    // Where the chosen motion misses by more than `hopeless` levels, a cell is looked at: what
    // one frame shows there is found nowhere within look_around quarter cells (no patch under
    // `unmatched`) while the other's is found (a patch under `found`), and that frame's flow
    // has lost its way (fit under lost_fit).
    float hopeless = 40.0f;
    int look_around = 5;
    float found = 8.0f;
    float unmatched = 24.0f;
    float lost_fit = 0.2f;
    // Of the quarter cells, the most that are looked at for one in-between frame: beyond it the
    // cells looked at are spread further apart, each standing for the hopeless cells around
    // it, so that no content costs a frame more than about twice a plain one. A lower budget
    // coarsens the rule on glitches that cover much of a frame.
    double one_sided_budget = 0.35;
    // How far the second frame's share moves from t towards 1 or 0 where one frame is taken
    // alone: all the way leaves nothing of a glitch, less keeps the blend's softness where the
    // rule takes real occlusions for glitches.
    float one_sided_strength = 1.0f;

    // --- The blend ---
    // How far beyond the edge pixels (in pixels) a sample still counts for anything: a longer
    // ramp shows a faint line along a pan's edge, none a hard step.
    float edge_ramp = 0.5f;

    // --- The rules on top of the plain warp-and-blend ---
    bool shift_seed = true;         // the picture's shift as DIS's start
    bool things_seed = true;        // further peaks' shifts as DIS's start where they match
    bool refine_shift = true;       // the shift re-measured on DIS's flow
    bool carried_candidate = true;  // the motion carried to t by both frames' pixels
    bool shift_candidate = true;    // the picture's shift as a candidate at t
    bool border_prior = true;       // a pan's edges take its shift
    bool one_sided = true;          // one frame taken alone where the other lacks the thing
    bool edge_weights = true;       // a sample beyond the border gets no share
    // ... only where the picture moves as one (a pan, a scroll): in a still shot a sample
    // beyond the border comes from a motion the flow got wrong beside the edge, and the blend
    // of both frames shows less of it than one frame alone.
    bool edge_weights_need_shift = true;
};

}  // namespace corvanta::interp
