// PropertySheet: the sheet's side of the page protocol, without any window. It
// creates pages when first shown, sends Apply and Cancel to the pages that exist in
// page order, tracks which pages have changes (the Apply button), and starts the
// fetches asked for during an Apply only after every page has handled it.
//
// It does not draw: a SheetFrame (the dialog) shows the buttons and closes.
#pragma once

#include <cstddef>
#include <vector>

#include "kestrane/prefs/page_protocol.h"
#include "kestrane/prefs/preferences_host.h"

namespace kestrane::prefs {

class SheetFrame {
public:
    virtual ~SheetFrame() = default;
    virtual void SetApplyEnabled(bool enabled) = 0;
    virtual void SetHelpEnabled(bool enabled) = 0;
    virtual void Close() = 0;
};

struct SheetEntry {
    PropertyPage* page = nullptr;
    bool helpEnabled = false;
};

class PropertySheet : public SheetSite {
public:
    PropertySheet(std::vector<SheetEntry> pages, SheetFrame& frame, PreferencesHost& host);

    // Shows page index (creating it the first time); the first call shows the first page.
    void Show(size_t index);
    size_t Shown() const { return shown_; }
    bool Created(size_t index) const { return created_.at(index); }

    // The Apply button: applies and shows the page again. false when a page kept the sheet open.
    bool ApplyButton();
    // OK: applies and closes when every page accepted.
    void Ok();
    // Cancel (also Escape and the close button): resets every created page and closes.
    void Cancel();
    void Help();

    // SheetSite, for the page that is calling.
    void Changed() override;
    void Unchanged() override;
    void RequestFetch() override;
    void PressOk() override;

private:
    bool ApplyAll();
    void StartRequestedFetches();
    void UpdateApplyButton();

    std::vector<SheetEntry> pages_;
    std::vector<bool> created_;
    std::vector<bool> changed_;
    SheetFrame& frame_;
    PreferencesHost& host_;
    size_t shown_ = 0;
    bool showing_ = false;
    size_t applying_ = 0;   // the page whose Apply is running, for Unchanged
    bool inApply_ = false;
    size_t fetchesRequested_ = 0;
};

}  // namespace kestrane::prefs
