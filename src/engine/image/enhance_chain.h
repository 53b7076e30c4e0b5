#pragma once

#include "engine/image/picture.h"

namespace corvanta {

// The picture enhancement shown as "AI" enhancement: four cumulative stages of classical
// filters. Level k runs stages 1..k (above 4 acts as 4, below 1 changes nothing). Returns a new
// picture of the same size; the input is never changed. Grey, grey + alpha, palette and HSV
// pictures are brought to colour where a step needs it, so every level works for every mode.
// After stage 1 alone the result keeps the input's mode (a palette picture becomes RGB or RGBA);
// from stage 2 on it is RGB.
Picture ai_image_enhance(const Picture& image, int level);

// One stage on its own (1-4), for tests and benchmarks.
Picture enhance_stage(const Picture& image, int stage);

}  // namespace corvanta
