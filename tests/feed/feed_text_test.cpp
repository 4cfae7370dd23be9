// BuildFeedText against a content service started on loopback by the test.
#include "kestrane/feed/feed_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

#include "answer_bytes.h"
#include "kestrane/display/ticker_text.h"
#include "kestrane/settings/settings_context.h"
#include "loopback_server.h"
#include "support/temp_dir.h"

namespace kestrane::feed {
namespace {

using namespace testing;
using kestrane::testing::TempDir;
using namespace std::chrono_literals;
using namespace std::string_literals;

// Answers queued per path; the last one repeats. Counts the requests per path.
class FakeServiceState {
public:
    // Replaces whatever is still queued for the path, so a test can override the answer set by the
    // fixture's constructor. The request count is left as it is.
    void Queue(const std::string& path, std::deque<std::string> answers) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answers);
    }
    // Counts the request and keeps its target even when nothing is queued, which gives an empty
    // body. With "Please restart", the worked answer and "Please restart" queued, requests one to
    // three get them in that order, and a fourth gets the third answer again, because a queue of
    // one is not popped.
    std::string Answer(const std::string& path, const std::string& target) {
        std::lock_guard lock(mutex_);
        ++requests_[path];
        targets_[path] = target;
        auto& queue = answers_[path];
        if (queue.empty()) return "";
        std::string answer = queue.front();
        if (queue.size() > 1) queue.pop_front();
        return answer;
    }
    // The map's operator[] creates a zero for a path that was not asked for, so a test can check
    // for 0 requests directly.
    int Requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        return requests_[path];
    }
    // Holds the target of the latest request, path and query as they arrived, before any decoding.
    std::string Target(const std::string& path) {
        std::lock_guard lock(mutex_);
        return targets_[path];
    }
    // The handler calls this for each request, also when the header is absent, so an old value
    // cannot linger from an earlier request.
    void SetCharset(const std::string& path, std::string charset) {
        std::lock_guard lock(mutex_);
        charsets_[path] = std::move(charset);
    }
    std::string Charset(const std::string& path) {
        std::lock_guard lock(mutex_);
        return charsets_[path];
    }

private:
    // Guards the four maps: the server's handlers fill them on its own threads while the test body
    // queues answers and reads counts.
    std::mutex mutex_;
    std::map<std::string, std::deque<std::string>> answers_;
    std::map<std::string, int> requests_;
    std::map<std::string, std::string> targets_;
    std::map<std::string, std::string> charsets_;  // the Accept-Charset header of the last request
};

// Joins a loopback service, a settings database and a program directory of its own for each test.
// State, output and links are members, so a second Build() in one test continues from what the
// first one left.
class BuildFeedTextTest : public ::testing::Test {
protected:
    // Every test begins with a service that answers well: the worked answer for content, "OK" for
    // a login. Tests change just the part they are about.
    BuildFeedTextTest() {
        SetText(settings::names::DataServer, server.Url("/ktr/update"));
        SetText(settings::names::LoginServer, server.Url("/bin/ktrlogin?login="));
        SetText(settings::names::Airports, "JFK");
        service.Queue("/ktr/update", {WorkedAnswer()});
        service.Queue("/bin/ktrlogin", {"OK"});
        // A first cycle would log in without loginChanged being set, which would upset the login
        // counts below; tests that need a first cycle set it again.
        state.firstCycle = false;
    }

    void SetText(std::string_view name, std::string_view text) {
        settingsContext.hive->SetValue(settings::TickerKeyPath, name, platform::HiveValue::Sz(text, 100));
    }

    // Makes a fresh context for each call but passes the same state, request, out and links. The
    // showContacting callback merely counts its calls, so tests can tell whether the notice was
    // asked for.
    FeedOutcome Build() {
        FeedContext context{.http = *http,
                            .builtInLoginUrl = server.Url("/bin/ktrlogin?login="),
                            .builtInDataUrl = server.Url("/ktr/update"),
                            .store = settingsContext.store,
                            .files = platform::ProgramFiles::Beside(dir.Path()),
                            .metrics = &metrics,
                            .showContacting = [this] { ++contactingShown; }};
        return BuildFeedText(context, state, request, out, links);
    }

