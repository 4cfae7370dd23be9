// The page protocol of the Preferences sheet, as the pages' own interface: the sheet
// tells a page it was created, shown, left, applied, cancelled or asked for help;
// the page tells the sheet it changed, is unchanged again, wants a fetch after the
// Apply, or wants OK pressed.
#pragma once

namespace kestrane::prefs {

enum class ApplyAnswer {
    Accept = 0,      // PSNRET_NOERROR
    StayOnPage = 2,  // PSNRET_INVALID_NOCHANGEPAGE: ends the Apply, the sheet stays open
};

// What a page may ask of the sheet that holds it.
class SheetSite {
public:
    virtual ~SheetSite() = default;
    virtual void Changed() = 0;       // enables Apply
    virtual void Unchanged() = 0;     // this page has nothing left to apply
    // A fetch to start once every page has handled the Apply and the fonts are rebuilt.
    virtual void RequestFetch() = 0;
    virtual void PressOk() = 0;
};

class PropertyPage {
public:
    virtual ~PropertyPage() = default;
    // The page's window was made: the first showing in this opening of the sheet.
    virtual void Create() {}
    virtual void SetActive() {}
    virtual void KillActive() {}  // leaving is always allowed
    virtual ApplyAnswer Apply() { return ApplyAnswer::Accept; }
    virtual void Reset() {}
    virtual void Help() {}
};

}  // namespace kestrane::prefs
