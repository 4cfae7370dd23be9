// The update cycle against a content service that the test starts on loopback: what
// the window is handed and when, the StatusLine, dropped requests, NetDead, and
// closing while a transfer hangs.
#include "kestrane/feed/update_cycle.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include "answer_bytes.h"
#include "cycle_fixture.h"
#include "kestrane/display/ticker_measure.h"
#include "kestrane/display/ticker_text.h"

namespace kestrane::feed {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// The cached answer differs from the fresh one in its first symbol.
std::string Replaced(std::string text) { return text.replace(text.find("MSFT"), 4, "AAPL"); }
// Replaced needs "MSFT" in its input: without it find returns npos and replace throws while the
// statics are built. Both symbols have four letters, so the cached answer and text keep the length
// of the fresh ones and differ only in that symbol.
const std::string CachedAnswer = Replaced(WorkedAnswer());
const std::string CachedText = Replaced(WorkedText);

TEST(StatusLineTest, PartsShareTheHundredByteField) {
    struct Case {
        const char* why;
        UpdateTimeText when;
        std::string expected;
    };
    // "LAST UPDATED: " takes 14 bytes and the cut lines below end at 99. Of these 90 letters 85
    // therefore remain (14 + 85) and the time is lost whole; with 81 letters and two spaces, 97
    // bytes are used and just "13" of "13:05" fits.
    const std::string longDate(90, 'D');
    const Case cases[] = {
        {"date, two spaces, time", {"Saturday, December 19, 2026", "1:05 PM"},
         "LAST UPDATED: Saturday, December 19, 2026  1:05 PM"},
        {"a long date leaves the time no room", {longDate, "1:05 PM"},
         "LAST UPDATED: " + longDate.substr(0, 85)},
        {"the time is cut to what is left", {std::string(81, 'D'), "13:05"},
         "LAST UPDATED: " + std::string(81, 'D') + "  13"},
        {"a part ends at a zero byte", {std::string("Sat\0urday", 9), "13:05"}, "LAST UPDATED: Sat  13:05"},
    };
    // The zero-byte case passes its length, 9, to std::string, because a plain literal would
    // already end at "Sat" and MakeStatusLine would have nothing to cut.
    for (const Case& c : cases) {
        const std::string line = MakeStatusLine(c.when);
        EXPECT_EQ(line, c.expected) << c.why;
        EXPECT_LE(line.size(), MaxStatusLine) << c.why;
    }
}

// Without "Sponsor.Dat" the first pass puts up the "Contacting" notice before it
// reads "News.Dat".
TEST_F(CycleFixture, NormalStartShowsTheCacheAtOnceThenChecksTheProgramThenTheFreshAnswer) {
    // The two answers differ in their first symbol, so the frames recorded below show which one
    // each text was built from.
    dir.Write("News.Dat", CachedAnswer);
    Start();

    const std::string contacting(display::notices::Contacting);
    // The quick look at the cache has no trailing spaces, while the text that a cycle ends on
    // carries two. The comparison is of the whole list, so an extra or missing repaint fails too.
    EXPECT_EQ(Shown(), (std::vector<std::string>{contacting, CachedText, WorkedText + "  "}));
    EXPECT_EQ(service.Log(), (std::vector<std::string>{"/ion/ticker.ex_", "/ktr/update"}));
    EXPECT_EQ(StatusLines(), std::vector<std::string>{FixedStatusLine});
    EXPECT_EQ(settingsContext.store.ReadLastUpdate(), FixedStatusLine);
    EXPECT_TRUE(textReady);
    EXPECT_FALSE(scroll.Hold());
    EXPECT_EQ(frame.Latest()->links.LinkCount(), 2u);
    EXPECT_FALSE(feed.firstCycle);
    EXPECT_FALSE(feed.rebuildFromCache);
    // The fresh answer has replaced the cached one on disk, so a later rebuild starts from what is
    // now on screen.
    EXPECT_EQ(dir.Read("News.Dat"), WorkedAnswer());
}

// The package manager updates an installed program, and its directory is not the
// user's: the cache goes to the user's cache directory.
TEST_F(CycleFixture, AnInstalledProgramAsksForNoUpdateAndKeepsItsAnswerInTheCacheDirectory) {
    // MakeCycle still names the "ticker" in dir as the program file, and that file exists. Only
    // the installed layout differs from the default, so the missing program request must come from
    // it.
    const platform::ProgramFiles installed =
        platform::ProgramFiles::Installed(dir / "usr/bin", {dir / "cache", dir / "config"}, dir / "etc");
    ASSERT_TRUE(installed.MakeCacheDirectory());
    MakeCycle(platform::OpenHttpSession, {}, installed);
    Start();

    const std::vector<std::string> log = service.Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "/ion/ticker.ex_"), 0) << "no request for the program's file";
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(dir.Read("cache/kestrane/News.Dat"), WorkedAnswer());
    EXPECT_FALSE(dir.Exists("News.Dat"));
    EXPECT_EQ(settingsContext.store.ReadLastUpdate(), FixedStatusLine);
}

