// The questions and messages the pages show, and the colour chooser. The sheet's
// widgets implement them with message boxes and a colour dialog; the page logic only
// needs the answers.
#pragma once

#include "kestrane/settings/setting_id.h"

namespace kestrane::prefs {

class PageDialogs {
public:
    virtual ~PageDialogs() = default;
    // "Sign up for MyOrvia?", Yes and No; true for Yes.
    virtual bool AskSignUp() = 0;
    // "Warning:" that the personal page chooses the news.
    virtual void WarnNewsChosenByMyOrvia() = 0;
    // "Warning:" that the personal page chooses the stocks.
    virtual void WarnStocksChosenByMyOrvia() = 0;
    // The beep and "Error": no topic selected.
    virtual void ReportEmptySelection() = 0;
    // The chosen colour, or start when the chooser is cancelled.
    virtual settings::ColorRef ChooseColor(settings::ColorRef start) = 0;
};

}  // namespace kestrane::prefs
