// The sheet's side of the page protocol; see property_sheet.h.
#include "kestrane/prefs/property_sheet.h"

#include <algorithm>

namespace kestrane::prefs {

// Drives the pages through their life: created on first showing, made active or inactive as tabs
// change, then applied or reset. Per page it tracks whether it was created and whether it has
// changes, and the Apply button is enabled while some page has changes. Fetches requested during
// an apply are counted and started only after the pages are done.
PropertySheet::PropertySheet(std::vector<SheetEntry> pages, SheetFrame& frame, PreferencesHost& host)
    : pages_(std::move(pages)),
      created_(pages_.size(), false),
      changed_(pages_.size(), false),
      frame_(frame),
      host_(host) {}

void PropertySheet::Show(size_t index) {
    if (index >= pages_.size()) return;
    if (showing_) {
        if (index == shown_) return;
        pages_[shown_].page->KillActive();
    }
    shown_ = index;
    showing_ = true;
    // Marked before the call, so Create runs once per page even if it leads back here.
    if (!created_[index]) {
        created_[index] = true;
        pages_[index].page->Create();
    }
    frame_.SetHelpEnabled(pages_[index].helpEnabled);
    pages_[index].page->SetActive();
}

bool PropertySheet::ApplyAll() {
    if (showing_) pages_[shown_].page->KillActive();
    fetchesRequested_ = 0;
    inApply_ = true;
    bool accepted = true;
    for (size_t i = 0; i < pages_.size() && accepted; ++i) {
        // A page never shown has nothing to store. The loop ends at the first refusal: if page 1
        // refuses, page 2 is not asked, while page 0 has already been applied.
        if (!created_[i]) continue;
        applying_ = i;
        accepted = pages_[i].page->Apply() == ApplyAnswer::Accept;
    }
    inApply_ = false;
    // The pages have stored everything and rebuilt the fonts: only now may an
    // UpdateThread read the settings and measure with the fonts.
    StartRequestedFetches();
    return accepted;
}

void PropertySheet::StartRequestedFetches() {
    // In request order; each one is dropped while an earlier one still runs.
    for (size_t i = 0; i < fetchesRequested_; ++i) {
        if (!host_.FetchInProgress()) host_.StartUpdate();
    }
    fetchesRequested_ = 0;
}

bool PropertySheet::ApplyButton() {
    bool accepted = ApplyAll();
    // ApplyAll made the shown page inactive, and the window stays open.
    if (accepted && showing_) pages_[shown_].page->SetActive();
    return accepted;
}

void PropertySheet::Ok() {
    if (ApplyAll()) frame_.Close();
}

void PropertySheet::Cancel() {
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (created_[i]) pages_[i].page->Reset();
    }
    frame_.Close();
}

void PropertySheet::Help() {
    if (showing_ && pages_[shown_].helpEnabled) pages_[shown_].page->Help();
}

void PropertySheet::Changed() {
    // During an apply the mark belongs to the page being applied: with page 2 visible and page 0
    // applying, flag 0 changes.
    if (showing_) changed_[inApply_ ? applying_ : shown_] = true;
    UpdateApplyButton();
}

void PropertySheet::Unchanged() {
    if (showing_) changed_[inApply_ ? applying_ : shown_] = false;
    UpdateApplyButton();
}

void PropertySheet::RequestFetch() {
    if (inApply_) {
        ++fetchesRequested_;
    } else if (!host_.FetchInProgress()) {
        host_.StartUpdate();
    }
}

void PropertySheet::PressOk() { Ok(); }

void PropertySheet::UpdateApplyButton() {
    frame_.SetApplyEnabled(std::any_of(changed_.begin(), changed_.end(), [](bool c) { return c; }));
}

}  // namespace kestrane::prefs
