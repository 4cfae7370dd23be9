// PanelKeeper: the control panel's live parts. It turns the sponsor button's face,
// keeps the SearchBox over the text while it is to be shown, builds the strip's
// tooltips, and sends a headline, the sponsor's page, a search or an action code
// out through the link-out with what the strip shows now.
//
// It does not paint: the StripView paints the panel from PanelNow(), and repaints
// when this asks it to.
#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>

#include "kestrane/display/search_box.h"
#include "kestrane/display/sponsor_face.h"
#include "kestrane/linkout/open_link.h"
#include "mode_keeper.h"
#include "program_state.h"
#include "strip_view.h"

namespace kestrane::shell {

class PanelKeeper {
public:
    // `window`: the TickerWindow's own, the SearchBox's parent; `strip` shows it.
    // `noticesChanged`: a link found no browser, or one opened after that; the text
    // is to be shown again with its standing notices.
    PanelKeeper(ProgramState& state, const ModeKeeper& mode, QWidget& window, StripView& strip,
                std::function<void()> noticesChanged);

    // Timer 4's jobs. SearchBoxJob returns the box when it made one, for the
    // owner's context menu; it connects the search itself.
    void SponsorFaceJob();
    display::SearchBox* SearchBoxJob();

    bool SearchBoxShown() const { return searchBoxShown_; }
    void ToggleSearchBox() { searchBoxShown_ = !searchBoxShown_; }
    // The panel as it is to be painted now, with these buttons pressed.
    display::PanelState PanelNow(const PressedButtons& pressed) const;
    void BuildTooltips();

    void OpenLinkAt(QPoint point);  // a headline, the sponsor's page or a search
    void OpenLinkAction(int code);  // -2 help, -3 partner site, -4 sign-up page
    // As OpenLinkAt, with the text's position under the point taken at this offset.
    void OpenLinkAtOffset(QPoint point, int32_t scrollOffset);

    // The SearchBox while it shows, else null; the sponsor button's tip.
    QWidget* ShownSearchBox() const;
    const std::string& SponsorTip() const { return sponsorFace_.SponsorTip(); }

private:
    void OpenLinkWithView(int32_t x, int32_t y, int32_t scrollOffset);

    ProgramState& state_;
    const ModeKeeper& mode_;
    QWidget& window_;
    StripView& strip_;
    std::function<void()> noticesChanged_;
    display::SponsorFace sponsorFace_;
    bool searchBoxShown_ = false;
    std::unique_ptr<display::SearchBox> searchBox_;
    // Headlines, the sponsor's page and the searches go out through these.
    linkout::NoDdeTransport dde_;
    linkout::DetachedProcessStarter starter_;
    linkout::LinkOut linkOut_;
};

}  // namespace kestrane::shell