TEST_F(CycleFixture, FirstCycleWithoutCacheShowsContactingFromTheStart) {
    // Any offset but 0 would do: it makes the return to 0 at the end visible.
    scroll.SetOffset(55);
    Start();
    const std::vector<std::string> shown = Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), display::notices::Contacting);
    EXPECT_EQ(shown.back(), WorkedText + "  ");
    EXPECT_EQ(scroll.Offset(), 0);
}

TEST(UnreachableRetryDelayTest, TenSecondsThirtyThenOneTwoAndFiveMinutesThenNone) {
    // The index is the number of failures in a row. 0 gives no delay because nothing has failed,
    // and from 6 on there is none either, which leaves the next try to the ordinary refresh.
    const std::optional<std::chrono::seconds> expected[] = {std::nullopt, 10s, 30s, 60s, 120s, 300s, std::nullopt,
                                                            std::nullopt};
    for (size_t n = 0; n < std::size(expected); ++n) EXPECT_EQ(UnreachableRetryDelay(n), expected[n]) << n;
}

// No cache and no service: the strip says so instead of staying blank, the window is
// asked to try again soon, and each failure is reported with its URL.
TEST_F(CycleFixture, AnUnreachableServiceWithNothingToShowSaysSoAndIsTriedAgainSoon) {
    const std::string unreachable = UnreachableUrl("/ktr/update");
    SetDataServer(unreachable);
    // Six failed cycles give five delays but six reports: the sixth failure is past the end of the
    // delay table, yet its URL is still recorded.
    for (int i = 0; i < 6; ++i) Start();
    ASSERT_FALSE(Shown().empty());
    EXPECT_EQ(Shown().back(), display::notices::ServiceUnreachable);
    EXPECT_EQ(Retries(), (std::vector<std::chrono::seconds>{10s, 30s, 60s, 120s, 300s})) << "then the refresh interval";
    ASSERT_EQ(Unreachable().size(), 6u);
    // rfind with position 0 matches only at the start, so the reported URL may carry more text
    // after the configured address.
    EXPECT_EQ(Unreachable().front().rfind(unreachable, 0), 0u) << Unreachable().front();
    EXPECT_TRUE(StatusLines().empty());

    // Reached again: the content replaces the notice; lost again: the old text stays, silently.
    SetDataServer(server.Url("/ktr/update"));
    // The same cycle object picks up the changed setting, so the server address is read anew for a
    // cycle and not kept from construction.
    Start();
    const std::string content = Shown().back();
    EXPECT_NE(content.find("US News"), std::string::npos) << content;
    SetDataServer(unreachable);
    // Counting the repaints also catches one that would put up the same text again, which
    // comparing the text alone would miss.
    const size_t shownBefore = Shown().size();
    Start();
    EXPECT_EQ(Retries().size(), 5u) << "no retry is asked for while there is text";
    EXPECT_EQ(Shown().size(), shownBefore) << "nothing replaces the old text";
    EXPECT_EQ(frame.Latest()->text, content);
}

TEST_F(CycleFixture, LaterCyclesDownloadOnlyAndRestartTheScroll) {
    Start();
    // Clear empties only the request log; the answers stay, so the second cycle can still
    // download.
    service.Clear();
    scroll.SetOffset(40);
    Start();
    EXPECT_EQ(Shown().back(), WorkedText + "  ");
    EXPECT_EQ(service.Log(), std::vector<std::string>{"/ktr/update"});  // the program was checked once
    EXPECT_EQ(scroll.Offset(), 0);
}

