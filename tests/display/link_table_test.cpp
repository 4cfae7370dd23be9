// LinkTable bounds and AddLink's incremental measuring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrane/display/link_table.h"
#include "kestrane/display/ticker_measure.h"
#include "test_metrics.h"

namespace kestrane::display {
namespace {

using testing::UniformMetrics;

// A full table refuses a further entry and says so by returning false. The last x is still 399, so
// the late entry has not replaced an older one.
TEST(LinkTable, HoldsFourHundredEntries) {
    LinkTable table;
    for (uint32_t i = 0; i < LinkTable::Capacity; ++i) EXPECT_TRUE(table.Append(i, "http://a/", false));
    EXPECT_FALSE(table.Append(999, "http://late/", true));
    EXPECT_EQ(table.LinkCount(), 400u);
    EXPECT_EQ(table.Entries().back().x, 399u);
}

TEST(LinkTable, OverlongUrlKeepsItsPlaceWithoutUrl) {
    LinkTable table;
    const std::string url399 = "http://" + std::string(392, 'u');
    table.Append(10, url399, true);
    table.Append(20, url399 + "x", true);
    table.Append(30, "http://next/", false);
    ASSERT_EQ(table.LinkCount(), 3u);
    EXPECT_EQ(table[0].url, url399);
    EXPECT_EQ(table[1].url, "") << "never a cut URL";
    EXPECT_EQ(table[1].x, 20u);
    EXPECT_TRUE(table[1].topicStart);
    EXPECT_EQ(table[2].url, "http://next/");
}

// With null metrics there is nothing to measure with, so AddLink leaves the table alone.
TEST(LinkRecorder, NoWindowRecordsNothing) {
    LinkTable table;
    LinkRecorder recorder(nullptr, table);
    recorder.AddLink("a|b|", "http://x/", true);
    EXPECT_EQ(table.LinkCount(), 0u);
}

// Writes text the way the feed step does: captions, bodies that hold several
// headlines, each headline closed by a temporary "|" while its link is recorded.
class FeedWriter {
public:
    // Keeps references only: the metrics and the recorder must outlive the writer.
    FeedWriter(const TextMetrics& metrics, LinkRecorder& recorder) : metrics_(metrics), recorder_(recorder) {}
    void Segment(const std::string& s) { out_ += s + "|"; }
    void Open(const std::string& start) { out_ += start; }
    void Headline(const std::string& h, bool topicStart) {
        out_ += h + "  \x95  ";
        LinkHere(topicStart);
    }
    void LinkHere(bool topicStart) {
        // The closing "|" goes on a copy, so the body stays open in out_ for the next headline.
        // The expected x comes from measuring that whole copy from its start, the slow way that
        // the recorder's running sums have to match.
        const std::string closed = out_ + "|";
        recorder_.AddLink(closed, "http://h/", topicStart);
        expected_.push_back(uint32_t(MeasureSegments(closed, metrics_).width));
    }
    void Close() { out_ += "|"; }

    std::vector<uint32_t> expected_;

private:
    std::string out_;
    const TextMetrics& metrics_;
    LinkRecorder& recorder_;
};

TEST(LinkRecorder, IncrementalXEqualsFullMeasure) {
    // Digits are one pixel wider in these metrics, so the numbers in the headlines make a sum over
    // the wrong bytes come out different.
    const TextMetrics metrics = UniformMetrics(3, 5);
    LinkTable table;
    LinkRecorder recorder(&metrics, table);
    FeedWriter feed(metrics, recorder);

    feed.Segment("  Sponsor ");
    feed.Open("}");
    feed.Headline("S1", true);
    feed.Headline("S2 longer", false);
    feed.Close();
    for (int topic = 0; topic < 5; ++topic) {
        feed.Segment("{Topic " + std::to_string(topic) + ":  ");
        feed.Open(topic % 2 ? "~" : "");
        for (int h = 0; h < 7; ++h) feed.Headline("Headline " + std::to_string(topic * 10 + h), h == 0);
        feed.Close();
    }
    // A body still empty when a link is recorded, whose code is written afterwards.
    feed.Segment(" ");
    // Measures the body as empty. The "+" that follows becomes the first byte of that same body, a
    // code and not a visible character, so the recorder may not treat the open segment as settled.
    feed.LinkHere(true);
    feed.Open("+");
    feed.Headline("own", false);
    feed.Close();
    // A body past the segment bound.
    feed.Segment(" ");
    feed.Open("@");
    // By now 2 + 35 + 1 + 1 = 39 links are recorded, so the table fills after 361 of these 800 and
    // refuses the rest. The writer goes on collecting expectations, which is why the comparison
    // below runs over the table's count.
    for (int h = 0; h < 800; ++h) feed.Headline("overflowing headline " + std::to_string(h), false);
    feed.Close();

    ASSERT_EQ(table.LinkCount(), LinkTable::Capacity);
    for (size_t i = 0; i < table.LinkCount(); ++i) EXPECT_EQ(table[i].x, feed.expected_[i]) << "link " << i;
    EXPECT_TRUE(table[0].topicStart);
    EXPECT_FALSE(table[1].topicStart);
}

TEST(LinkRecorder, SharedBodyLinksEndAtTheSegmentSoFar) {
    const TextMetrics metrics = UniformMetrics(3, 5);
    LinkTable table;
    LinkRecorder recorder(&metrics, table);
    std::string out = "News:|{";
    std::vector<std::string> headlines = {"One", "Two", "Three"};
    for (const std::string& h : headlines) {
        out += h + "  \x95  ";
        recorder.AddLink(out + "|", "http://" + h, false);
    }
    out += "|  ";
    // "News:" has five visible bytes plus the space after the segment, at 3 pixels each: 18.
    const int32_t caption = (5 + 1) * 3;
    // The body so far: its visible bytes and the space after the segment.
    EXPECT_EQ(table[0].x, uint32_t(caption + (3 + 5 + 1) * 5));
    // Two headlines of three bytes, two separators of five and one space are 17 cells of 5 pixels:
    // 18 + 85 = 103. The "{" that opens the body adds no width.
    EXPECT_EQ(table[1].x, uint32_t(caption + (6 + 10 + 1) * 5));
    EXPECT_EQ(table[2].x, uint32_t(MeasureSegments(out, metrics).width)) << "last = the finished segment";
}

TEST(LinkRecorder, BeginNewTextStartsOver) {
    const TextMetrics metrics = UniformMetrics(3, 5);
    LinkTable table;
    LinkRecorder recorder(&metrics, table);
    recorder.AddLink("aaaa|bbbb|", "http://1", true);
    recorder.BeginNewText();
    EXPECT_EQ(table.LinkCount(), 0u);
    recorder.AddLink("c|", "http://2", true);
    ASSERT_EQ(table.LinkCount(), 1u);
    // One byte and the space after it, in the caption font: 6 pixels, with nothing left over from
    // the earlier text.
    EXPECT_EQ(table[0].x, 2u * 3);
    // A shorter text than the one measured is measured afresh, never from stale sums.
    recorder.AddLink("aaaaaaaaaa|", "http://3", false);
    recorder.AddLink("d|", "http://4", false);
    EXPECT_EQ(table[2].x, 2u * 3);
}

}  // namespace
}  // namespace kestrane::display
