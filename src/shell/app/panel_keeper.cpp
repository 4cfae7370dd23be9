// The control panel's sponsor face, SearchBox, tooltips and links out.
#include "panel_keeper.h"

#include "kestrane/linkout/environment.h"
#include "kestrane/platform/program_directory.h"

namespace kestrane::shell {
namespace {

// Where "sponsor.ini" is looked for now; the sponsor's picture is named in it.
std::filesystem::path SponsorIniDirectory() {
    return platform::CurrentProgramFiles().Path(platform::ProgramFile::SponsorIni).parent_path();
}

}  // namespace

// The link-out is handed dde_ and starter_, so the header must keep both declared before linkOut_:
// members are initialised in declaration order, whatever the order written here.
PanelKeeper::PanelKeeper(ProgramState& state, const ModeKeeper& mode, QWidget& window, StripView& strip,
                         std::function<void()> noticesChanged)
    : state_(state), mode_(mode), window_(window), strip_(strip), noticesChanged_(std::move(noticesChanged)),
      starter_(linkout::Environment::FromProcess().Get("PATH")),
      linkOut_(state.settings.hive.get(), linkout::Environment::FromProcess(), platform::CurrentProgramFiles(), dde_,
               starter_) {}

void PanelKeeper::SponsorFaceJob() {
    // "sponsor.ini" is looked for only when the face turns, so the ticks between
    // touch no file.
    const std::filesystem::path iniDirectory =
        sponsorFace_.TurnsAtNextTick() ? SponsorIniDirectory() : std::filesystem::path();
    // On a tick that does not turn the face the path passed is empty. A false result ends the job,
    // so tooltips and strip are left alone.
    if (!sponsorFace_.Tick(iniDirectory)) return;
    // The sponsor's tip is part of the tooltip table, so the table is built again along with the
    // new face.
    BuildTooltips();
    strip_.InvalidateAll();
}

display::SearchBox* PanelKeeper::SearchBoxJob() {
    display::SearchBox* made = display::KeepSearchBox(searchBox_, window_, searchBoxShown_, mode_.SaverShown());
    if (!made) return nullptr;
    // Reached only on the tick that made the box, so each box gets one connection and a search is
    // sent once.
    QObject::connect(made, &display::SearchBox::searchRequested, &window_, [this] {
        const QSize size = strip_.Size();
        // A search is told by a point no click inside the strip can have: with a strip of 400 by
        // 24 it is (399, 25), below the last row, 23.
        OpenLinkAt(QPoint(size.width() - 1, size.height() + 1));
    });
    return made;
}

display::PanelState PanelKeeper::PanelNow(const PressedButtons& pressed) const {
    display::PanelState panel;
    panel.pressed = {pressed.sponsor, pressed.search, pressed.dock, pressed.next};
    panel.showingSponsor = sponsorFace_.ShowingSponsor();
    panel.saverRunning = mode_.SaverShown();
    panel.programDirectory = SponsorIniDirectory();
    return panel;
}

void PanelKeeper::BuildTooltips() {
    const QSize size = strip_.Size();
    strip_.SetTooltips(display::TooltipTable(size.width(), size.height(), size.height(), state_.live.statusLine,
                                             sponsorFace_.SponsorTip()));
}

void PanelKeeper::OpenLinkAt(QPoint point) { OpenLinkWithView(point.x(), point.y(), state_.scroll.Offset()); }

// The code travels as both coordinates: help is (-2, -2), which lies outside the strip, where
// points start at 0.
void PanelKeeper::OpenLinkAction(int code) { OpenLinkWithView(code, code, state_.scroll.Offset()); }

void PanelKeeper::OpenLinkAtOffset(QPoint point, int32_t scrollOffset) {
    OpenLinkWithView(point.x(), point.y(), scrollOffset);
}

QWidget* PanelKeeper::ShownSearchBox() const { return searchBox_ && searchBox_->isVisible() ? searchBox_.get() : nullptr; }

void PanelKeeper::OpenLinkWithView(int32_t x, int32_t y, int32_t scrollOffset) {
    // Held for the call: the links are read from this snapshot.
    const std::shared_ptr<const display::TickerFrameText> text = state_.frame.Latest();
    linkout::OpenLinkView view;
    view.clientWidth = strip_.Size().width();
    view.textOrigin = display::TextOrigin(mode_.SaverShown());
    view.scrollOffset = scrollOffset;
    // Before the first frame there is no text: the width is 0 and the links null, yet the call
    // still goes on to the link-out.
    view.cycleWidth = text ? text->cycleWidth : 0;
    view.links = text ? &text->links : nullptr;
    view.showingSponsor = sponsorFace_.ShowingSponsor();
    // This is the toggled wish, not the widget's visibility, which ShownSearchBox tests; the two
    // can differ until SearchBoxJob next runs.
    view.searchBoxShown = searchBoxShown_;
    view.searchText = searchBox_ ? searchBox_->SearchWords() : std::string();
    const linkout::LinkOutcome outcome = linkOut_.OpenLink(x, y, view);
    strip_.InvalidateAll();
    // Nothing was tried, so the browser notice stays as the last real attempt left it.
    if (outcome == linkout::LinkOutcome::NothingToOpen) return;
    // A menu user sees no stderr: the strip says it until a link opens again.
    const bool missing = outcome == linkout::LinkOutcome::NoBrowser;
    // The exchange yields the old value, so the callback runs only on a change: a first failure
    // calls it, a second in a row does not, and the next link that opens calls it again.
    if (state_.browserMissing.exchange(missing) != missing && noticesChanged_) noticesChanged_();
}

}  // namespace kestrane::shell
