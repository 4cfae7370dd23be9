// Round trip: the service's answers read by the ticker's own parser give the
// ticker text and links the ticker is meant to show.
#include <gtest/gtest.h>

#include "kestrane/display/link_table.h"
#include "kestrane/feed/feed_answer_parser.h"
#include "kestrane/feed/feed_buffer.h"
#include "kestrane/service/answer_builder.h"
#include "kestrane/service/content_cache.h"
#include "kestrane/service/service_config.h"

namespace kestrane::service {
namespace {

using namespace std::chrono_literals;

ContentSnapshot Snapshot() {
    ContentSnapshot snapshot;
    snapshot.quotes["MSFT"] = {"MSFT", 95.5, 0.25};
    snapshot.quotes["IBM"] = {"IBM", 120, -0.375};
    snapshot.quotes["XAM"] = {"XAM", 812.66, 0};
    snapshot.weather["KJFK"] = {"KJFK", 10, Wind{270, 10, 0}, "Clear"};
    snapshot.stories_by_topic["rt"] = {{"Headline one", "https://a.example/1"},
                                       {"Headline &amp; two | more", "http://a.example/2"}};
    snapshot.stories_by_topic["rc"] = {{"Chip &quot;news&quot;", "https://a.example/c"}};
    return snapshot;
}

ContentSelection Selection() {
    ContentSelection selection;
    selection.symbols = {"MSFT", "IBM", "XAM"};
    selection.weather = true;
    selection.airports = {"JFK"};
    selection.stories = 5;
    selection.topics = {"rt", "rc"};
    return selection;
}

struct Parsed {
    std::string text;
    std::vector<display::LinkEntry> links;
};

Parsed ParseAsTheTickerDoes(const std::string& answer, bool use_my_orvia) {
    display::TextMetrics metrics;
    metrics.caption.advance.fill(6);
    metrics.body.advance.fill(5);
    display::LinkTable table;
    display::LinkRecorder recorder(&metrics, table);
    feed::FeedBuffer out;
    feed::ParseFeedAnswer(answer, out, recorder, {use_my_orvia, false});
    return {std::string(out.Text()), table.Entries()};
}

TEST(ServiceRoundTrip, TheTickerReadsTheAnswerIntoItsText) {
    Parsed parsed = ParseAsTheTickerDoes(BuildAnswer(Selection(), Snapshot()), false);
    EXPECT_EQ(parsed.text,
              "MSFT|+95.50 +0.25|IBM|-120.00 -0.38|XAM|%812.66 0.00"
              "|{JFK:  |{50 F, Clear, wind W 12 mph"
              "|{US News:  |{Headline one  \x95  Headline & two / more  \x95  "
              "|?Technology:  |?Chip \"news\"  \x95  ");
    ASSERT_EQ(parsed.links.size(), 3u);
    EXPECT_EQ(parsed.links[0].url, "https://a.example/1");
    EXPECT_TRUE(parsed.links[0].topicStart);
    EXPECT_EQ(parsed.links[1].url, "http://a.example/2");
    EXPECT_FALSE(parsed.links[1].topicStart);
    EXPECT_EQ(parsed.links[2].url, "https://a.example/c");
    EXPECT_TRUE(parsed.links[2].topicStart);
    EXPECT_LT(parsed.links[0].x, parsed.links[1].x);
}

TEST(ServiceRoundTrip, PersonalPageColoursComeOutPerTopic) {
    Parsed parsed = ParseAsTheTickerDoes(BuildAnswer(Selection(), Snapshot()), true);
    EXPECT_EQ(parsed.text,
              "MSFT|+95.50 +0.25|IBM|-120.00 -0.38|XAM|%812.66 0.00"
              "|{JFK:  |{50 F, Clear, wind W 12 mph"
              "|{US News:  |{Headline one  \x95  | |{Headline & two / more  \x95  "
              "|?Technology:  |?Chip \"news\"  \x95  ");
    EXPECT_EQ(parsed.links.size(), 3u);
}

TEST(ServiceRoundTrip, EveryTopicOfTheSampleKeepsItsColour) {
    auto loaded = LoadServiceConfig(std::filesystem::path(SERVICE_SAMPLE_DIR) / "service.conf");
    ServiceConfig config = std::get<ServiceConfig>(loaded);
    ContentCache cache(config.sources, 5s);
    cache.Refresh();
    ContentSelection selection = FirstRunSelection();
    selection.topics.assign(std::begin(NewsTopics), std::end(NewsTopics));
    const std::pair<std::string_view, char> codes[] = {
        {"US News:", '{'},  {"World News:", '}'}, {"Business:", '~'},     {"Politics:", '!'},
        {"Technology:", '?'}, {"Sports:", '@'},   {"Entertainment:", '^'},
    };
    for (bool use_my_orvia : {false, true}) {
        Parsed parsed = ParseAsTheTickerDoes(BuildAnswer(selection, *cache.Snapshot()), use_my_orvia);
        for (const auto& [caption, code] : codes) {
            std::string segment = "|" + std::string(1, code) + std::string(caption) + "  |" + code;
            EXPECT_NE(parsed.text.find(segment), std::string::npos) << caption << " personal " << use_my_orvia;
        }
        EXPECT_EQ(parsed.links.size(), 70u) << "ten stories of seven topics";
        EXPECT_LT(parsed.text.size(), feed::FeedBuffer::Limit);
    }
}

}  // namespace
}  // namespace kestrane::service