    // Declared before the server, whose handlers use it: members are destroyed in reverse order,
    // so the server goes first and no handler can meet a destroyed service.
    FakeServiceState service;
    LoopbackServer server{[this](httplib::Server& s) {
        for (const std::string path : {"/ktr/update", "/bin/ktrlogin", "/sponsor"}) {
            // The path is captured by value because the loop variable is gone by the time a
            // request arrives.
            s.Get(path, [this, path](const httplib::Request& req, httplib::Response& res) {
                service.SetCharset(path, req.get_header_value("Accept-Charset"));
                res.set_content(service.Answer(path, req.target), "text/plain");
            });
        }
    }};
    // Declared before the settings, whose database lies in this directory, so that the database is
    // closed before the directory object is destroyed.
    TempDir dir;
    settings::SettingsContext settingsContext = settings::OpenSettings(dir.Path() / "registry.sqlite");
    std::unique_ptr<platform::HttpSession> http = platform::OpenHttpSession({});
    display::TextMetrics metrics = CountingMetrics();
    FeedState state;
    FeedRequestSettings request;
    FeedBuffer out;
    display::LinkTable links;
    int contactingShown = 0;
};

TEST_F(BuildFeedTextTest, ParsesTheAnswerAndKeepsItsBytesInNewsDat) {
    // The length is given because a string built from a plain literal would stop at its first zero
    // byte. The bytes from the zero on do not appear in the text, yet News.Dat must hold them all.
    const std::string answer = WorkedAnswer() + std::string("\0\x95\xE9 after the zero", 17);
    service.Queue("/ktr/update", {answer});
    EXPECT_EQ(Build(), FeedOutcome::Parsed);
    EXPECT_EQ(out.Text(), WorkedText);
    EXPECT_EQ(links.LinkCount(), 2u);
    EXPECT_EQ(dir.Read("News.Dat"), answer);
    EXPECT_EQ(service.Requests("/bin/ktrlogin"), 0);  // no login while the personal page is off
    EXPECT_EQ(service.Target("/ktr/update"), "/ktr/update?news=10,");
}

// The '+' between symbols becomes a comma, the space inside "BRK B" becomes %20 and the tab
// becomes %09, while '^' goes out unescaped. Without the escapes a space would end the target in
// the middle of the request line.
TEST_F(BuildFeedTextTest, ASymbolWithASpaceAndAControlInTheAirportsStillReachTheService) {
    request.stockQuotes = true;
    request.stockSymbols = "BRK B+^DJI";
    request.weather = true;
    SetText(settings::names::Airports, "JFK,\tSFO");
    EXPECT_EQ(Build(), FeedOutcome::Parsed);
    EXPECT_EQ(service.Target("/ktr/update"), "/ktr/update?stocks=BRK%20B,^DJI&weather=f,JFK,%09SFO&news=10,");
}

// The user name keeps its '+' while the '@' of the password becomes %40. "NOT OK" counts as a
// success because it contains "OK"; the rest of the answer does not matter.
TEST_F(BuildFeedTextTest, LogsInWithTheEncodedUserAndAcceptsAnyOk) {
    request.useMyOrvia = true;
    request.userId = "john+doe";
    request.password = "p@ss";
    state.loginChanged = true;
    service.Queue("/bin/ktrlogin", {"NOT OK"});
    EXPECT_EQ(Build(), FeedOutcome::Parsed);
    EXPECT_EQ(service.Target("/bin/ktrlogin"), "/bin/ktrlogin?login=john+doe&passwd=p%40ss");
    EXPECT_EQ(service.Target("/ktr/update"), "/ktr/update");  // the personal page chooses
    EXPECT_FALSE(state.loginChanged);

    EXPECT_EQ(Build(), FeedOutcome::Parsed);
    EXPECT_EQ(service.Requests("/bin/ktrlogin"), 1);  // logged in: no second login
}

