// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/video/film_parts.h"

#include <gtest/gtest.h>

#include "engine/video/time_range.h"

// The pure halves of a film cut into parts: how a time is read, what a part records of itself,
// and the check that a set of parts is one whole film made one way.
namespace corvanta {
namespace {

// Tests how a film's time ranges are read from text, how a part's record goes into a comment tag
// and comes back, and how a set of parts is judged to be one whole film. The times read in the
// first tests become the start and end of a TimeRange, which each PartRecord carries beside its
// source and settings. The join check then works on those records alone, so these tests open no
// video. A range without an end runs to the end of the film throughout.
TEST(TimeRangeTest, ReadsSecondsAndClockTimesAndRefusesTheRest) {
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"0", 0.0},
        {"75.5", 75.5},
        {"1:15.5", 75.5},
        {"00:01:15.500", 75.5},
        {"2:00:00", 7200.0},
        {" 12 ", 12.0},
        {"-1", std::nullopt},
        {"+3", std::nullopt},
        {"1:60", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"1::3", std::nullopt},
        {"1.5:00", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"inf", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> got = parse_time_point(QString::fromLatin1(c.text));
        // Stops at the first mismatch, because the value check below dereferences both optionals
        // and needs them to be filled or empty together.
        ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.seconds) << c.text;
        }
    }
    EXPECT_EQ(time_point_text(75.5), QStringLiteral("00:01:15.500"));
    // 7322.25 s is 2 × 3600 + 2 × 60 + 2.25, so each field is carried over and padded.
    EXPECT_EQ(time_point_text(7322.25), QStringLiteral("02:02:02.250"));
}

TEST(TimeRangeTest, AnEndAfterTheStartOrTheWordEnd) {
    const ParsedRange open = parse_time_range(QStringLiteral("10"), QStringLiteral("END"));
    ASSERT_TRUE(open.range);
    EXPECT_FALSE(open.range->end);
    const ParsedRange closed = parse_time_range(QStringLiteral("0:10"), QStringLiteral("20.5"));
    ASSERT_TRUE(closed.range);
    EXPECT_DOUBLE_EQ(*closed.range->end, 20.5);
    // Reversed, zero-length and unreadable ranges on either side give no range, and an error text
    // to show for it.
    for (const auto& [start, end] :
         {std::pair{"20", "10"}, {"10", "10"}, {"x", "10"}, {"1", "y"}}) {
        const ParsedRange bad =
            parse_time_range(QString::fromLatin1(start), QString::fromLatin1(end));
        EXPECT_FALSE(bad.range) << start << " " << end;
        EXPECT_FALSE(bad.error.isEmpty());
    }
}

TEST(PartRecordTest, SurvivesItsTagAndRefusesOtherComments) {
    // 1/3 has no finite decimal form: a tag that kept only milliseconds would bring back 0.333 and
    // fail the exact comparison below. The name adds a space and non-ASCII letters.
    const PartRecord record{QStringLiteral("影片 one.mkv"), 123456789, QStringLiteral("factor=2"),
                            TimeRange{1.0 / 3.0, 2.5}};
    const std::optional<PartRecord> back = parse_part_record(part_record_text(record));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->source_name, record.source_name);
    EXPECT_EQ(back->source_size, record.source_size);
    EXPECT_EQ(back->settings, record.settings);
    EXPECT_EQ(back->range.start, record.range.start);  // exactly: the join compares them
    EXPECT_EQ(back->range.end, record.range.end);
    // A missing end must come back as missing, not as some number, or the last part could no
    // longer be told from the others.
    const PartRecord last{record.source_name, 1, record.settings, TimeRange{2.5, std::nullopt}};
    ASSERT_TRUE(parse_part_record(part_record_text(last)));
    EXPECT_FALSE(parse_part_record(part_record_text(last))->range.end);
    EXPECT_FALSE(parse_part_record(QStringLiteral("a comment of the user's")));
    EXPECT_FALSE(parse_part_record(QStringLiteral("corvanta-part {broken")));
}

// The defaults and the fixed size 100 match the film that the test below passes to order_parts, so
// a case differs only in what it spells out.
FoundPart part(const char* name, double start, std::optional<double> end,
               const char* settings = "s", const char* source = "film.mkv") {
    return {QString::fromLatin1(name),
            {QString::fromLatin1(source), 100, QString::fromLatin1(settings), {start, end}}};
}

TEST(OrderPartsTest, OneWholeFilmInOrderOrTheReasonWhyNot) {
    const std::optional<double> end;
    const struct {
        const char* what;
        std::vector<FoundPart> parts;
        const char* reason;  // the start of the reason; empty: joins
    } cases[] = {
        {"in any order", {part("c", 20, end), part("a", 0, 10), part("b", 10, 20)}, ""},
        {"one part", {part("a", 0, end)}, ""},
        // Ends are compared as source frames at 25 FPS: 10.01 s is frame 250 as 10 s is.
        {"ends on one frame", {part("a", 0, 10.01), part("b", 10, end)}, ""},
        {"a gap", {part("a", 0, 10), part("c", 20, end)}, "缺少 00:00:10.000 到 00:00:20.000"},
        {"no start", {part("b", 10, end)}, "缺少 00:00:00.000 到 00:00:10.000"},
        {"no end", {part("a", 0, 10), part("b", 10, 20)}, "缺少 00:00:20.000 到结尾"},
        {"an overlap", {part("a", 0, 12), part("b", 10, end)}, "部分重叠: a"},
        {"one twice", {part("a", 0, 10), part("a2", 0, 10), part("b", 10, end)}, "部分重叠"},
        {"after the end", {part("a", 0, end), part("b", 10, end)}, "部分重叠"},
        {"other settings", {part("a", 0, 10), part("b", 10, end, "t")}, "部分 b 的设置与 a 不同"},
        {"another film",
         {part("a", 0, 10), part("b", 10, end, "s", "other.mkv")},
         "部分 b 是从另一个视频"},
        {"nothing", {}, "没有要合并的部分"},
    };
    for (const auto& c : cases) {
        // order_parts sorts the vector it is given, and the table is const, so each case works on
        // a copy.
        std::vector<FoundPart> parts = c.parts;
        const QString reason = order_parts(parts, QStringLiteral("film.mkv"), 100, 25.0);
        // The first character of an empty reason is the terminating zero, which marks a case that
        // must join.
        if (*c.reason) {
            EXPECT_TRUE(reason.startsWith(QString::fromUtf8(c.reason)))
                << c.what << ": " << qPrintable(reason);
            continue;
        }
        EXPECT_TRUE(reason.isEmpty()) << c.what << ": " << qPrintable(reason);
        // Strictly rising starts prove the sort: c, a, b comes back as 0, 10, 20. With a single
        // part there is no pair to compare.
        for (size_t i = 1; i < parts.size(); ++i)
            EXPECT_LT(parts[i - 1].record.range.start, parts[i].record.range.start) << c.what;
    }
}

}  // namespace
}  // namespace corvanta
