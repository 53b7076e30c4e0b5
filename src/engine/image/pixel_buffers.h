#pragma once

#include <opencv2/core.hpp>

// Memory for the full-size matrices the enhancement steps hand on to each other.
//
// Touching freshly mapped memory for the first time costs a page fault per 4 KB page, and on
// virtual machines that costs far more than the step's own arithmetic: a 12-megapixel picture
// is 9 000 pages. So large matrices come from fresh memory asked for in huge pages, and a freed
// one waits in a small cache for the next step, which needs a matrix of the same size.
namespace corvanta::enhance {

// An uninitialised matrix whose memory comes from the cache or, when large, in huge pages.
// It behaves like any cv::Mat: share it, keep it, or let it go from any thread.
cv::Mat new_pixels(cv::Size size, int type);

// Gives the cached blocks back to the system (the chain does so when it finishes).
void release_cached_pixels();

}  // namespace corvanta::enhance
