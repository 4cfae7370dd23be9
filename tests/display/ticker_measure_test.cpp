// Cycle width and the repetition rule of MeasureTickerText.
#include <gtest/gtest.h>

#include <string>

#include "kestrane/display/ticker_measure.h"
#include "test_metrics.h"

namespace kestrane::display {
namespace {

using testing::UniformMetrics;

size_t Occurrences(const std::string& text, const std::string& unit) {
    size_t n = 0;
    for (size_t at = text.find(unit); at != std::string::npos; at = text.find(unit, at + unit.size())) ++n;
    return n;
}

TEST(MeasureTickerText, CycleWidthIsSegmentsPlusEight) {
    const TextMetrics m = UniformMetrics(5, 7);
    // "ab " in the caption font, "c " in the body font; the tail is not measured.
    EXPECT_EQ(MeasureTickerText("ab|c|tail", m, 1024).cycleWidth, 3 * 5 + 2 * 7 + 8);
    EXPECT_EQ(MeasureTickerText("no bar", m, 1024).cycleWidth, 8);
    MeasuredText empty = MeasureTickerText("", m, 1024);
    EXPECT_EQ(empty.cycleWidth, 8);
    EXPECT_EQ(empty.text, "") << "nothing is appended to an empty text";
}

TEST(MeasureTickerText, ShortTextRepeatsWholeUntilScreenIsFull) {
    // 10 bytes of 6 pixels: the k-th copy is appended while the text before it is
    // 60 * k wide and the one before was under 1024, so 18 copies.
    const TextMetrics m = UniformMetrics(6, 6);
    const std::string text = "ABCD|EFG| ";
    ASSERT_EQ(text.size(), 10u);
    MeasuredText measured = MeasureTickerText(text, m, 1024);
    EXPECT_EQ(measured.text.size(), 19 * text.size());
    EXPECT_EQ(Occurrences(measured.text, text), 19u);
}

TEST(MeasureTickerText, LongTextRepeatsItsStartClosedByBar) {
    const std::string text205 = std::string(100, 'a') + "|" + std::string(101, 'b') + "|  ";
    ASSERT_EQ(text205.size(), 205u);
    // Already wider than the screen: appended once only.
    MeasuredText wide = MeasureTickerText(text205, UniformMetrics(6, 6), 1024);
    EXPECT_EQ(wide.text, text205 + text205 + "|");

    // Narrow: 205 + 206 (k - 1) pixels before the k-th append; 5 appends.
    MeasuredText narrow = MeasureTickerText(text205, UniformMetrics(1, 1), 1024);
    EXPECT_EQ(narrow.text.size(), 205u + 5 * 206u);

    const std::string text400 = std::string(399, 'c') + "|";
    MeasuredText cut = MeasureTickerText(text400, UniformMetrics(6, 6), 1024);
    EXPECT_EQ(cut.text, text400 + text400.substr(0, 300) + "|") << "only the first 300 bytes repeat";
}

TEST(MeasureTickerText, RawWidthUsesTheFontOfTheNextSegment) {
    // One segment: the next would be a body (10 px a byte), so "ab|" measures 30 and
    // copies go on while the text before the append is under 100: 30, 60, 90, 120.
    MeasuredText measured = MeasureTickerText("ab|", UniformMetrics(1, 10), 100);
    EXPECT_EQ(measured.text.size(), 3u * 5);
    // Two segments: the caption font (1 px) takes over, so many more copies.
    EXPECT_GT(MeasureTickerText("a|b|", UniformMetrics(1, 10), 100).text.size(), 4u * 20);
}

TEST(MeasureTickerText, ZeroWidthTextGetsOneCopy) {
    MeasuredText measured = MeasureTickerText("ab|", UniformMetrics(0, 0), 1024);
    EXPECT_EQ(measured.text, "ab|ab|");
}

TEST(MeasureTickerText, NeverPassesTheTickerTextField) {
    // One pixel a byte, on screens too wide to be filled within the field.
    const std::string text = std::string(9999, 'x') + "|";
    MeasuredText whole = MeasureTickerText(text, UniformMetrics(1, 1), 1 << 30);
    EXPECT_EQ(whole.text.size(), 4 * text.size()) << "whole copies while the next one fits";
    MeasuredText prefix = MeasureTickerText(text, UniformMetrics(1, 1), 49999);
    EXPECT_EQ(prefix.text.size(), text.size() + 129 * 301u) << "301-byte copies while the next one fits";

    const std::string huge(60000, 'y');
    MeasuredText cut = MeasureTickerText(huge, UniformMetrics(1, 1), 1024);
    EXPECT_EQ(cut.text, std::string(MaxTickerText, 'y')) << "cut to the field, no room for a copy";
}

}  // namespace
}  // namespace kestrane::display