TEST_F(CycleFixture, RebuildStartMakesNoRequestAndKeepsTheStatusLine) {
    dir.Write("News.Dat", CachedAnswer);
    settingsContext.store.WriteLastUpdate("LAST UPDATED: before");
    // The flag works once: the cycle clears it, as checked below, and the one after it would
    // download again. Although this is the first cycle, the program check is skipped along with
    // the data request.
    feed.rebuildFromCache = true;
    Start();

    EXPECT_TRUE(service.Log().empty());
    EXPECT_EQ(Shown().back(), CachedText + "  ");
    EXPECT_TRUE(StatusLines().empty());
    EXPECT_EQ(settingsContext.store.ReadLastUpdate(), "LAST UPDATED: before");
    EXPECT_FALSE(feed.rebuildFromCache);
    EXPECT_FALSE(feed.firstCycle);
}

// Only parsed content is an update; every other data pass keeps the stored time.
TEST_F(CycleFixture, LastStockUpdateChangesOnlyWithNewContent) {
    struct Case {
        const char* why;
        std::function<void(CycleRig&)> arrange;
        std::string shown;  // after the second cycle
    };
    const Case cases[] = {
        {"refused connection: the old text stays",
         [](CycleRig& f) { f.SetDataServer(UnreachableUrl("/ktr/update")); }, WorkedText + "  "},
        {"empty answer: the no-data notice before the last headlines, but no update",
         [](CycleRig& f) { f.service.Answer("/ktr/update", ""); },
         std::string(display::notices::NoData) + WorkedText + "  "},
        {"a login page instead of an answer: likewise",
         [](CycleRig& f) { f.service.Answer("/ktr/update", "<html><body>Sign in to the network</body></html>"); },
         std::string(display::notices::NoData) + WorkedText + "  "},
        {"rebuilt from the cache: nothing new", [](CycleRig& f) { f.feed.rebuildFromCache = true; },
         WorkedText + "  "},
    };
    // Each case gets a rig of its own, since arrange changes the server, the answer or the flags
    // for good.
    for (const Case& c : cases) {
        CycleRig f;
        f.Start();
        // The clock of the rig is fixed, so a second update would store the very line the first
        // one did. Putting a different line there makes an unwanted write show.
        f.settingsContext.store.WriteLastUpdate("LAST UPDATED: before");
        c.arrange(f);
        f.Start();
        EXPECT_EQ(f.frame.Latest()->text, c.shown) << c.why;
        EXPECT_EQ(f.settingsContext.store.ReadLastUpdate(), "LAST UPDATED: before") << c.why;
        EXPECT_EQ(f.StatusLines().size(), 1u) << c.why;  // only the first cycle's
    }
}

TEST_F(CycleFixture, RefusedConnectionKeepsTextPositionAndLinks) {
    Start();
    const auto shown = frame.Latest();
    // A cycle that succeeds sets the offset to 0, so 37 tells a kept position from a restarted
    // one.
    scroll.SetOffset(37);
    SetDataServer(UnreachableUrl("/ktr/update"));
    Start();
    EXPECT_EQ(frame.Latest(), shown);
    EXPECT_EQ(scroll.Offset(), 37);
    EXPECT_EQ(StatusLines().size(), 1u);
}

TEST_F(CycleFixture, RequestDuringACycleIsDroppedNotQueued) {
    Start();
    service.Clear();
    // Stalling after a first full cycle leaves the data request as the only one to expect, because
    // the program check is already done.
    service.Stall("/ktr/update");
    ASSERT_TRUE(cycle->StartUpdate({}));
    // Without this wait the calls below could run before the transfer has begun. Once it returns,
    // the UpdateThread is held in the download and stays there until Release.
    ASSERT_TRUE(service.WaitForStalledRequest());
    EXPECT_TRUE(fetchInProgress);
    EXPECT_FALSE(cycle->StartUpdate({}));
    EXPECT_FALSE(cycle->StartUpdate({}));
    service.Release();
    ASSERT_TRUE(WaitIdle());
    std::this_thread::sleep_for(200ms);  // a queued cycle would have begun by now
    EXPECT_FALSE(fetchInProgress);
    EXPECT_EQ(service.Log(), std::vector<std::string>{"/ktr/update"});
    EXPECT_TRUE(cycle->StartUpdate({}));  // once it has ended, the next one starts
    ASSERT_TRUE(WaitIdle());
}

