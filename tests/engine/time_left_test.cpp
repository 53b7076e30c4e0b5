// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/time_left.h"

#include <gtest/gtest.h>

using corvanta::TimeLeft;

TEST(TimeLeft, SilentDuringWarmUpAndBeforeEnoughWork) {
    // Half is done, so elapsed time alone silences this one; the 60000 ms cases below fail on
    // their share instead.
    EXPECT_TRUE(TimeLeft::suffix_at(0.5, 2999).isEmpty());
    EXPECT_TRUE(TimeLeft::suffix_at(0.0, 60000).isEmpty());
    EXPECT_TRUE(TimeLeft::suffix_at(-1.0, 60000).isEmpty());
    // A sliver done early would promise hours ("0% 剩余 183:21").
    EXPECT_TRUE(TimeLeft::suffix_at(0.0003, 3300).isEmpty());
    // Just under the 0.02 that does get a text in the next test.
    EXPECT_TRUE(TimeLeft::suffix_at(0.019, 60000).isEmpty());
}

TEST(TimeLeft, ExtrapolatesFromTheShareDone) {
    struct Case {
        double done;
        qint64 elapsed_ms;
        const char* expected;
    };
    // The time left is elapsed × (1 − done) / done: 30 s at 0.25 leaves 90 s, or 01:30. A share
    // above 1 would go negative, and shows 00:00.
    const Case cases[] = {
        {0.5, 10000, " 剩余 00:10"},  {0.25, 30000, " 剩余 01:30"}, {1.0, 5000, " 剩余 00:00"},
        {0.02, 40000, " 剩余 32:40"}, {2.0, 5000, " 剩余 00:00"},  // reported counts can run past
                                                                   // the total
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeLeft::suffix_at(c.done, c.elapsed_ms), QString::fromUtf8(c.expected))
            << c.done << " after " << c.elapsed_ms << " ms";
    }
}
