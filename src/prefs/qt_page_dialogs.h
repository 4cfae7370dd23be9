// The pages' message boxes and colour chooser, owned by the page that shows them.
#pragma once

#include "kestrane/prefs/page_dialogs.h"

class QWidget;

namespace kestrane::prefs {

class QtPageDialogs : public PageDialogs {
public:
    explicit QtPageDialogs(QWidget* owner) : owner_(owner) {}
    bool AskSignUp() override;
    void WarnNewsChosenByMyOrvia() override;
    void WarnStocksChosenByMyOrvia() override;
    void ReportEmptySelection() override;
    settings::ColorRef ChooseColor(settings::ColorRef start) override;

private:
    QWidget* owner_;
};

}  // namespace kestrane::prefs
