// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/sws_room.h"

#include <algorithm>

namespace corvanta {

namespace {

// More than the widest store (a 32-byte vector) past the end, twice over.
constexpr size_t kStoreSlack = 128;

}  // namespace

cv::Mat sws_destination(int rows, int cols, int type) {
    const size_t row = static_cast<size_t>(cols) * CV_ELEM_SIZE(type);
    const int spare_rows = static_cast<int>((kStoreSlack + row - 1) / std::max<size_t>(row, 1));
    cv::Mat holder(rows + spare_rows, cols, type);
    return holder.rowRange(0, rows);
}

}  // namespace corvanta
