// The shell's plain rules as tables: topic jump, HostBar placement and sizing,
// context menu per mode, mode choice and saver watch, scroll tick numbers and the
// command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kestrane/shell/context_menu.h"
#include "kestrane/shell/host_bar_rules.h"
#include "kestrane/shell/presentation_mode.h"
#include "kestrane/shell/scroll_tick.h"
#include "kestrane/settings/settings_context.h"
#include "kestrane/shell/standing_notices.h"
#include "kestrane/shell/start_up.h"
#include "support/temp_dir.h"
#include "kestrane/shell/topic_jump.h"

namespace kestrane::shell {
namespace {

using display::LinkEntry;

// Three topics: entries 0-1, 2-3 and 4 start at the flagged entries.
const std::vector<LinkEntry> Topics = {
    {100, "a", true}, {200, "b", false}, {300, "c", true}, {400, "d", false}, {500, "e", true},
};

TEST(TopicJump, NextTopicAndWrap) {
    struct Case { int32_t offset; bool forward; int32_t result; const char* why; };
    // The entry in view is the first whose x lies beyond the offset. Forward, the next flagged
    // entry after it is sought, and the result is the x of the entry before that one, less 3. From
    // 250 the entry in view is 2, the next flagged one is 4, and entry 3 gives 400 - 3 = 397.
    // Backward also looks ahead but starts one entry later, and when it finds nothing it gives
    // entry 0's x without taking 3 off.
    const Case cases[] = {
        {0, true, 197, "in topic 1: topic 2 starts after entry 1, so 200 - 3"},
        {250, true, 397, "in topic 2: topic 3"},
        {450, true, 0, "last topic forward wraps to the cycle's start"},
        {600, true, 197, "no x beyond the offset counts as entry 0"},
        {150, false, 397, "backward skips one more entry: from entry 1, j >= 3 finds entry 4"},
        {450, false, 100, "backward with nothing after: the x of entry 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(TopicJumpOffset(Topics, c.offset, c.forward), c.result) << c.why;
}

// Both directions fall back on entry 0, so an empty table needs an answer of its own.
TEST(TopicJump, EmptyTableGivesZero) {
    EXPECT_EQ(TopicJumpOffset({}, 500, true), 0);
    EXPECT_EQ(TopicJumpOffset({}, 500, false), 0);
}

// Entry 1 starts the next topic, so the result is taken from entry 0: 1 - 3 = -2, which is held to
// 0.
TEST(TopicJump, NeverBelowZero) {
    const std::vector<LinkEntry> narrow = {{1, "a", false}, {50, "b", true}};
    EXPECT_EQ(TopicJumpOffset(narrow, 0, true), 0);
}

TEST(FloatingPlacement, StoredOnlyInsideTheMargins) {
    const settings::ScreenSize screen{1024, 768};
    struct Case { std::optional<settings::Placement> stored; bool captionless; const char* why; };
    // `captionless` tells which way the choice went: true for the stored place, false for the
    // default. On a 1024 by 768 screen the last stored X accepted is 993 and the last Y is 752;
    // one pixel more gives the default.
    const Case cases[] = {
        {settings::Placement{1024 - 31, 100, 300, 30}, true, "X = width - 31: stored"},
        {settings::Placement{1024 - 30, 100, 300, 30}, false, "X = width - 30: default"},
        {settings::Placement{10, 768 - 16, 300, 30}, true, "Y = height - 16: stored"},
        {settings::Placement{10, 768 - 15, 300, 30}, false, "Y = height - 15: default"},
        {std::nullopt, false, "nothing stored: default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseFloatingPlacement(c.stored, screen).captionless, c.captionless) << c.why;
    }
    // The default is derived from the screen: X is 1024 / 4 = 256, Y is 768 / 2 = 384, and the
    // width is two thirds of 1024, 682.7, taken as 683. The height is 24.
    EXPECT_EQ(ChooseFloatingPlacement(std::nullopt, screen), (FloatingPlacement{false, 256, 384, 683, 24}));
    EXPECT_EQ(ChooseFloatingPlacement(settings::Placement{5, 6, 300, 30}, screen),
              (FloatingPlacement{true, 5, 6, 300, 30}));
}

TEST(HostBarSizing, Limits) {
    struct Case { EdgeRect proposed; SizingEdge edge; EdgeRect result; const char* why; };
    // The rectangles are left, top, right, bottom. Height is held between 25 and 50 and width to
    // at least 150. When the left edge is dragged the right one stays, so left becomes 500 - 150 =
    // 350. With the right edge or the top left corner the left stays and right moves, to 400 + 150
    // = 550 for the corner.
    const Case cases[] = {
        {{100, 100, 500, 160}, SizingEdge::Bottom, {100, 100, 500, 150}, "60 high stops at 50"},
        {{100, 100, 500, 120}, SizingEdge::Bottom, {100, 100, 500, 125}, "20 high stops at 25"},
        {{400, 100, 500, 130}, SizingEdge::Left, {350, 100, 500, 130}, "100 wide by the left edge keeps the right"},
        {{100, 100, 200, 130}, SizingEdge::Right, {100, 100, 250, 130}, "by the right edge keeps the left"},
        {{400, 100, 500, 130}, SizingEdge::TopLeft, {400, 100, 550, 130}, "a corner keeps the left"},
        {{100, 100, 400, 130}, SizingEdge::Right, {100, 100, 400, 130}, "within the limits: unchanged"},
    };
    for (const Case& c : cases) EXPECT_EQ(LimitHostBarSizing(c.proposed, c.edge), c.result) << c.why;
}

// Separators become "-", so comparing the lists checks the grouping of the items as well as their
// order.
std::vector<std::string> Texts(const std::vector<MenuItem>& items) {
    std::vector<std::string> texts;
    for (const MenuItem& item : items) texts.push_back(item.IsSeparator() ? "-" : item.text);
    return texts;
}

TEST(ContextMenu, ItemsPerMode) {
    const std::vector<std::string> docked = {"Preferences...", "Update Now", "Pause", "-", "Search Window",
                                             "Taskbar Dock / UnDock", "-", "About...", "Help...", "-", "Exit"};
    EXPECT_EQ(Texts(ContextMenuItems({})), docked);
    std::vector<std::string> floating = docked;
    // Floating puts one item in front and leaves the rest alone. Each index is therefore one
    // higher than when docked: Update Now is item 2 here and item 1 in the docked menu.
    floating.insert(floating.begin(), "Always On Top");
    EXPECT_EQ(Texts(ContextMenuItems({.floating = true})), floating);

    auto items = ContextMenuItems({.floating = true, .fetchInProgress = true, .searchBoxShown = true,
                                   .alwaysOnTop = true, .paused = true});
    EXPECT_EQ(items[0].command, Command::AlwaysOnTop);
    EXPECT_TRUE(items[0].checked);
    EXPECT_EQ(items[2].command, Command::UpdateNow);
    EXPECT_FALSE(items[2].enabled) << "greyed while a cycle runs";
    EXPECT_EQ(items[3].command, Command::Pause);
    EXPECT_TRUE(items[3].checkable && items[3].checked);
    EXPECT_FALSE(ContextMenuItems({})[2].checked);
    EXPECT_TRUE(ContextMenuItems({})[2].checkable) << "a check box even while the text moves";
    EXPECT_TRUE(items[5].checked) << "Search Window checked while the box is shown";
    EXPECT_EQ(items.back().command, Command::Exit);
    EXPECT_TRUE(ContextMenuItems({})[1].enabled);
}

TEST(PresentationMode, Choice) {
    struct Case { bool inSaver, saver, undocked; PresentationMode mode; };
    // The saver mode needs both a running saver and the option to show in it. In the second and
    // third rows the option is off, and in the fourth no saver runs, so `undocked` alone decides
    // there.
    const Case cases[] = {
        {true, true, false, PresentationMode::ScreenSaver},
        {true, false, true, PresentationMode::Floating},
        {true, false, false, PresentationMode::Docked},
        {false, true, false, PresentationMode::Docked},
        {false, false, false, PresentationMode::Docked},  // in a tray or a strip of its own
        {false, false, true, PresentationMode::Floating},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseMode(c.inSaver, c.saver, c.undocked), c.mode);
}

TEST(PresentationMode, SaverWatch) {
    // The arguments are whether the ticker is shown in the saver now, whether the option is on,
    // and whether the saver is active. Entering needs the last two together; losing either while
    // shown leads out, and a state that already fits asks for no switch.
    EXPECT_EQ(WatchScreenSaver(false, true, true), SaverSwitch::IntoSaver);
    EXPECT_EQ(WatchScreenSaver(false, false, true), SaverSwitch::None) << "Show in Screen Saver off";
    EXPECT_EQ(WatchScreenSaver(true, true, false), SaverSwitch::OutOfSaver);
    EXPECT_EQ(WatchScreenSaver(true, false, true), SaverSwitch::OutOfSaver) << "switched off while shown";
    EXPECT_EQ(WatchScreenSaver(true, true, true), SaverSwitch::None);
}

TEST(ScrollTick, StepsAndPause) {
    // Two steps for each unit of speed, with the speed held between 0 and 4. A negative value
    // stands still instead of scrolling backward.
    EXPECT_EQ(StepsPerTick(1), 2);
    EXPECT_EQ(StepsPerTick(4), 8);
    EXPECT_EQ(StepsPerTick(0), 0);
    EXPECT_EQ(StepsPerTick(1000000), 8) << "a damaged speed is held to 4";
    EXPECT_EQ(StepsPerTick(-3), 0);

    int32_t pause = TopicJumpPause;
    int draws = 0, firstDraw = 0;
    for (int tick = 1; tick <= 10; ++tick) {
        // ScrollTickDraws counts `pause` down itself; the loop only passes it in. `draws` is still
        // 0 at the first tick that draws, which is how that tick's number is caught.
        if (ScrollTickDraws(pause, true) && draws++ == 0) firstDraw = tick;
    }
    EXPECT_EQ(firstDraw, 9) << "still for 8 ticks, moving on the 9th";
    // No pause is left here, so the refusal can come only from the second argument.
    int32_t none = 0;
    EXPECT_FALSE(ScrollTickDraws(none, false)) << "no text ready";

    // Minutes become milliseconds, 30 * 60000 = 1800000, with at least one minute. The upper limit
    // is 35791 minutes because 35791 * 60000 = 2147460000 still fits a signed 32-bit integer,
    // while one minute more would overflow it.
    EXPECT_EQ(RefreshIntervalMs(30), 1800000);
    EXPECT_EQ(RefreshIntervalMs(0), 60000);
    EXPECT_EQ(RefreshIntervalMs(1 << 30), 35791 * 60000);
}

// Only the first character counts, in either case. A leading space is not skipped, and an empty
// argument has no first character to match.
TEST(CommandLine, FirstCharacterR) {
    EXPECT_TRUE(AsksRebuildFromCache("R"));
    EXPECT_TRUE(AsksRebuildFromCache("r"));
    EXPECT_TRUE(AsksRebuildFromCache("rebuild"));
    EXPECT_FALSE(AsksRebuildFromCache(""));
    EXPECT_FALSE(AsksRebuildFromCache(" R"));
    EXPECT_FALSE(AsksRebuildFromCache("x"));
}

}  // namespace
}  // namespace kestrane::shell

namespace kestrane::shell {
namespace {

TEST(SettingsNotice, OneCaptionAndOneErrorBodyThatAFileNameCannotSplit) {
    // The message keeps the file name as it is. StandingNotice is what turns the "|" and the line
    // break into "?", because "|" separates caption from body and a stray one would split the
    // notice in two.
    const std::string message = SettingsUnavailableMessage("/home/a|b\n.sqlite", "file is not a database");
    EXPECT_EQ(message, "settings unavailable: /home/a|b\n.sqlite: file is not a database");
    const std::string notice = StandingNotice(message);
    EXPECT_EQ(notice, " Settings Unavailable  |!settings unavailable: /home/a?b?.sqlite: file is not a database  |  ");
    EXPECT_EQ(std::count(notice.begin(), notice.end(), '|'), 2) << "one caption, one body";
    // The 5000 characters are cut to MaxStandingNoticeBody. The literal is the frame around an
    // empty body, so the total also shows that the cut leaves the closing separator whole.
    const std::string longest = StandingNotice(std::string(5000, 'x'));
    EXPECT_EQ(longest.size(), std::string(" Settings Unavailable  |!  |  ").size() + MaxStandingNoticeBody);
}

TEST(StartGoesOn, TheLockDecidesAndOnlyWithoutOneTheLastAttempt) {
    using Outcome = platform::InstanceLock::Outcome;
    struct Case { bool foundNone; Outcome lock; bool goesOn; const char* why; };
    // Taken and HeldElsewhere settle the matter whatever the window search found. Only when the
    // lock is Unavailable does `foundNone` decide.
    const Case cases[] = {
        {true, Outcome::Taken, true, "nothing found, lock taken"},
        {false, Outcome::Taken, true, "a closing ticker's windows linger; it let go of the lock"},
        {true, Outcome::HeldElsewhere, false, "a simultaneous start won the lock"},
        {false, Outcome::HeldElsewhere, false, "a ticker that would not close"},
        {true, Outcome::Unavailable, true, "no lock: nothing found"},
        {false, Outcome::Unavailable, false, "no lock: the last attempt found one"},
    };
    for (const Case& c : cases) EXPECT_EQ(StartGoesOn(c.foundNone, c.lock), c.goesOn) << c.why;
}

// Each notice is one caption and one error-coloured body naming the file.
TEST(StandingNotices, EachSaysWhatAndWhichFile) {
    struct Case { std::string notice, caption, names; };
    const Case cases[] = {
        {SetAsideNotice("/h/registry.sqlite.broken-20261231-221500"), " Settings Reset  |!",
         "kept as /h/registry.sqlite.broken-20261231-221500"},
        {UnsavedSettingsNotice("/h/registry.sqlite"), " Settings Not Saved  |!", "/h/registry.sqlite cannot be written"},
        {MissingFileNotice({"/p/bin/ticker-http", "/p/libexec/kestrane/ticker-http"}), " Program File Missing  |!",
         "/p/bin/ticker-http nor /p/libexec/kestrane/ticker-http"},
        {NoBrowserNotice(), " No Web Browser  |!", "install xdg-utils"},
    };
    for (const Case& c : cases) {
        // rfind with position 0 matches only at the very start, so this is a test for a prefix.
        EXPECT_EQ(c.notice.rfind(c.caption, 0), 0u) << c.notice;
        EXPECT_NE(c.notice.find(c.names), std::string::npos) << c.notice;
        EXPECT_EQ(std::count(c.notice.begin(), c.notice.end(), '|'), 2) << c.notice;
        // The closing separator lets several notices be joined end to end without one running into
        // the next.
        EXPECT_EQ(c.notice.substr(c.notice.size() - 5), "  |  ");
    }
}

// The notices follow what is amiss now: a hive that keeps its writes in memory (one
// that cannot be opened does), a helper that comes and goes.
TEST(StandingNotices, FollowTheHiveAndTheHelperAsTheyAreNow) {
    kestrane::testing::TempDir dir;
    const std::filesystem::path program = dir / "bin";
    std::filesystem::create_directories(program);
    settings::SettingsContext good = settings::OpenSettings(dir / "registry.sqlite");
    // No directory can be created under /proc, so this hive cannot be opened and keeps its writes
    // in memory.
    settings::SettingsContext memoryOnly = settings::OpenSettings("/proc/kestrane-none/registry.sqlite");
    const platform::ProgramFiles files = platform::ProgramFiles::Beside(program);
    // Built from the same candidate list that StandingNotices looks through, so the expected text
    // holds wherever the temporary directory lies.
    const std::string missing = MissingFileNotice(files.Candidates(platform::ProgramFile::HttpHelper));

    // StandingNotices returns a callable, and the text is made when that is called. The hive here
    // is sound, so the missing helper is the only notice.
    EXPECT_EQ(StandingNotices("", good.hive.get(), dir / "registry.sqlite", files)(), missing);
    // An empty file with its owner's permissions is enough to end the notice about the helper.
    dir.Write("bin/ticker-http", "");
    std::filesystem::permissions(program / "ticker-http", std::filesystem::perms::owner_all);
    // The callable is handed a bare pointer to the hive and is called again at the end of the
    // test, so `memoryOnly` has to outlive it. The text given at the start comes first, then the
    // unsaved settings, then a missing file.
    const auto notices = StandingNotices("AT START", memoryOnly.hive.get(), "/h/r.sqlite", files);
    EXPECT_EQ(notices(), "AT START" + UnsavedSettingsNotice("/h/r.sqlite"));
    EXPECT_EQ(StandingNotices("", nullptr, "/h/r.sqlite", files)(), "") << "no hive watched";
    // The flag is passed by address and read at each call, so it must outlive `links`. The same
    // callable is silent while it is false and gives the notice once it is true.
    std::atomic<bool> browserMissing{false};
    const auto links = StandingNotices("", nullptr, "/h/r.sqlite", files, &browserMissing);
    EXPECT_EQ(links(), "");
    browserMissing = true;
    EXPECT_EQ(links(), NoBrowserNotice()) << "while the last link found no browser";
    // `notices` was made while the helper existed. That it reports the loss now shows it looks for
    // the file at each call and keeps no earlier answer.
    std::filesystem::remove(program / "ticker-http");
    EXPECT_EQ(notices(), "AT START" + UnsavedSettingsNotice("/h/r.sqlite") + missing) << "asked afresh each time";
}

}  // namespace
}  // namespace kestrane::shell
