// The "Ticker" page's logic over a real hive: loading, change tracking, the login
// change rule, the sign-up question, bold and size effects, the refresh interval.
#include <gtest/gtest.h>

#include <optional>

#include "kestrane/prefs/ticker_page.h"
#include "prefs_fixture.h"

namespace kestrane::prefs {
namespace {

using settings::SettingId;
namespace names = settings::names;

// The controls as plain values; the real widgets are tried in the dialog tests.
struct ControlsView : TickerPageView {
    // Stands in for the widgets in both directions: the page's Show replaces the whole struct and
    // its Read gets it back. A test therefore plays the user by writing here, and must do so after
    // loading, or Show overwrites the edit.
    TickerControls controls;
    // Counts the loads that reached the controls, so a test can tell a second activation that
    // reloads from one that does nothing.
    int shown = 0;
    void Show(const TickerControls& c) override {
        controls = c;
        ++shown;
    }
    TickerControls Read() const override { return controls; }
};

class TickerPageTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, and the page is constructed from parts of w
    // and from view, so both must stay declared above it.
    testing::PrefsWorld w;
    ControlsView view;
    TickerPage page{w.store, w.live, w.state, w.host, w.sheet, w.dialogs, view};

    // Brings the page to its loaded state. Anything a test wants loaded has to be in the hive or
    // in w.live before this call.
    void Open() {
        page.Create();
        page.SetActive();
    }
};

TEST_F(TickerPageTest, LoadsTheStoredValuesAndTheirLiveCopies) {
    w.store.WriteSetting(SettingId::MyOrvia, 1);
    w.store.WriteSetting(SettingId::AutoUpdate, 0);
    w.store.WriteText(names::UserId, "john smith");
    w.store.WriteText(names::Password, "pass word");
    w.store.WriteSetting(SettingId::BoldFont, 1);
    w.store.WriteSetting(SettingId::ShowInScreenSaver, 1);
    w.store.WriteSetting(SettingId::TickerSize, 1);
    w.store.WriteSetting(SettingId::TickerSpeed, 9);  // out of range: shown at the nearer end
    w.store.WriteNewsRefresh(-1);
    // Differs from the id written to the hive, so the last login check can tell whether loading
    // replaced the login in use.
    w.live.SetLogin("in+use", "pw");
    Open();
    EXPECT_TRUE(view.controls.useMyOrvia);
    EXPECT_TRUE(view.controls.useMyOrviaEnabled);
    EXPECT_FALSE(view.controls.autoRefresh);
    EXPECT_EQ(view.controls.userId, "john smith");
    EXPECT_EQ(view.controls.password, "pass word");
    EXPECT_TRUE(view.controls.boldFont && view.controls.showInSaver && view.controls.largeSize);
    // Only the control is clamped: the stored 9 is shown as 4, while the live copy checked below
    // keeps the raw 9.
    EXPECT_EQ(view.controls.speed, 4);
    // The stored -1 is shown as an unsigned 32-bit number, 2^32 - 1, and is not pulled into the 10
    // to 60 range at loading.
    EXPECT_EQ(view.controls.minutesText, "4294967295");
    EXPECT_TRUE(w.live.useMyOrvia);
    EXPECT_FALSE(w.live.autoRefresh);
    EXPECT_TRUE(w.live.showInSaver);
    EXPECT_EQ(w.live.tickerSpeed, 9);
    EXPECT_EQ(w.state.tickerSize, 1);
    EXPECT_EQ(w.live.Login().userId, "in+use") << "loading leaves the login strings in use alone";

    // Activation while loaded changes nothing.
    view.controls.speed = 2;
    page.SetActive();
    // Still one Show, so the speed of 2 set above was not overwritten by the stored value.
    EXPECT_EQ(view.shown, 1);
}

TEST_F(TickerPageTest, ServiceBrandingGreysTheOption) {
    w.live.serviceBranding = true;
    Open();
    EXPECT_FALSE(view.controls.useMyOrviaEnabled);
}

TEST_F(TickerPageTest, EditsCountOnlyOnceLoaded) {
    page.OnCommand(ticker_ids::UserId);  // from loading, before the flag is set
    EXPECT_EQ(w.sheet.changed, 0);
    EXPECT_FALSE(w.state.refetchPending);
    page.OnTrackbarEnd();  // enables Apply whether loaded or not
    EXPECT_EQ(w.sheet.changed, 1);

    Open();
    page.OnCommand(ticker_ids::Banner);
    // The count runs on through the test: one from the trackbar before loading, one from the
    // banner. The ignored user id command added nothing.
    EXPECT_EQ(w.sheet.changed, 2);
    EXPECT_FALSE(w.state.refetchPending) << "the banner only enables Apply";
    view.controls.useMyOrvia = true;
    page.OnCommand(ticker_ids::UseMyOrvia);
    EXPECT_TRUE(w.state.refetchPending);
    EXPECT_TRUE(w.live.useMyOrvia) << "the other pages' warnings follow the box before Apply";

    // Nothing was applied, so the hive still holds the option as off. Reset has to undo the early
    // change to the live option, drop the pending fetch and leave the page unloaded.
    page.Reset();
    EXPECT_FALSE(w.live.useMyOrvia) << "Cancel takes the stored option again";
    EXPECT_FALSE(w.state.refetchPending);
    EXPECT_FALSE(page.Loaded());
}

TEST_F(TickerPageTest, LoginChangeIsFoundIgnoringCaseAndStoredWithSpaces) {
    // The inUse strings go to the live login, the typed ones to the controls after loading. The
    // hive gets no user id beforehand, so a change is judged against the login in use.
    struct Case {
        const char* why;
        bool storedOption, typedOption;
        const char *inUseId, *inUsePassword, *typedId, *typedPassword;
        bool loginChanged;
        // These differ when the id contains a space: the hive keeps "john smith" as typed, while
        // the live login holds "john+smith".
        const char *storedId, *liveId;
    };
    // In the last row the two adjacent literals join into 53 characters, 50 digits and "xyz". The
    // cut at 49 leaves an id ending in 8, both in the hive and in the live login.
    const Case cases[] = {
        {"nothing changed", false, false, "alice", "pw", "alice", "pw", false, "alice", "alice"},
        {"only the letter case changed", false, false, "alice", "pw", "ALICE", "PW", false, "ALICE", "ALICE"},
        {"another user id", false, false, "alice", "pw", "bob", "pw", true, "bob", "bob"},
        {"another password", false, false, "alice", "pw", "alice", "pw2", true, "alice", "alice"},
        {"an id with a space is in use as +", false, false, "john+smith", "pw", "john smith", "pw", false,
         "john smith", "john+smith"},
        {"the option turned on", false, true, "alice", "pw", "alice", "pw", true, "alice", "alice"},
        {"the option turned off", true, false, "alice", "pw", "alice", "pw", true, "alice", "alice"},
        {"the first 49 characters count", false, false, "alice", "pw", "0123456789012345678901234567890123456789"
         "0123456789xyz", "pw", true, "0123456789012345678901234567890123456789012345678",
         "0123456789012345678901234567890123456789012345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh hive, host and page for each row, so that recorded calls and stored values from
        // one row cannot satisfy the checks of the next. The fixture's own w and page stay unused
        // here.
        testing::PrefsWorld world;
        ControlsView controls;
        TickerPage ticker{world.store, world.live, world.state, world.host, world.sheet, world.dialogs, controls};
        world.store.WriteSetting(SettingId::MyOrvia, c.storedOption);
        world.live.SetLogin(c.inUseId, c.inUsePassword);
        ticker.Create();
        ticker.SetActive();
        // The edits are made without any OnCommand, so Apply has to find the login change by
        // reading the controls itself.
        controls.controls.useMyOrvia = c.typedOption;
        controls.controls.userId = c.typedId;
        controls.controls.password = c.typedPassword;
        EXPECT_EQ(ticker.Apply(), ApplyAnswer::Accept);
        EXPECT_EQ(world.host.Called("LoginChanged"), c.loginChanged);
        EXPECT_EQ(world.store.ReadText(names::UserId), c.storedId);
        EXPECT_EQ(world.live.Login().userId, c.liveId);
        EXPECT_EQ(world.store.ReadSetting(SettingId::MyOrvia), c.typedOption ? 1 : 0);
        EXPECT_EQ(world.live.useMyOrvia, c.typedOption);
    }
}

TEST_F(TickerPageTest, OptionWithoutPasswordAsksToSignUpAndTurnsTheOptionOff) {
    // The answer decides only whether the sign-up link is opened. With either one the option ends
    // up off and the user id is still saved.
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        testing::PrefsWorld world;
        ControlsView controls;
        TickerPage ticker{world.store, world.live, world.state, world.host, world.sheet, world.dialogs, controls};
        world.dialogs.signUpAnswer = yes;
        ticker.Create();
        ticker.SetActive();
        controls.controls.useMyOrvia = true;
        controls.controls.userId = "alice";
        controls.controls.password = "";
        EXPECT_EQ(ticker.Apply(), ApplyAnswer::Accept) << "the Apply still succeeds";
        EXPECT_EQ(world.dialogs.signUpAsked, 1);
        // The recorder writes a link as its numeric code, so this text depends on the value of the
        // enumerator and changes if that does.
        EXPECT_EQ(world.host.Called("OpenLink -4"), yes);
        EXPECT_EQ(world.store.ReadSetting(SettingId::MyOrvia), 0);
        EXPECT_FALSE(world.live.useMyOrvia);
        EXPECT_EQ(world.store.ReadText(names::UserId), "alice");
    }
}

TEST_F(TickerPageTest, BoldChangeRebuildsFromTheCacheAndTheSpeedAlonePaintsOnly) {
    Open();
    view.controls.speed = 3;
    page.Apply();
    EXPECT_EQ(w.sheet.fetches, 0) << "a new speed needs no fetch";
    EXPECT_FALSE(w.host.Called("RebuildFromCache"));
    EXPECT_EQ(w.live.tickerSpeed, 3);
    EXPECT_EQ(w.store.ReadSetting(SettingId::TickerSpeed), 3);
    EXPECT_TRUE(w.host.Called("RebuildFonts"));

    // Apply leaves the page unloaded, so it has to be activated again before the next edit. That
    // shows the stored values anew, which is why the bold box is set afterwards.
    page.SetActive();
    view.controls.boldFont = true;
    // Without this, front() below would see a call left from the first Apply.
    w.host.calls.clear();
    page.Apply();
    EXPECT_EQ(w.sheet.fetches, 1);
    // The position matters as well as the call: the request to rebuild from the cache must come
    // before the other calls Apply makes to the host.
    EXPECT_EQ(w.host.calls.front(), "RebuildFromCache");
    EXPECT_EQ(w.store.ReadSetting(SettingId::BoldFont), 1);
    // One Unchanged for each of the two Apply calls.
    EXPECT_EQ(w.sheet.unchanged, 2);
    EXPECT_FALSE(page.Loaded());
}

TEST_F(TickerPageTest, SizeChangeRestartsOnlyWhenDocked) {
    struct Case {
        bool docked;
        int sizeDivisor;
        bool large;
        bool restart;
    };
    // A docked width divisor of 2 means large and 3 means normal. A restart is due when the ticker
    // is docked and the chosen size does not match the divisor: with 2 in force and normal chosen,
    // 3 is wanted, so it restarts.
    const Case cases[] = {
        {true, 3, true, true},    // normal docked width becomes large: 3 - 1 = 2
        {true, 2, true, false},   // already large
        {true, 2, false, true},   // back to normal
        {false, 3, true, false},  // floating: the next docked start takes it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "docked " << c.docked << ", divisor " << c.sizeDivisor << ", large " << c.large);
        testing::PrefsWorld world;
        ControlsView controls;
        TickerPage ticker{world.store, world.live, world.state, world.host, world.sheet, world.dialogs, controls};
        world.host.docked = c.docked;
        world.host.sizeDivisor = c.sizeDivisor;
        ticker.Create();
        ticker.SetActive();
        controls.controls.largeSize = c.large;
        ticker.Apply();
        EXPECT_EQ(world.host.Called("Restart"), c.restart);
        // Size is saved in every row, restart or not, which is how the floating ticker can pick it
        // up later.
        EXPECT_EQ(world.store.ReadSetting(SettingId::TickerSize), c.large ? 1 : 0);
        EXPECT_EQ(world.state.tickerSize, c.large ? 1 : 0);
    }
}

TEST_F(TickerPageTest, EveryApplyReArmsTheTimerAtTheLastValidPosition) {
    struct Case {
        int32_t stored;
        // Successive contents of the minutes box, as typing produces them: "2" is below the range
        // and ignored, then "25" is valid and becomes the position.
        std::vector<const char*> typed;
        int32_t applied;
    };
    // The valid range is 10 to 60. In the last row 60 is accepted and 61 is not, so 60 is applied.
    const Case cases[] = {
        {15, {}, 15},
        {15, {"2", "25"}, 25},
        {15, {"5"}, 15},          // 5 is below the range: the last valid position stays
        {15, {"4", "x", ""}, 15},
        {5, {}, 10},              // never valid in this opening: the nearer end
        {100, {"abc"}, 60},
        {30, {"60", "61"}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        testing::PrefsWorld world;
        ControlsView controls;
        TickerPage ticker{world.store, world.live, world.state, world.host, world.sheet, world.dialogs, controls};
        world.store.WriteNewsRefresh(c.stored);
        world.store.WriteSetting(SettingId::AutoUpdate, 0);  // the timer is re-armed all the same
        ticker.Create();
        ticker.SetActive();
        for (const char* text : c.typed) ticker.OnMinutesText(text);
        ticker.Apply();
        // The hive, the live settings and the timer must all get the same corrected number, not
        // the text last typed.
        EXPECT_EQ(world.store.ReadNewsRefresh(), c.applied);
        EXPECT_EQ(world.live.refreshMinutes, c.applied);
        EXPECT_TRUE(world.host.Called("RearmTimer " + std::to_string(c.applied)));
    }
}

TEST_F(TickerPageTest, UpDownStepsStopAtTheEnds) {
    w.store.WriteNewsRefresh(59);
    Open();
    EXPECT_EQ(page.StepMinutes(+1), "60");
    EXPECT_EQ(page.StepMinutes(+1), "60");
    // Typed text moves the position the arrows step from: 11 goes down to 10, and the next step
    // stays there.
    page.OnMinutesText("11");
    EXPECT_EQ(page.StepMinutes(-1), "10");
    EXPECT_EQ(page.StepMinutes(-1), "10");
}

TEST_F(TickerPageTest, RefetchPendingAsksForAFetchAtApplyAndIsCleared) {
    Open();
    view.controls.userId = "carol";
    // The command marks the refetch as pending. Apply turns that mark into a request to the sheet
    // and clears it, so the same edit is not fetched for twice.
    page.OnCommand(ticker_ids::UserId);
    page.Apply();
    EXPECT_EQ(w.sheet.fetches, 1);
    EXPECT_FALSE(w.state.refetchPending);
}

TEST_F(TickerPageTest, HelpOpensTheHelpPage) {
    page.Help();
    // Comparing the whole list also proves that Help makes no other call to the host, and it works
    // here on a page that was never opened.
    EXPECT_EQ(w.host.calls, std::vector<std::string>{"OpenLink -2"});
}

// "Motion" shows the stored choice or, unset, the desktop's; it is stored only once
// chosen on the page, so an unset one goes on following the desktop.
TEST_F(TickerPageTest, MotionShowsTheChoiceInForceAndIsStoredOnlyWhenChosen) {
    using settings::MotionChoice;
    // Stored 1 is scrolling and 2 is stepping; 0 is unset, and 7 stands for a value that is
    // neither. For the last two the desktop's setting decides what is shown.
    struct Case {
        int32_t stored;
        bool desktopReduces;
        bool shownStep;
        std::optional<int> click;  // the radio clicked before Apply
        int32_t storedAfter;
    };
    const Case cases[] = {
        {0, false, false, std::nullopt, 0},
        {0, true, true, std::nullopt, 0},
        {7, true, true, std::nullopt, 7},  // no choice of ours: left alone
        {1, true, false, std::nullopt, 1},
        {2, false, true, std::nullopt, 2},
        {0, true, true, ticker_ids::MotionScroll, 1},
        {1, false, false, ticker_ids::MotionStep, 2},
    };
    for (const Case& c : cases) {
        testing::PrefsWorld world;
        world.store.WriteSetting(SettingId::Motion, c.stored);
        // Set before the page opens, because loading needs it to pick the radio when the hive
        // holds no choice.
        world.live.desktopReducesMotion = c.desktopReduces;
        ControlsView controls;
        TickerPage ticker{world.store, world.live, world.state, world.host, world.sheet, world.dialogs, controls};
        ticker.Create();
        ticker.SetActive();
        SCOPED_TRACE(std::to_string(c.stored) + (c.desktopReduces ? " reduced" : " animated"));
        EXPECT_EQ(controls.controls.motionStep, c.shownStep);
        if (c.click) {
            // The radio changes first and the command follows. The command is what marks a choice:
            // with 0 stored and a reducing desktop the step radio is already on, yet Apply without
            // a click must leave 0.
            controls.controls.motionStep = *c.click == ticker_ids::MotionStep;
            ticker.OnCommand(*c.click);
        }
        EXPECT_EQ(ticker.Apply(), ApplyAnswer::Accept);
        EXPECT_EQ(world.store.ReadSetting(SettingId::Motion), c.storedAfter);
        // A click wins over the desktop: with 0 stored and a reducing desktop, choosing scroll
        // stores 1 and the live settings stop stepping. Without a click, what was shown stays in
        // force.
        const bool steps = c.click ? *c.click == ticker_ids::MotionStep : c.shownStep;
        EXPECT_EQ(world.live.Steps(), steps);
    }
}

TEST_F(TickerPageTest, PauseOnMouseOverIsOffByDefaultAndAppliedLive) {
    // Nothing is written to the hive first, so the value shown is the setting's default.
    Open();
    EXPECT_FALSE(view.controls.pauseOnMouseOver);
    view.controls.pauseOnMouseOver = true;
    page.OnCommand(ticker_ids::PauseOnMouseOver);
    page.Apply();
    EXPECT_EQ(w.store.ReadSetting(SettingId::PauseOnMouseOver), 1);
    EXPECT_TRUE(w.live.pauseOnMouseOver);
}

}  // namespace
}  // namespace kestrane::prefs