TEST_F(CycleFixture, NoHttpSessionClosesTheWindowAndNoCycleStartsAgain) {
    // The opener hands back a null session. MakeCycle first destroys the cycle that the rig's
    // constructor built, so no working session is left over.
    MakeCycle([](platform::HttpSessionOptions) { return std::unique_ptr<platform::HttpSession>(); });
    // Start still succeeds: StartUpdate accepts the request, and the missing session comes to
    // light only during the cycle. From then on NetDead makes StartUpdate refuse, without leaving
    // fetchInProgress set.
    Start();
    EXPECT_TRUE(cycle->NetDead());
    EXPECT_EQ(closes.load(), 1);
    EXPECT_FALSE(fetchInProgress);
    EXPECT_FALSE(cycle->StartUpdate({}));
    EXPECT_FALSE(fetchInProgress);
    EXPECT_TRUE(Shown().empty());
    EXPECT_TRUE(service.Log().empty());
}

TEST_F(CycleFixture, ClosingWhileATransferHangsReturnsPromptly) {
    Start();
    service.Stall("/ktr/update");
    ASSERT_TRUE(cycle->StartUpdate({}));
    ASSERT_TRUE(service.WaitForStalledRequest());
    const size_t shownBefore = Shown().size();
    const auto begin = std::chrono::steady_clock::now();
    // The destructor has to abandon the transfer. The service would hold its answer for up to 20
    // s, so finishing within 3 s proves that it does not wait for it. The rig's own destructor
    // releases the service afterwards and resets an already empty pointer.
    cycle.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
    EXPECT_EQ(Shown().size(), shownBefore);  // nothing published on the way out
    EXPECT_EQ(StatusLines().size(), 1u);
}

TEST_F(CycleFixture, UpdateThreadRunsAtTheIdlePriority) {
    // On Linux the nice value belongs to a thread, so the id from gettid, not the process id,
    // selects whose value is read.
    const int callerNice = getpriority(PRIO_PROCESS, id_t(gettid()));
    std::atomic<int> nice{0};
    std::atomic<int> policy{-1};
    // This runs on the UpdateThread, so both calls describe that thread. The start values 0 and -1
    // fail the checks if no repaint happens. The lambda refers to locals of this test while
    // onRepaint outlives them, so no cycle may still run at the end; Start waits for that.
    onRepaint = [&] {
        nice = getpriority(PRIO_PROCESS, id_t(gettid()));
        policy = sched_getscheduler(0);
    };
    MakeCycle(platform::OpenHttpSession, platform::LowerThreadToIdle);
    Start();
    EXPECT_EQ(nice.load(), 19);
    EXPECT_EQ(policy.load(), SCHED_IDLE);
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(gettid())), callerNice);  // the caller's thread is left alone
}

TEST_F(CycleFixture, ANewTextIsMeasuredWithTheFontsOfItsCycle) {
    display::TextMetrics wide = CountingMetrics();
    wide.caption.advance.fill(3);
    wide.body.advance.fill(4);
    // This replaces the metrics from the rig's constructor and has to come before Start, as a text
    // is measured during its cycle.
    metrics.Publish(std::make_shared<const display::TextMetrics>(wide));
    Start();
    const auto shown = frame.Latest();
    int32_t expected = 0;
    // The expected width is added up segment by segment from the published text, with the metrics
    // that belong to each segment. The distinct advances, 3 and 4, make a mix-up of caption and
    // body change the sum.
    display::ForEachSegment(shown->text, [&](const display::Segment& s) {
        expected += wide.ForSegment(s.index).SegmentWidth(s.visible);
    });
    EXPECT_EQ(shown->cycleWidth, expected + display::CycleTailWidth);
    ASSERT_EQ(shown->links.LinkCount(), 2u);
    // The last link has to begin inside the cycle, or its position would not belong to this text.
    EXPECT_LT(shown->links[1].x, uint32_t(shown->cycleWidth));
}

}  // namespace
}  // namespace kestrane::feed