// The match is case-sensitive: "ok" is refused, and so is the second answer. After two refusals no
// content is requested, and loginChanged stays set so that the login is still due in a later
// cycle.
TEST_F(BuildFeedTextTest, TwoRefusedLoginsPutTheNoticeOverTheOutput) {
    request.useMyOrvia = true;
    state.loginChanged = true;
    // A link left by an earlier text, there to show that this outcome does not clear the table.
    links.Append(7, "http://old", true);
    service.Queue("/bin/ktrlogin", {"ok", "refused"});
    EXPECT_EQ(Build(), FeedOutcome::BadLogin);
    EXPECT_EQ(out.Text(), display::notices::BadLogin);
    EXPECT_EQ(service.Requests("/bin/ktrlogin"), 2);
    EXPECT_EQ(service.Requests("/ktr/update"), 0);
    EXPECT_TRUE(state.loginChanged);
    EXPECT_EQ(links.LinkCount(), 1u);  // the previous text's links stay
}

// Unlike a refusal, a login server that cannot be reached does not end the build. The content is
// still fetched, and loginChanged stays set because no login took place.
TEST_F(BuildFeedTextTest, AnUnreachableLoginLetsTheContentRequestGoOn) {
    request.useMyOrvia = true;
    state.loginChanged = true;
    SetText(settings::names::LoginServer, UnreachableUrl("/bin/ktrlogin?login="));
    EXPECT_EQ(Build(), FeedOutcome::Parsed);
    EXPECT_TRUE(state.loginChanged);
}

TEST_F(BuildFeedTextTest, PleaseRestartRepeatsTheLoginAndRequestOncePerRun) {
    request.useMyOrvia = true;
    // The first two answers serve the first Build(), which asks again after the restart answer;
    // the third is for the second Build().
    service.Queue("/ktr/update", {"Please restart", WorkedAnswer(), "Please restart"});
    EXPECT_EQ(Build(), FeedOutcome::Parsed);
    // The personal page's rules: a code once set is kept, items of one field stand alone.
    EXPECT_EQ(out.Text(),
              "MSFT|+95 1/2 +1/4|IBM|-120 -3/8|%US News:  |%Headline one  \x95  | |%Headline two  \x95  |");
    EXPECT_EQ(service.Requests("/bin/ktrlogin"), 1);  // loginChanged was set by the restart answer
    EXPECT_EQ(service.Requests("/ktr/update"), 2);
    // This flag lives in the state, not in the call, which is what limits the retry to one for the
    // run: the second Build() sees it set and makes a single request.
    EXPECT_TRUE(state.restartRetried);

    // A second one is not retried; it holds no content, so the last answer stays.
    EXPECT_EQ(Build(), FeedOutcome::NoData);
    EXPECT_EQ(service.Requests("/ktr/update"), 3);
    // Still the answer of the first Build(): a restart answer is not written over a cache that
    // holds content.
    EXPECT_EQ(dir.Read("News.Dat"), WorkedAnswer());
    EXPECT_TRUE(out.Text().starts_with(display::notices::NoData));
}

// With no earlier News.Dat there are no headlines to add, so the notice stands alone, and the
// empty answer must not create the file.
TEST_F(BuildFeedTextTest, AnEmptyAnswerGivesTheNoDataNotice) {
    service.Queue("/ktr/update", {""});
    EXPECT_EQ(Build(), FeedOutcome::NoData);
    EXPECT_EQ(out.Text(), display::notices::NoData);
    EXPECT_FALSE(std::filesystem::exists(dir / "News.Dat"));
}

