// The "Stocks" page and the "+"-joined symbol string over a real hive: Add and Remove
// as one table, the rows, the warning, Apply's fetch and Cancel keeping the changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "kestrane/prefs/stocks_page.h"
#include "kestrane/prefs/symbol_list.h"
#include "prefs_fixture.h"

namespace kestrane::prefs {
namespace {

// The sorted list and the edit as plain values.
struct ListView : StocksPageView {
    std::vector<std::string> rows;  // kept sorted, as the list box keeps them
    // An index into rows. Inserting a row above it makes it point at another symbol, so select
    // after adding.
    std::optional<size_t> selected;
    std::string typed;
    void AddRow(const std::string& s) override {
        // Plain byte order: capitals come before '^', and '^' before small letters. That is why
        // "^DJI" follows "MSFT" and "ibm" follows "IBM" in the expected rows.
        rows.insert(std::upper_bound(rows.begin(), rows.end(), s), s);
    }
    void DeleteSelectedRow() override {
        // Needs a selected row, since an empty optional must not be dereferenced.
        rows.erase(rows.begin() + long(*selected));
        selected.reset();
    }
    std::string SymbolText() const override { return typed; }
    std::optional<std::string> SelectedRow() const override {
        if (!selected) return std::nullopt;
        return rows[*selected];
    }
    void Select(const std::string& row) {
        // The row must be present: for a missing one the index would equal rows.size(), one past
        // the last row.
        selected = size_t(std::find(rows.begin(), rows.end(), row) - rows.begin());
    }
};

class StocksPageTest : public ::testing::Test {
protected:
    testing::PrefsWorld w;
    ListView view;
    StocksPage page{w.store, w.live, w.state, w.host, w.sheet, w.dialogs, view};

