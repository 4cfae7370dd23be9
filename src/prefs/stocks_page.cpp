// The "Stocks" tab's logic; see stocks_page.h.
#include "kestrane/prefs/stocks_page.h"

#include "kestrane/prefs/symbol_list.h"

namespace kestrane::prefs {

StocksPage::StocksPage(const settings::SettingsStore& store, settings::LiveSettings& live, PreferencesState& state,
                       PreferencesHost& host, SheetSite& sheet, PageDialogs& dialogs, StocksPageView& view)
    : store_(store), live_(live), state_(state), host_(host), sheet_(sheet), dialogs_(dialogs), view_(view) {}

void StocksPage::Create() {
    symbolsChanged_ = false;
    loaded_ = false;
}

void StocksPage::SetActive() {
    // The list stays in step with the string, so it is loaded once per opening.
    if (loaded_) return;
    loaded_ = true;
    for (const std::string& symbol : SplitSymbols(live_.Login().stockSymbols)) view_.AddRow(symbol);
}

void StocksPage::OnCommand(int controlId) {
    switch (controlId) {
        case stocks_ids::Find: host_.OpenLink(LinkCode::SymbolLookup); break;
        case stocks_ids::Add: Add(); break;
        case stocks_ids::Remove: Remove(); break;
        default: break;
    }
}

void StocksPage::Replace(std::string symbols) {
    store_.WriteStockSymbols(symbols);
    // Swapped in whole: a request built on the UpdateThread copies the old or the new list.
    live_.SetStockSymbols(std::move(symbols));
    symbolsChanged_ = true;
}

void StocksPage::Add() {
    if (live_.useMyOrvia) dialogs_.WarnStocksChosenByMyOrvia();
    state_.refetchPending = true;
    sheet_.Changed();
    std::string symbol = view_.SymbolText().substr(0, TypedSymbolLength);
    if (symbol.empty()) return;
    std::string symbols = live_.Login().stockSymbols;
    if (FindEntry(symbols, symbol)) return;
    std::string added = AppendEntry(symbols, symbol);
    if (added.size() > StoredSymbolsLength) return;
    view_.AddRow(symbol);
    Replace(std::move(added));
}

void StocksPage::Remove() {
    state_.refetchPending = true;
    sheet_.Changed();
    std::optional<std::string> row = view_.SelectedRow();
    if (!row || row->empty()) return;
    std::optional<std::string> rest = RemoveEntry(live_.Login().stockSymbols, *row);
    if (!rest) return;
    view_.DeleteSelectedRow();
    Replace(std::move(*rest));
}

ApplyAnswer StocksPage::Apply() {
    // The flag stays set: every further Apply in this opening asks again.
    if (symbolsChanged_) sheet_.RequestFetch();
    sheet_.Unchanged();
    state_.refetchPending = false;
    return ApplyAnswer::Accept;
}

void StocksPage::Reset() {
    state_.refetchPending = false;
    loaded_ = false;
}

void StocksPage::Help() { host_.OpenLink(LinkCode::Help); }

}  // namespace kestrane::prefs