// An answer counts as content only if a section marker comes before its first zero byte. The
// sign-in page has no marker, and the last case has one too late. The old cache is then kept, and
// its headlines and links follow the notice.
TEST_F(BuildFeedTextTest, BytesWithNoSectionMarkerKeepNewsDatAndFollowTheNoticeWithItsHeadlines) {
    const std::string answers[] = {
        "",
        "<html><head><title>Sign in</title></head><body>Accept the terms of this network</body></html>",
        "\x01\x02\x03random\xFF\x0F"s,
        "\0\x0E marker after the end"s,
    };
    for (const std::string& answer : answers) {
        // The cache and the link table are reset in each round, so that a round which overwrote or
        // emptied them cannot hide behind the one before.
        dir.Write("News.Dat", WorkedAnswer());
        links = display::LinkTable{};
        service.Queue("/ktr/update", {answer});
        EXPECT_EQ(Build(), FeedOutcome::NoData) << answer;
        EXPECT_EQ(out.Text(), std::string(display::notices::NoData) + WorkedText) << answer;
        EXPECT_EQ(links.LinkCount(), 2u) << answer;
        EXPECT_EQ(dir.Read("News.Dat"), WorkedAnswer()) << answer;
    }
}

// Differs from an answer without content: no notice is written and the cached headlines are not
// used. The caller gets empty output, and the old links and file remain.
TEST_F(BuildFeedTextTest, AnUnreachableServiceWritesNothing) {
    SetText(settings::names::DataServer, UnreachableUrl("/ktr/update"));
    links.Append(7, "http://old", true);
    dir.Write("News.Dat", "previous");
    EXPECT_EQ(Build(), FeedOutcome::NotReachable);
    EXPECT_EQ(out.Size(), 0u);
    EXPECT_EQ(links.LinkCount(), 1u);
    EXPECT_EQ(dir.Read("News.Dat"), "previous");
}

// An empty Sponsor.Dat is a valid cache, not a missing one: it gives the leading "| " without a
// download. Since both files exist, even a first cycle does not show the contacting notice.
TEST_F(BuildFeedTextTest, ARebuildFromTheCacheMakesNoRequest) {
    dir.Write("News.Dat", WorkedAnswer());
    dir.Write("Sponsor.Dat", "");
    state.rebuildFromCache = true;
    state.firstCycle = true;
    EXPECT_EQ(Build(), FeedOutcome::Parsed);
    EXPECT_EQ(out.Text(), "| " + WorkedText);  // the cached sponsor list is empty
    EXPECT_EQ(service.Requests("/ktr/update"), 0);
    EXPECT_EQ(contactingShown, 0);
}

// A rebuild needs both cache files. Here neither exists, so the build falls back to the network
// although rebuildFromCache is set.
TEST_F(BuildFeedTextTest, AMissingCacheInTheFirstCycleShowsContactingAndDownloads) {
    state.rebuildFromCache = true;
    state.firstCycle = true;
    EXPECT_EQ(Build(), FeedOutcome::Parsed);
    EXPECT_EQ(contactingShown, 2);  // once for each missing file, "Sponsor.Dat" and "News.Dat"
    EXPECT_EQ(service.Requests("/ktr/update"), 1);
}

// Each line of the sponsor list is a caption and a link parted by '|'. The two sponsor links come
// first in the table, so the first news link is at index 2. Sponsor.Dat keeps the list as it was
// received, before any layout.
TEST_F(BuildFeedTextTest, TheSponsorSectionLeadsAndIsCachedInSponsorDat) {
    dir.Write("sponsor.ini", "[Sponsor]\nnews=" + server.Url("/sponsor") + "\nCaption=Sponsored by us\n");
    service.Queue("/sponsor", {"Visit us|www-page\nOur news|news-page"});
    EXPECT_EQ(Build(), FeedOutcome::Parsed);
    EXPECT_EQ(out.Text(), std::string("  Sponsored by us |}  Visit us  \x95  Our news  \x95| ") + WorkedText);
    ASSERT_EQ(links.LinkCount(), 4u);
    EXPECT_TRUE(links[0].topicStart);
    EXPECT_EQ(links[2].url, "http://news.example/one");
    EXPECT_EQ(dir.Read("Sponsor.Dat"), "Visit us|www-page\nOur news|news-page");

    state.rebuildFromCache = true;
    dir.Write("News.Dat", WorkedAnswer());
    EXPECT_EQ(Build(), FeedOutcome::Parsed);
    EXPECT_EQ(service.Requests("/sponsor"), 1);  // the cached list served the rebuild
    // Still four, not eight: a successful build starts the link table anew instead of adding to
    // the links of the last one.
    EXPECT_EQ(links.LinkCount(), 4u);
}

