// PreferencesDialog: the sheet's window. Tabs hold the page widgets; OK, Cancel,
// Apply and Help go to the PropertySheet, which runs the page protocol. Internal to
// the prefs library; tests reach it to drive the real dialog.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTabWidget>
#include <memory>
#include <vector>

#include "kestrane/prefs/property_sheet.h"
#include "page_widgets.h"

namespace kestrane::prefs {

class PreferencesDialog : public QDialog, public SheetFrame, public SheetSite {
public:
    PreferencesDialog(QWidget* owner, const settings::SettingsStore& store, settings::LiveSettings& live,
                      PreferencesState& state, PreferencesHost& host);

    QTabWidget* Tabs() const { return tabs_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* ApplyButton() const { return apply_; }
    QPushButton* HelpButton() const { return help_; }
    PartnerPageWidget* Partner() const { return partner_; }

    void SetApplyEnabled(bool enabled) override { apply_->setEnabled(enabled); }
    void SetHelpEnabled(bool enabled) override { help_->setEnabled(enabled); }
    void Close() override { done(Accepted); }

    // The pages talk to the sheet through here, as the sheet exists only after them.
    void Changed() override { sheet_->Changed(); }
    void Unchanged() override { sheet_->Unchanged(); }
    void RequestFetch() override { sheet_->RequestFetch(); }
    void PressOk() override { sheet_->PressOk(); }

    // Escape and the close button are Cancel.
    void reject() override { sheet_->Cancel(); }

private:
    QTabWidget* tabs_;
    QPushButton *ok_, *cancel_, *apply_, *help_;
    std::vector<std::unique_ptr<QWidget>> owned_;
    PartnerPageWidget* partner_ = nullptr;
    std::unique_ptr<PropertySheet> sheet_;
};

}  // namespace kestrane::prefs
