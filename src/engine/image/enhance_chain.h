// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "engine/core/cancel.h"
#include "engine/image/picture.h"

namespace corvanta {

// The picture enhancement shown as "AI" enhancement: four cumulative stages of classical
// filters. Level k runs stages 1..k (above 4 acts as 4, below 1 changes nothing). Returns a new
// picture of the same size; the input is never changed. Grey, grey + alpha, palette and HSV
// pictures are brought to colour where a step needs it, so every level works for every mode.
// After stage 1 alone the result keeps the input's mode (a palette picture becomes RGB or RGBA);
// from stage 2 on it is colour. A picture with transparency (RGBA, LA, a palette with
// transparency) comes back with its own alpha, unchanged, at every level: RGBA, or LA after
// stage 1 alone on grey; what it stored under alpha 0 has no effect on the result. The bands
// of the steps run on the worker pool. A cancel token, when given, is checked between stages
// and between the bands of the long denoise of stage 4 (throws Cancelled), so a stop or closing
// the window never waits for a whole large picture. `progress`, when given, hears the share
// done (0-1) after each stage and each band, on the calling thread.
using EnhanceProgress = std::function<void(double fraction_done)>;
Picture ai_image_enhance(const Picture& image, int level, const CancelToken* cancel = nullptr,
                         const EnhanceProgress& progress = {});

// One stage on its own (1-4), for tests and benchmarks.
Picture enhance_stage(const Picture& image, int stage);

}  // namespace corvanta