// The sponsor section is laid out before the login is tried. The notice then replaces its text,
// but the two links it entered stay in the table.
TEST_F(BuildFeedTextTest, ABadLoginReplacesTheSponsorSectionButKeepsItsLinks) {
    dir.Write("sponsor.ini", "[Sponsor]\nnews=" + server.Url("/sponsor") + "\n");
    service.Queue("/sponsor", {"A|u1\nB|u2\n"});
    service.Queue("/bin/ktrlogin", {"no"});
    request.useMyOrvia = true;
    // Makes the login due although this test leaves loginChanged alone. The single queued "no"
    // repeats, so both attempts are refused.
    state.firstCycle = true;
    EXPECT_EQ(Build(), FeedOutcome::BadLogin);
    EXPECT_EQ(out.Text(), display::notices::BadLogin);
    EXPECT_EQ(links.LinkCount(), 2u);
}

// The failure comes after the sponsor section is already in the output, so that section is all the
// text there is. With no sponsor configured, the same outcome leaves the output empty.
TEST_F(BuildFeedTextTest, AnUnreachableServiceLeavesTheSponsorSectionAlone) {
    dir.Write("sponsor.ini", "[Sponsor]\nnews=" + server.Url("/sponsor") + "\n");
    service.Queue("/sponsor", {"A|u1"});
    SetText(settings::names::DataServer, UnreachableUrl("/ktr/update"));
    EXPECT_EQ(Build(), FeedOutcome::NotReachable);
    EXPECT_EQ(out.Text(), "  A  \x95| ");
}

// The answer grows to at least 150000 bytes, past MaxAnswerBytes, so the download is cut, possibly
// in the middle of an item. The text must still keep to the buffer's limit and end with a closing
// '|'.
TEST_F(BuildFeedTextTest, AnAnswerOverItsBoundIsCutAndStillParsed) {
    std::string answer = Section + "rt" + Field + "2";
    while (answer.size() < 150000) answer += Text + "headline" + Link + "u\n";
    service.Queue("/ktr/update", {answer});
    EXPECT_EQ(Build(), FeedOutcome::Parsed);
    EXPECT_EQ(dir.Read("News.Dat").size(), MaxAnswerBytes);
    EXPECT_LE(out.Size(), FeedBuffer::Limit);
    EXPECT_EQ(out.Text().back(), '|');
}

}  // namespace
}  // namespace kestrane::feed

