// StocksPage: the "Stocks" tab's logic. Add and Remove change the live symbol string
// and the stored "Stock Symbols" at once; Apply only asks for new content when the
// list changed in this opening, and Cancel keeps every change.
//
// The edit and the sorted list are behind StocksPageView; this class has no widgets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestrane/prefs/page_dialogs.h"
#include "kestrane/prefs/page_protocol.h"
#include "kestrane/prefs/preferences_host.h"
#include "kestrane/prefs/preferences_state.h"
#include "kestrane/settings/settings_store.h"
#include "kestrane/settings/live_settings.h"

namespace kestrane::prefs {

namespace stocks_ids {
inline constexpr int Symbol = 1001, List = 1002, Find = 1005, Add = 1006, Remove = 1007;
}  // namespace stocks_ids

class StocksPageView {
public:
    virtual ~StocksPageView() = default;
    virtual void AddRow(const std::string& symbol) = 0;  // the list keeps its rows sorted
    virtual void DeleteSelectedRow() = 0;
    virtual std::string SymbolText() const = 0;                 // edit 1001
    virtual std::optional<std::string> SelectedRow() const = 0;  // nullopt: none selected
};

class StocksPage : public PropertyPage {
public:
    StocksPage(const settings::SettingsStore& store, settings::LiveSettings& live, PreferencesState& state,
               PreferencesHost& host, SheetSite& sheet, PageDialogs& dialogs, StocksPageView& view);

    void Create() override;
    void SetActive() override;
    ApplyAnswer Apply() override;
    void Reset() override;
    void Help() override;

    // A command from a control, whatever its notification.
    void OnCommand(int controlId);

    bool SymbolsChanged() const { return symbolsChanged_; }

private:
    void Add();
    void Remove();
    void Replace(std::string symbols);

    const settings::SettingsStore& store_;
    settings::LiveSettings& live_;
    PreferencesState& state_;
    PreferencesHost& host_;
    SheetSite& sheet_;
    PageDialogs& dialogs_;
    StocksPageView& view_;
    bool loaded_ = false;
    bool symbolsChanged_ = false;
};

}  // namespace kestrane::prefs