    void Open(const std::string& symbols) {
        // Sets only the live string, which is where the page takes its rows from. The store keeps
        // what it had until a command writes it.
        w.live.SetStockSymbols(symbols);
        page.Create();
        page.SetActive();
    }
    std::string Live() const { return w.live.Login().stockSymbols; }
};

TEST_F(StocksPageTest, AddAndRemoveKeepAWellFormedString) {
    struct Case {
        const char* why;
        std::string before;
        char action;  // 'A' add the typed text, 'R' remove the selected row
        std::string text;
        std::string after;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"append with +", "IBM", 'A', "MSFT", "IBM+MSFT", {"IBM", "MSFT"}},
        {"to an empty list, no +", "", 'A', "MSFT", "MSFT", {"MSFT"}},
        {"a duplicate adds nothing", "IBM+MSFT", 'A', "MSFT", "IBM+MSFT", {"IBM", "MSFT"}},
        {"part of an entry is no entry", "IBM", 'A', "IB", "IBM+IB", {"IB", "IBM"}},
        {"letter case counts", "IBM", 'A', "ibm", "IBM+ibm", {"IBM", "ibm"}},
        {"twelve characters typed, nine taken", "", 'A', "ABCDEFGHIJKL", "ABCDEFGHI", {"ABCDEFGHI"}},
        {"empty symbol", "IBM", 'A', "", "IBM", {"IBM"}},
        {"the whole entry, not the longer one", "IBMX+IBM", 'R', "IBM", "IBMX", {"IBMX"}},
        {"the only entry", "IBM", 'R', "IBM", "", {}},
        {"the first entry", "A+B+C", 'R', "A", "B+C", {"B", "C"}},
        {"a middle entry", "A+B+C", 'R', "B", "A+C", {"A", "C"}},
        {"the last entry", "A+B+C", 'R', "C", "A+B", {"A", "B"}},
        {"no row selected", "A+B", 'R', "", "A+B", {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        testing::PrefsWorld world;
        ListView list;
        StocksPage stocks{world.store, world.live, world.state, world.host, world.sheet, world.dialogs, list};
        world.live.SetStockSymbols(c.before);
        // Some cases change nothing, and the store must then still equal the expected text, so it
        // starts with the same string as the live settings.
        world.store.WriteStockSymbols(c.before);
        stocks.Create();
        stocks.SetActive();
        if (c.action == 'A') {
            list.typed = c.text;
            stocks.OnCommand(stocks_ids::Add);
        } else {
            // Empty text in a Remove case stands for no selection.
            if (!c.text.empty()) list.Select(c.text);
            stocks.OnCommand(stocks_ids::Remove);
        }
        EXPECT_EQ(world.live.Login().stockSymbols, c.after);
        EXPECT_EQ(world.store.ReadStockSymbols(), c.after) << "stored at once";
        EXPECT_EQ(list.rows, c.rows);
        // SymbolsChanged tells a real change from a mere press of the button: adding the duplicate
        // "MSFT" leaves it false, while refetchPending is set either way.
        EXPECT_EQ(stocks.SymbolsChanged(), c.after != c.before);
        EXPECT_TRUE(world.state.refetchPending) << "even when nothing changed";
        EXPECT_EQ(world.sheet.changed, 1);
    }
}

TEST_F(StocksPageTest, DefaultListShowsSevenSortedRows) {
    Open(std::string(settings::DefaultStockSymbols));
    EXPECT_EQ(view.rows, (std::vector<std::string>{"IBM", "INTC", "MSFT", "^DJI", "^IXIC", "^SPC", "^XAM"}));
    // Activating the page again must not append the seven symbols a second time.
    page.SetActive();
    EXPECT_EQ(view.rows.size(), 7u) << "loaded once per opening";
}

TEST_F(StocksPageTest, ARowMissingFromTheStringStays) {
    Open("A+B");
    // Put into the view directly, so the row has no entry in the symbol string. Remove finds
    // nothing to take out and must leave both the string and the row alone.
    view.AddRow("Z");
    view.Select("Z");
    page.OnCommand(stocks_ids::Remove);
    EXPECT_EQ(Live(), "A+B");
    EXPECT_EQ(view.rows.size(), 3u);
}

TEST_F(StocksPageTest, AddWarnsUnderThePersonalPageAndAddsAllTheSame) {
    w.live.useMyOrvia = true;
    Open("IBM");
    view.typed = "MSFT";
    page.OnCommand(stocks_ids::Add);
    EXPECT_EQ(w.dialogs.stocksWarnings, 1);
    EXPECT_EQ(Live(), "IBM+MSFT");
}

TEST_F(StocksPageTest, AddStopsWhereTheStoreWouldCutTheList) {
    std::string full;
    // Nineteen entries of 9 characters and the 18 plus signs between them make 171 + 18 = 189.
    // AppendEntry joins without looking for duplicates, which the page's Add would refuse.
    for (int i = 0; i < 19; ++i) full = AppendEntry(full, "ABCDEFGHI");  // 189 characters
    Open(full);
    view.typed = "XY";
    page.OnCommand(stocks_ids::Add);
    EXPECT_EQ(Live(), full + "+XY");  // 192: fits in 199
    view.typed = "LONGSYMBL";
    page.OnCommand(stocks_ids::Add);  // 202: would be stored cut
    EXPECT_EQ(Live(), full + "+XY");
    // The 19 equal entries each have a row and "XY" makes 20; the refused symbol must not leave a
    // row behind.
    EXPECT_EQ(view.rows.size(), 20u);
    EXPECT_EQ(w.store.ReadStockSymbols(), Live()) << "the stored list reads back whole";
}

TEST_F(StocksPageTest, ApplyFetchesAfterAChangeEveryTimeAndCancelKeepsTheChanges) {
    Open("IBM");
    page.Apply();
    EXPECT_EQ(w.sheet.fetches, 0) << "no change, no fetch";
    view.typed = "MSFT";
    page.OnCommand(stocks_ids::Add);
    page.Apply();
    // Apply clears refetchPending but not the page's record that the symbols changed, so a second
    // Apply without a new edit asks for another fetch.
    page.Apply();
    EXPECT_EQ(w.sheet.fetches, 2);
    EXPECT_FALSE(w.state.refetchPending);
    // Add wrote the store and the live string at once, and Reset does not take that back.
    page.Reset();
    EXPECT_EQ(w.store.ReadStockSymbols(), "IBM+MSFT");
    EXPECT_EQ(Live(), "IBM+MSFT");
}

TEST_F(StocksPageTest, FindAndHelpOpenTheirPages) {
    Open("IBM");
    page.OnCommand(stocks_ids::Find);
    page.Help();
    // The recording host logs link codes as numbers: Find opens -1 and Help opens -2. Neither
    // counts as an edit.
    EXPECT_EQ(w.host.calls, (std::vector<std::string>{"OpenLink -1", "OpenLink -2"}));
    EXPECT_EQ(w.sheet.changed, 0);
}

TEST(SymbolList, SplitSkipsEmptyPiecesOfAStoredString) {
    EXPECT_EQ(SplitSymbols("+A++B+"), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(SplitSymbols("").empty());
    // The result is a character offset: 5 is the place just after "IBMX+". The match at offset 0
    // is refused because an X follows it where a plus or the end must stand.
    EXPECT_EQ(FindEntry("IBMX+IBM", "IBM"), 5u);
    // "IBM" occurs twice here, but one has an X before it and the other an X after it, so neither
    // is a whole entry.
    EXPECT_EQ(FindEntry("XIBM+IBMX", "IBM"), std::nullopt);
}

}  // namespace
}  // namespace kestrane::prefs
