// The items a screen reader gets from a ticker text: the headlines with their links
// and topics, quotes and weather said as sentences, labels and notices, each at the
// columns the renderer draws it, and which of them are on screen.
#include <gtest/gtest.h>

#include "kestrane/display/link_table.h"
#include "kestrane/display/strip_items.h"
#include "kestrane/display/ticker_frame.h"
#include "test_metrics.h"

namespace kestrane::display {
namespace {

using testing::UniformMetrics;

// A frame text made as the feed makes one: links recorded at each headline's end.
struct Feed {
    // The recorder is built from metrics and links, so both must be declared before it: members
    // are initialised in declaration order. A copied Feed would still hold the address of the
    // original's metrics; the chained calls therefore return a reference.
    TextMetrics metrics = UniformMetrics(5, 4);
    std::string text;
    LinkTable links;
    LinkRecorder recorder{&metrics, links};

    Feed& Put(std::string_view s) {
        text += s;
        return *this;
    }
    // The separator goes in before the link is recorded, so the link's column lies behind the
    // bullet. The closing bar is added only to the string handed to the recorder; text itself
    // stays open for another headline until Put("|").
    Feed& Headline(std::string_view headline, std::string_view url, bool topicStart) {
        text += headline;
        text += "  \x95  ";
        recorder.AddLink(text + "|", url, topicStart);
        return *this;
    }
    std::shared_ptr<const TickerFrameText> Frame() {
        return MakeTickerFrameText(text + "  ", links, metrics, 400);
    }
};

// Leaves out begin and end, so a test of the wording does not depend on the metrics.
struct Said {
    StripItemKind kind;
    std::string name, description;
    size_t link;
    bool operator==(const Said&) const = default;
};

std::vector<Said> SaidOf(const std::vector<StripItem>& items) {
    std::vector<Said> said;
    for (const StripItem& i : items) said.push_back({i.kind, i.name, i.description, i.link});
    return said;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Said's namespace. The
// link is not printed: two values that look alike in a failure differ in it.
void PrintTo(const Said& s, std::ostream* os) { *os << int(s.kind) << " '" << s.name << "' '" << s.description << "'"; }

TEST(StripItems, EachHeadlineQuoteAndReportInTextOrder) {
    Feed feed;
    feed.Put("  Sponsor's Picks |}")
        .Headline("  Buy one", "http://s/1", true)
        .Put("| MSFT|+95.50 +0.25|IBM|-120.00 -0.38|INTC|%30.00 0.00|{JFK|{41 F, overcast|{SFO|{no data|")
        .Put("{US News:  |{")
        .Headline("Headline one", "http://n/1", true)
        .Headline("Headline two", "http://n/2", false)
        .Put("|");
    const auto frame = feed.Frame();
    using K = StripItemKind;
    // The sign opening a quote's body is not spoken; the one before the second number gives "up"
    // or "down", so "-120.00 -0.38" becomes "120.00, down 0.38". A headline's description is the
    // caption before it, without the colon the label keeps, and its link is its index in AddLink
    // order.
    EXPECT_EQ(SaidOf(StripItems(*frame, feed.metrics)),
              (std::vector<Said>{{K::TopicLabel, "Sponsor's Picks", "", NoLink},
                                 {K::Headline, "Buy one", "Sponsor's Picks", 0},
                                 {K::Quote, "MSFT 95.50, up 0.25", "", NoLink},
                                 {K::Quote, "IBM 120.00, down 0.38", "", NoLink},
                                 {K::Quote, "INTC 30.00, unchanged", "", NoLink},
                                 {K::Weather, "JFK 41 degrees, overcast", "", NoLink},
                                 {K::Weather, "SFO no data", "", NoLink},
                                 {K::TopicLabel, "US News:", "", NoLink},
                                 {K::Headline, "Headline one", "US News", 1},
                                 {K::Headline, "Headline two", "US News", 2}}));
}

TEST(StripItems, ColumnsFollowTheSegmentsAndTheLinks) {
    Feed feed;
    feed.Put("AB|+1 +2|").Put("{T:|{").Headline("xyz", "http://n/1", true).Put("|");
    const auto frame = feed.Frame();
    const std::vector<StripItem> items = StripItems(*frame, feed.metrics);
    ASSERT_EQ(items.size(), 3u);
    // "AB " in the caption font, then "1 +2 " in the body font: digits one wider.
    EXPECT_EQ(items[0].begin, 0);
    EXPECT_EQ(items[0].end, 15 + 22);
    EXPECT_EQ(items[1].begin, 37);  // "T: "
    EXPECT_EQ(items[1].end, 52);
    EXPECT_EQ(items[2].begin, 52);
    // The headline stops 4 pixels, one non-digit body byte, short of its link's column.
    EXPECT_EQ(items[2].end, int32_t(frame->links[0].x) - 4);
    EXPECT_LT(items[2].end, frame->cycleWidth);
}

TEST(StripItems, NoticesAndBrokenTextsStayBounded) {
    const struct {
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {" Contacting Orvia!  |+ Getting your news selections  |", {"Contacting Orvia! Getting your news selections"}},
        {"", {}},
        {"no bar at all", {}},
        {"|||||", {}},
        {"A|B", {}},  // the tail after the last "|" is no segment
        {"only a caption|", {}},
    };
    const TextMetrics metrics = UniformMetrics(5, 4);
    for (const auto& c : cases) {
        // The two added spaces turn the empty case into blanks without a bar. The notice's caption
        // and body become one name, with the "+" and the extra blanks gone.
        const auto frame = MakeTickerFrameText(c.text + "  ", {}, metrics, 400);
        std::vector<std::string> names;
        for (const StripItem& i : StripItems(*frame, metrics)) names.push_back(i.name);
        EXPECT_EQ(names, c.names) << c.text;
    }
}

TEST(StripItems, LinksOfAnotherTextNeverPointPastTheTable) {
    const TextMetrics metrics = UniformMetrics(5, 4);
    LinkTable links;
    links.Append(3, "http://a/", true);
    // The text is under 100 pixels wide in these metrics, so this link's column lies far outside
    // it.
    links.Append(1'000'000, "http://far/", false);
    const auto frame = MakeTickerFrameText("T|{one  \x95  two|  ", links, metrics, 400);
    for (const StripItem& i : StripItems(*frame, metrics)) {
        EXPECT_TRUE(i.link == NoLink || i.link < links.LinkCount());
        EXPECT_LE(i.begin, i.end);
        EXPECT_LE(i.end, frame->cycleWidth);
    }
}

TEST(SpokenText, QuotesAndWeatherAsSentences) {
    const struct {
        std::string caption, body, said;
        bool weather;
    } cases[] = {
        {"MSFT", "95 1/2 +1/4", "MSFT 95 1/2, up 1/4", false},
        {"IBM", "120 -3/8", "IBM 120, down 3/8", false},
        {"X", "10.00 0.00", "X 10.00, unchanged", false},
        {"BRK B", "not found", "BRK B not found", false},
        {"Q", "42", "Q 42", false},
        {"JFK", "41 F", "JFK 41 degrees", true},
        {"LHR", "-3 C, snow, wind calm", "LHR -3 degrees, snow, wind calm", true},
        {"SFO", "no data", "SFO no data", true},
        {"ORD", "41 K", "ORD 41 K", true},
    };
    // The bodies come here without their opening colour code. In "95 1/2 +1/4" the price itself
    // holds a blank, so the sign, not the first blank, marks the change.
    for (const auto& c : cases) {
        EXPECT_EQ(c.weather ? SpokenWeather(c.caption, c.body) : SpokenQuote(c.caption, c.body), c.said);
    }
}

TEST(ItemShowing, InTheViewOrInARepetitionOfTheCycle) {
    const StripItem item{StripItemKind::Text, "x", "", 100, 150, NoLink};
    const struct {
        int32_t offset, area, cycle;
        bool showing;
    } cases[] = {
        {0, 100, 1000, false},   // ends where the view ends... begins at its end
        {0, 101, 1000, true},
        {149, 10, 1000, true},
        {150, 10, 1000, false},
        {900, 201, 1000, true},  // the next repetition's column 100
        {900, 200, 1000, false},
        {0, 100, 0, false},
    };
    // The item covers columns 100 to 149: a view from 149 still shows its last column, one from
    // 150 does not. Across the wrap, 900 + 201 takes in column 1100, which is 100 again in a cycle
    // of 1000; 900 + 200 stops one short.
    for (const auto& c : cases) {
        EXPECT_EQ(ItemShowing(item, c.offset, c.area, c.cycle), c.showing) << c.offset << " " << c.area;
    }
    // The offset lies 3 pixels before the item's begin, taken round the cycle: 100 - 3 = 97, and 1
    // - 3 = -2, which wraps to 998.
    EXPECT_EQ(OffsetShowing(item, 1000), 97);
    EXPECT_EQ(OffsetShowing({StripItemKind::Text, "", "", 1, 5, NoLink}, 1000), 998);
}

}  // namespace
}  // namespace kestrane::display
