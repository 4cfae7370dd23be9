// The sheet's side of the page protocol with recording pages: creation on first
// showing, Apply in page order up to a page that keeps the sheet open, Cancel to the
// pages that exist, the Apply and Help buttons, and the fetches held back until
// every page has applied.
#include <gtest/gtest.h>

#include "kestrane/prefs/property_sheet.h"
#include "prefs_fixture.h"

namespace kestrane::prefs {
namespace {

// Logs each notification into the host's call list, so that its order against the
// fetches shows.
class RecordingPage : public PropertyPage {
public:
    // The log is held by reference and shared by the pages and the host, so it must outlive the
    // page. Each entry starts with the page's name, as in "A Apply".
    RecordingPage(std::string name, testing::RecordingHost& log) : name_(std::move(name)), log_(log) {}
    ApplyAnswer answer = ApplyAnswer::Accept;
    // Null until SetUp fills it in, because the sheet is built from pointers to the pages and
    // cannot exist before them. Apply uses it only when fetchesAtApply is not zero.
    SheetSite* sheet = nullptr;
    int fetchesAtApply = 0;

    void Create() override { Log("Create"); }
    void SetActive() override { Log("SetActive"); }
    void KillActive() override { Log("KillActive"); }
    ApplyAnswer Apply() override {
        Log("Apply");
        for (int i = 0; i < fetchesAtApply; ++i) sheet->RequestFetch();
        // A page without fetches leaves the sheet's changed state alone.
        if (fetchesAtApply) sheet->Unchanged();
        return answer;
    }
    void Reset() override { Log("Reset"); }
    void Help() override { Log("Help"); }

private:
    void Log(const char* what) { log_.calls.push_back(name_ + " " + what); }
    std::string name_;
    testing::RecordingHost& log_;
};

// Close only counts, so a test can go on using the sheet after it.
struct RecordingFrame : SheetFrame {
    bool applyEnabled = false, helpEnabled = false;
    int closed = 0;
    void SetApplyEnabled(bool e) override { applyEnabled = e; }
    void SetHelpEnabled(bool e) override { helpEnabled = e; }
    void Close() override { ++closed; }
};

class PropertySheetTest : public ::testing::Test {
protected:
    testing::RecordingHost host;
    RecordingFrame frame;
    RecordingPage a{"A", host}, b{"B", host}, c{"C", host};
    // The flag beside each page says whether it offers Help. The pages, frame and host are
    // declared above because the sheet is built from them.
    PropertySheet sheet{{{&a, true}, {&b, true}, {&c, false}}, frame, host};

    void SetUp() override {
        a.sheet = b.sheet = c.sheet = &sheet;
        // Leaves "A Create" and "A SetActive" in the log, which is why many tests clear it before
        // the step they check.
        sheet.Show(0);
    }
    using Calls = std::vector<std::string>;
};

TEST_F(PropertySheetTest, PagesAreCreatedWhenFirstShownAndLeftWhenAnotherIsShown) {
    sheet.Show(1);
    sheet.Show(0);
    // The page being left is told before the next one is created, and a second showing of A
    // activates it without another Create.
    EXPECT_EQ(host.calls, (Calls{"A Create", "A SetActive", "A KillActive", "B Create", "B SetActive",
                                 "B KillActive", "A SetActive"}));
    EXPECT_FALSE(sheet.Created(2));
}

TEST_F(PropertySheetTest, OkAppliesTheShownPagesInOrderThenStartsTheFetchesAndCloses) {
    sheet.Show(1);
    b.fetchesAtApply = 2;  // e.g. the bold font and a new login
    a.fetchesAtApply = 1;
    host.calls.clear();
    sheet.Ok();
    // Three requests are made, one by A and two by B. They wait until both pages have applied; the
    // first start then sets fetchRunning, which stops the other two.
    EXPECT_EQ(host.calls, (Calls{"B KillActive", "A Apply", "B Apply", "StartUpdate"}))
        << "one start: the later requests of the same Apply are dropped while it runs";
    EXPECT_EQ(frame.closed, 1);
}

TEST_F(PropertySheetTest, APageThatKeepsTheSheetOpenEndsTheApply) {
    sheet.Show(1);
    sheet.Show(2);
    a.fetchesAtApply = 1;
    b.answer = ApplyAnswer::StayOnPage;
    host.calls.clear();
    sheet.Ok();
    EXPECT_EQ(host.calls, (Calls{"C KillActive", "A Apply", "B Apply", "StartUpdate"}))
        << "C gets no Apply; what A stored is fetched all the same";
    EXPECT_EQ(frame.closed, 0);
    EXPECT_FALSE(sheet.ApplyButton());
    // A asks for a fetch again here, but the one started by Ok still counts as running, so no
    // second StartUpdate follows "B Apply".
    EXPECT_EQ(host.calls.back(), "B Apply") << "no new activation after a rejected Apply";
}

TEST_F(PropertySheetTest, ApplyButtonActivatesTheShownPageAgain) {
    host.calls.clear();
    EXPECT_TRUE(sheet.ApplyButton());
    EXPECT_EQ(host.calls, (Calls{"A KillActive", "A Apply", "A SetActive"}));
    EXPECT_EQ(frame.closed, 0);
}

TEST_F(PropertySheetTest, NoFetchStartsWhileOneRuns) {
    host.fetchRunning = true;
    a.fetchesAtApply = 1;
    sheet.Ok();
    EXPECT_FALSE(host.Called("StartUpdate"));
}

TEST_F(PropertySheetTest, CancelResetsOnlyThePagesThatExist) {
    // Goes from A straight to C, so B is never created and gets no Reset.
    sheet.Show(2);
    host.calls.clear();
    sheet.Cancel();
    EXPECT_EQ(host.calls, (Calls{"A Reset", "C Reset"}));
    EXPECT_EQ(frame.closed, 1);
}

TEST_F(PropertySheetTest, ApplyIsEnabledWhileAPageHasChanges) {
    sheet.Changed();
    EXPECT_TRUE(frame.applyEnabled);
    a.fetchesAtApply = 1;  // its Apply ends with Unchanged
    sheet.ApplyButton();
    EXPECT_FALSE(frame.applyEnabled);
}

TEST_F(PropertySheetTest, HelpOnlyWherePagesOfferIt) {
    EXPECT_TRUE(frame.helpEnabled);
    sheet.Help();
    sheet.Show(2);
    EXPECT_FALSE(frame.helpEnabled);
    // C is shown now, so the call must do nothing even though it bypasses the disabled button.
    sheet.Help();
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "A Help"), 1);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "C Help"), 0);
}

TEST_F(PropertySheetTest, PressOkIsOk) {
    // A page's own request to close takes the same way out as the OK button.
    sheet.PressOk();
    EXPECT_EQ(frame.closed, 1);
}

}  // namespace
}  // namespace kestrane::prefs
