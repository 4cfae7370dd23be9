// Headlines prepared once per snapshot: the stories' bytes in content answers,
// story by story and for whole answers over many headlines.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kestrane/service/answers/answer_builder.h"
#include "kestrane/service/answers/content_query.h"

namespace kestrane::service {
namespace {

// Checks the exact bytes BuildAnswer gives for headlines that PrepareHeadlines made from a
// snapshot's stories. Tests fill storiesByTopic, call PrepareHeadlines, and then build an answer
// from a query; after changing the stories they prepare again before building. One test states the
// bytes in place, another compares long answers with a fixture file. Parse records a failure for a
// bad query and returns an empty selection, so the test goes on to its comparison.
ContentSelection Parse(std::string_view query) {
    auto parsed = ParseContentSelection(ParseQueryString(query));
    EXPECT_TRUE(std::holds_alternative<ContentSelection>(parsed)) << query;
    return std::holds_alternative<ContentSelection>(parsed) ? std::get<ContentSelection>(parsed) : ContentSelection{};
}

TEST(PreparedHeadlines, WriteEachStoryAsTheTickerReadsIt) {
    struct Case {
        std::string title;
        std::string link;
        std::string item;  // empty: the story is left out
    };
    // The cut falls between words: "Council ", 70 letters and " votes on" make 87 characters, and
    // "..." brings them to 90. The 150 letter word after that is dropped whole.
    const std::string long_title = "Council " + std::string(70, 'x') + " votes on " + std::string(150, 'y') + " plan";
    // Literals are split after some escapes because a hex escape swallows every hex digit that
    // follows: "\x052" would be one escape, not a control byte and a "2". "&amp;lt;" is decoded
    // once to "&lt;" and escaped again on output, so it comes out as it went in. The overlong link
    // holds 260 bytes that grow to 780 characters when percent-encoded.
    const Case cases[] = {
        {"Plain headline", "https://a.example/1", "\x05" "2\x0BPlain headline\x0Dhttps://a.example/1\x0A"},
        {"Caf\xC3\xA9 \xE2\x80\x9C" "deal\xE2\x80\x9D \xE2\x80\x94 Z\xC3\xBCrich", "http://a.example/2",
         "\x05" "2\x0B" "Cafe \"deal\" - Zurich\x0Dhttp://a.example/2\x0A"},
        {"Left | right & more", "https://a.example/3", "\x05" "2\x0BLeft / right &amp; more\x0Dhttps://a.example/3\x0A"},
        {"Tab\there\x01\x7F  bell\r\n", "https://a.example/4", "\x05" "2\x0BTab here bell\x0Dhttps://a.example/4\x0A"},
        {"&amp;lt;Tag&amp;gt; &eacute;t&eacute; &#8230;", "https://a.example/5",
         "\x05" "2\x0B&amp;lt;Tag&amp;gt; ete ...\x0Dhttps://a.example/5\x0A"},
        {long_title, "https://a.example/6",
         "\x05" "2\x0B" "Council " + std::string(70, 'x') + " votes on...\x0Dhttps://a.example/6\x0A"},
        {"Spaced link", "https://a.example/caf\xC3\xA9 x",
         "\x05" "2\x0BSpaced link\x0Dhttps://a.example/caf%C3%A9%20x\x0A"},
        {"Not a web link", "ftp://a.example/7", ""},
        {"Script link", "javascript:alert(1)", ""},
        {"Encoded link too long", "https://a.example/" + std::string(130 * 2, '\xC3'), ""},
        {"\x01\x02", "https://a.example/8", ""},
        {"   ", "https://a.example/9", ""},
    };
    for (const Case& c : cases) {
        ContentSnapshot snapshot;
        snapshot.storiesByTopic["rb"] = {{c.title, c.link}};
        PrepareHeadlines(snapshot);
        // The topic's caption is expected in every case; when the story is left out, the answer
        // ends right after it.
        std::string caption = "\x0E" "rb\x04" "10\x05" "1\x0B" "Business:";
        EXPECT_EQ(BuildAnswer(Parse("news=5,rb"), snapshot), caption + c.item) << c.title;
    }
}

// Every topic with stories of every kind above, more than any answer can carry.
ContentSnapshot ManyHeadlines() {
    ContentSnapshot snapshot;
    // The quote and the weather report serve the query that asks for stocks and weather beside the
    // news.
    snapshot.quotes["IBM"] = {"IBM", 120, -0.375, {}};
    snapshot.weather["KJFK"] = {"KJFK", 10, Wind{270, 10, 0}, "Clear", {}};
    for (std::string_view topic : NewsTopics) {
        auto& stories = snapshot.storiesByTopic[std::string(topic)];
        // The fixture was made for exactly these stories, so a change to the titles, links or
        // counts here needs a new fixture as well.
        for (int i = 0; i < 50; ++i) {
            std::string n = std::to_string(i) + " " + std::string(topic);
            // Titles grow by 8 letters per story, up to 392 at i = 49, so short ones and ones that
            // must be cut both occur.
            std::string words = n + " " + std::string(8 * i, 'n');
            const std::string titles[] = {
                "Story " + words,
                "Z\xC3\xBCrich \xE2\x80\x93 caf\xC3\xA9s &amp; \xC5\x93uvres " + words,
                "Left | right & " + words + "\x01\t\x7F end",
                "Long " + n + " " + std::string(40, 'w') + " " + std::string(60, 'v') + " " + std::string(80, 'u'),
                "&#x201C;Quoted&#x201D; &hellip; " + words,
            };
            // Seven of the 50 stories, i = 3, 10, 17 and so on to 45, get a link that is left out.
            // Titles repeat every 5 stories and these links every 7, so each title form meets a
            // refused link. The space and the \xC3\xA9 make the other links need encoding.
            std::string link = i % 7 == 3 ? "ftp://news.example/" + n : "https://news.example/" + n + "/\xC3\xA9";
            stories.push_back({titles[i % 5], link});
        }
    }
    PrepareHeadlines(snapshot);
    return snapshot;
}

std::vector<std::string> ExpectedAnswers() {
    std::ifstream in(SERVICE_FIXTURES "/many-headlines-answers.bin", std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> answers;
    // Each zero byte ends an answer, so bytes after the last one are not returned. A file that
    // cannot be opened gives no answers, which the size check in the test reports.
    for (std::size_t at = 0, end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1)
        answers.push_back(bytes.substr(at, end - at));
    return answers;
}

// The fixture holds one answer per query below, each ended by a zero byte.
TEST(PreparedHeadlines, GiveTheSameAnswersOverManyHeadlines) {
    // Answers are matched by position, so these queries must stay in the order of the fixture.
    const char* queries[] = {
        "news=1,rt,rw,rb,rp,rc,rs,re",
        "stocks=IBM&weather=f,JFK&news=10,rt,rb,rc,",
        "news=20,rt,rw,rb,rp,rc,rs,re",
        "news=20,rs",
        "news=5,re,rt",
        "news=0,rt",
    };
    ContentSnapshot snapshot = ManyHeadlines();
    std::vector<std::string> expected = ExpectedAnswers();
    ASSERT_EQ(expected.size(), std::size(queries));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(BuildAnswer(Parse(queries[i]), snapshot), expected[i]) << queries[i];
}

TEST(PreparedHeadlines, FollowTheirStoriesWhenPreparedAgain) {
    ContentSnapshot snapshot;
    snapshot.storiesByTopic["rt"] = {{"First", "https://a.example/1"}};
    PrepareHeadlines(snapshot);
    // One topic goes and another comes between the two calls, so the second call must replace the
    // prepared headlines and not just add to them.
    snapshot.storiesByTopic.erase("rt");
    snapshot.storiesByTopic["rw"] = {{"Third", "https://a.example/3"}};
    PrepareHeadlines(snapshot);
    EXPECT_EQ(snapshot.headlinesByTopic.count("rt"), 0u) << "a topic gone is gone";
    std::string answer = BuildAnswer(Parse("news=5,rt,rw"), snapshot);
    EXPECT_EQ(answer.find("First"), std::string::npos);
    EXPECT_NE(answer.find("Third"), std::string::npos);
}

}  // namespace
}  // namespace kestrane::service