namespace kestrane::feed {
namespace {

using namespace testing;

// Windows-1252 has no Cyrillic letters, so a headline with this word forces the text to stay
// UTF-8.
const std::string Moscow = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";  // Москва

// The mark at the front is what declares the answer to be UTF-8; without it the same bytes would
// be read in the old form. The rest is one section with one linked headline.
std::string Utf8Answer(const std::string& headline) {
    return std::string(display::Utf8Mark) + Section + "rw" + Field + "2" + Text + headline + Link + "w.example/1\n";
}

TEST_F(BuildFeedTextTest, AsksForUtf8AndKeepsAUtf8AnswerAsIsInNewsDat) {
    service.Queue("/ktr/update", {Utf8Answer(Moscow)});
    EXPECT_EQ(Build(), FeedOutcome::Parsed);
    EXPECT_EQ(service.Charset("/ktr/update"), "utf-8");
    EXPECT_EQ(out.Encoding(), display::TextEncoding::Utf8);
    // The bullet is three bytes here and the single byte 0x95 in Windows-1252: the separators that
    // the parser adds have to follow the encoding of the text.
    EXPECT_EQ(out.Text(), "|}" + Moscow + "  \xE2\x80\xA2  |");
    EXPECT_EQ(dir.Read("News.Dat"), Utf8Answer(Moscow)) << "the mark records the encoding";
}

// The result depends on the characters, not on how the answer was sent. Both have a place in
// Windows-1252, so C3 BC becomes FC and E2 82 AC becomes 80, and the whole text is converted.
TEST_F(BuildFeedTextTest, AUtf8AnswerThatWindows1252HoldsBecomesWindows1252) {
    service.Queue("/ktr/update", {Utf8Answer("Z\xC3\xBCrich \xE2\x82\xAC")});
    EXPECT_EQ(Build(), FeedOutcome::Parsed);
    EXPECT_EQ(out.Encoding(), display::TextEncoding::Windows1252);
    EXPECT_EQ(out.Text(), "|}Z\xFCrich \x80  \x95  |");
}

TEST_F(BuildFeedTextTest, ACachedAnswerIsReadInTheEncodingItRecords) {
    struct Case {
        std::string cached, text;
        display::TextEncoding encoding;
        const char* why;
    } cases[] = {
        {WorkedAnswer(), WorkedText, display::TextEncoding::Windows1252, "an old-form News.Dat, as ever"},
        {Section + "rw" + Field + "2" + Text + "Z\xFCrich", "|}Z  \x95  |", display::TextEncoding::Windows1252,
         "old form: a byte from 0x80 ends the run, as the service never sent one"},
        {Utf8Answer(Moscow), "|}" + Moscow + "  \xE2\x80\xA2  |", display::TextEncoding::Utf8, "a UTF-8 News.Dat"},
    };
    // Makes each pass read the News.Dat just written. The count after the loop proves that no pass
    // went to the service.
    state.rebuildFromCache = true;
    for (const Case& c : cases) {
        dir.Write("News.Dat", c.cached);
        EXPECT_EQ(Build(), FeedOutcome::Parsed) << c.why;
        EXPECT_EQ(out.Text(), c.text) << c.why;
        EXPECT_EQ(out.Encoding(), c.encoding) << c.why;
    }
    EXPECT_EQ(service.Requests("/ktr/update"), 0);
}

// Builds the same sponsor section twice, first before a Windows-1252 text and then before a UTF-8
// one. The accented caption makes the conversion visible, as its last letter takes one byte in the
// first and two in the second.
TEST_F(BuildFeedTextTest, TheSponsorSectionJoinsAUtf8TextWithItsLinksInPlace) {
    dir.Write("sponsor.ini", "[Sponsor]\nnews=" + server.Url("/sponsor") + "\nCaption=Caf\xE9\n");
    service.Queue("/sponsor", {"Visit us|www-page\nOur news|news-page"});
    service.Queue("/ktr/update", {WorkedAnswer()});
    ASSERT_EQ(Build(), FeedOutcome::Parsed);
    // Copies of the links and the sponsor text are taken here because the second Build() writes
    // both afresh.
    const std::vector<display::LinkEntry> windows1252Links = links.Entries();
    // The sponsor section is everything in front of the worked text.
    const std::string windows1252Sponsor(out.Text().substr(0, out.Text().find(WorkedText)));

    service.Queue("/ktr/update", {Utf8Answer(Moscow)});
    ASSERT_EQ(Build(), FeedOutcome::Parsed);
    EXPECT_EQ(out.Encoding(), display::TextEncoding::Utf8);
    EXPECT_TRUE(out.Text().starts_with(display::Windows1252ToUtf8(windows1252Sponsor)));
    // Two sponsor links and the one headline of the UTF-8 answer.
    ASSERT_EQ(links.LinkCount(), 3u);
    // The x values must not move: a position counted in bytes would shift after the two-byte
    // letter in the caption.
    EXPECT_EQ(links[0].x, windows1252Links[0].x);
    EXPECT_EQ(links[1].x, windows1252Links[1].x) << "the sponsor's links keep their places";
}

}  // namespace
}  // namespace kestrane::feed
