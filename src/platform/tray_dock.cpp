// Xlib implementation of the tray docking: invisible XEmbed icons docked through
// SYSTEM_TRAY_REQUEST_DOCK, the panel found by climbing from them, and the docked
// TickerWindow reparented into the panel over them.
#include "kestrane/platform/tray_dock.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <string>
#include <vector>

#include "x11_util.h"

namespace kestrane::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long SystemTrayRequestDock = 0;
constexpr long XEmbedMapped = 1;
// A tray that takes icons without widening (one that stacks them vertically)
// would never reach the target; stop after this many icons in a row gave nothing.
constexpr int MaxStalledIcons = 3;
// Before the panel is known, an icon is taken to sit in an area this high.
constexpr int AssumedAreaHeight = ReservedIconSize + 4;
// A tray relays out its icons in bursts of ConfigureNotify; measure after a pause.
constexpr std::chrono::milliseconds SettlePause(25);
constexpr size_t MaxWatchedWindows = 4 * MaxReservedIcons;
// Our icons carry this class, so nobody mistakes them for a ticker window.
constexpr const char* IconInstanceName = "kestrane-tray-room";
constexpr const char* IconClassName = "KestraneTrayRoom";

// Where our icons are, in the panel's coordinates.
struct IconSpan {
    Window panel = 0;
    int embedded = 0;
    DockRect span;
};

class XTrayDock final : public TrayDock {
public:
    explicit XTrayDock(x11::DisplayHandle display)
        : display_(std::move(display)),
          d_(display_.get()),
          screen_(DefaultScreen(d_)),
          root_(RootWindow(d_, screen_)),
          trayAtom_(Intern(("_NET_SYSTEM_TRAY_S" + std::to_string(screen_)).c_str())),
          opcodeAtom_(Intern("_NET_SYSTEM_TRAY_OPCODE")),
          visualAtom_(Intern("_NET_SYSTEM_TRAY_VISUAL")),
          xembedInfoAtom_(Intern("_XEMBED_INFO")),
          clientListAtom_(Intern("_NET_CLIENT_LIST")),
          windowTypeAtom_(Intern("_NET_WM_WINDOW_TYPE")),
          dockTypeAtom_(Intern("_NET_WM_WINDOW_TYPE_DOCK")),
          strutPartialAtom_(Intern("_NET_WM_STRUT_PARTIAL")),
          strutAtom_(Intern("_NET_WM_STRUT")),
          idMask_(x11::ResourceIdMask(d_)) {}

    ~XTrayDock() override { ReleaseTrayRoom(); }

    bool TrayAvailable() override { return TrayOwner() != 0; }
    int ScreenWidth() const override { return DisplayWidth(d_, screen_); }
    int ScreenHeight() const override { return DisplayHeight(d_, screen_); }

    bool TaskbarEdgeCheck(bool undocked) override {
        if (undocked) return false;
        Window panel = Panel();
        if (panel == 0) return false;
        auto box = x11::BoxIn(d_, panel, root_);
        if (!box) return false;
        return PanelAtSideEdge(DockRect{box->x, box->y, box->width, box->height}, ScreenWidth(),
                               ScreenHeight(), Strut(panel));
    }

    TrayRoom ReserveTrayRoom(int sizeDivisor, std::chrono::milliseconds perIconWait) override {
        if (!icons_.empty()) return room_;
        Window owner = TrayOwner();
        if (owner == 0) return TrayRoom{};
        int divisor = sizeDivisor >= 1 ? sizeDivisor : SizeDivisor(0);
        int target = ScreenWidth() / divisor;

        Window knownPanel = PanelOfOwner(owner);
        int areaHeight = AssumedAreaHeight;
        if (auto box = knownPanel != 0 ? x11::BoxIn(d_, knownPanel, root_) : std::nullopt) {
            areaHeight = box->height;
        }
        int growth = 0;
        int estimate = 0;
        int stalled = 0;
        while (static_cast<int>(icons_.size()) < MaxReservedIcons && growth < target &&
               stalled < MaxStalledIcons) {
            Window icon = CreateIcon(owner);
            if (icon == 0) break;
            icons_.push_back(icon);
            if (!RequestDock(owner, icon)) break;
            IconSpan now = AwaitGrowth(growth, Clock::now() + perIconWait);
            if (now.embedded == 0) {
                estimate += EstimatedIconGrowth(areaHeight);
                growth = estimate;
            } else {
                stalled = now.span.width > growth ? 0 : stalled + 1;
                growth = now.span.width;
            }
        }
        IconSpan final = AwaitAllEmbedded(Clock::now() + perIconWait);
        room_ = RoomFromGrowth(final.span.width, static_cast<int>(icons_.size()), target);
        if (room_.status != ReserveStatus::Reserved) {
            DestroyIcons();
            return room_;
        }
        room_.panel = final.panel;
        room_.ClockWidth = ClockWidth(final);
        return room_;
    }

    TrayRoom Room() const override { return room_; }

    void ReleaseTrayRoom() override {
        DestroyIcons();
        room_ = TrayRoom{};
    }

    DockedPlacement ComputeDockedPlacement() override {
        DockedPlacement placement;
        if (icons_.empty() || room_.status != ReserveStatus::Reserved) return placement;
        IconSpan now = CurrentSpan();
        if (now.embedded == 0 || now.panel == 0) return placement;
        placement.panel = now.panel;
        placement.rect = TickerOverIcons(now.span, room_.ReservedWidth);
        placement.layout = InView(now.panel, placement.rect) ? DockedLayout::Placed
                                                             : DockedLayout::PanelHidden;
        return placement;
    }

    DockedPlacement PlaceDockedWindow(XWindowId window) override {
        DockedPlacement placement = ComputeDockedPlacement();
        if (placement.layout != DockedLayout::Placed || window == 0) return placement;
        const DockRect& r = placement.rect;
        x11::ErrorTrap trap(d_);
        if (x11::ParentOf(d_, window) != placement.panel) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(d_, window, &attributes) != 0 &&
                attributes.map_state != IsUnmapped) {
                XUnmapWindow(d_, window);
            }
            XSetWindowAttributes change{};
            change.override_redirect = True;
            XChangeWindowAttributes(d_, window, CWOverrideRedirect, &change);
            XReparentWindow(d_, window, placement.panel, r.x, r.y);
        }
        XMoveResizeWindow(d_, window, r.x, r.y, static_cast<unsigned>(std::max(1, r.width)),
                          static_cast<unsigned>(std::max(1, r.height)));
        XMapRaised(d_, window);
        if (trap.Failed()) placement.layout = DockedLayout::TrayGone;
        return placement;
    }

private:
    Atom Intern(const char* name) { return XInternAtom(d_, name, False); }

    Window TrayOwner() {
        x11::ErrorTrap trap(d_);
        Window owner = XGetSelectionOwner(d_, trayAtom_);
        return trap.Failed() ? 0 : owner;
    }

    // The panel is best known from an icon it holds; before any is docked, it is
    // the largest viewable dock window of the client that owns the tray.
    Window Panel() {
        IconSpan now = CurrentSpan();
        if (now.panel != 0) return now.panel;
        Window owner = TrayOwner();
        return owner != 0 ? PanelOfOwner(owner) : 0;
    }

    Window PanelOfOwner(Window owner) {
        if (idMask_ == 0) return 0;
        unsigned long client = owner & ~idMask_;
        std::vector<Window> candidates = x11::ChildrenOf(d_, root_);
        for (long id : x11::LongProperty(d_, root_, clientListAtom_, XA_WINDOW, 4096)) {
            candidates.push_back(static_cast<Window>(id));
        }
        Window best = 0;
        long bestArea = 0;
        for (Window w : candidates) {
            if (w == owner || (w & ~idMask_) != client || !IsDock(w)) continue;
            auto box = x11::BoxIn(d_, w, root_);
            if (!box || !box->viewable) continue;
            long area = static_cast<long>(box->width) * box->height;
            if (area > bestArea) {
                best = w;
                bestArea = area;
            }
        }
        return best;
    }

    bool IsDock(Window w) {
        for (long type : x11::LongProperty(d_, w, windowTypeAtom_, XA_ATOM, 16)) {
            if (static_cast<Atom>(type) == dockTypeAtom_) return true;
        }
        return false;
    }

    std::optional<PanelStrut> Strut(Window panel) {
        std::vector<long> items = x11::LongProperty(d_, panel, strutPartialAtom_, XA_CARDINAL, 12);
        if (items.size() < 4) items = x11::LongProperty(d_, panel, strutAtom_, XA_CARDINAL, 4);
        if (items.size() < 4) return std::nullopt;
        return PanelStrut{items[0], items[1], items[2], items[3]};
    }

    // The visual the tray asks icons to use; a 32-bit one lets them be transparent.
    std::optional<XVisualInfo> TrayVisual(Window owner) {
        std::vector<long> id = x11::LongProperty(d_, owner, visualAtom_, XA_VISUALID, 1);
        if (id.empty()) return std::nullopt;
        XVisualInfo wanted{};
        wanted.visualid = static_cast<VisualID>(id[0]);
        wanted.screen = screen_;
        int count = 0;
        XVisualInfo* found = XGetVisualInfo(d_, VisualIDMask | VisualScreenMask, &wanted, &count);
        if (found == nullptr) return std::nullopt;
        XVisualInfo info = found[0];
        XFree(found);
        return info;
    }

    Window CreateIcon(Window owner) {
        x11::ErrorTrap trap(d_);
        XSetWindowAttributes attributes{};
        unsigned long mask = 0;
        int depth = CopyFromParent;
        Visual* visual = CopyFromParent;
        auto trayVisual = TrayVisual(owner);
        if (trayVisual && trayVisual->depth == 32) {
            // An all-zero ARGB pixel is fully transparent.
            depth = 32;
            visual = trayVisual->visual;
            attributes.colormap = XCreateColormap(d_, root_, visual, AllocNone);
            attributes.background_pixel = 0;
            attributes.border_pixel = 0;
            mask = CWColormap | CWBackPixel | CWBorderPixel;
        } else {
            // The parent's background shows through, whatever the tray paints.
            attributes.background_pixmap = ParentRelative;
            mask = CWBackPixmap;
        }
        attributes.event_mask = StructureNotifyMask;
        mask |= CWEventMask;
        Window icon = XCreateWindow(d_, root_, 0, 0, ReservedIconSize, ReservedIconSize, 0, depth,
                                    InputOutput, visual, mask, &attributes);

        // Without size hints some trays give an icon a single pixel.
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = PMinSize | PMaxSize | PBaseSize;
        hints->min_width = hints->max_width = hints->base_width = ReservedIconSize;
        hints->min_height = hints->max_height = hints->base_height = ReservedIconSize;
        XSetWMNormalHints(d_, icon, hints);
        XFree(hints);

        XClassHint classHint{const_cast<char*>(IconInstanceName), const_cast<char*>(IconClassName)};
        XSetClassHint(d_, icon, &classHint);

        long info[2] = {0, XEmbedMapped};  // XEmbed version 0, map me when embedded
        XChangeProperty(d_, icon, xembedInfoAtom_, xembedInfoAtom_, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(info), 2);
        if (trap.Failed()) {
            XDestroyWindow(d_, icon);
            return 0;
        }
        return icon;
    }

    bool RequestDock(Window owner, Window icon) {
        x11::ErrorTrap trap(d_);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = owner;
        event.xclient.message_type = opcodeAtom_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = SystemTrayRequestDock;
        event.xclient.data.l[2] = static_cast<long>(icon);
        XSendEvent(d_, owner, False, NoEventMask, &event);
        return !trap.Failed();
    }

    // Waits until our icons span more than `previous` pixels, or the deadline.
    IconSpan AwaitGrowth(int previous, Clock::time_point deadline) {
        for (;;) {
            x11::WaitUntilQuiet(d_, SettlePause, deadline);
            IconSpan now = Measure();
            if (now.span.width > previous || Clock::now() >= deadline) return now;
            if (!x11::WaitForEvent(d_, deadline)) return Measure();
        }
    }

    IconSpan AwaitAllEmbedded(Clock::time_point deadline) {
        for (;;) {
            x11::WaitUntilQuiet(d_, SettlePause, deadline);
            IconSpan now = Measure();
            if (now.embedded == static_cast<int>(icons_.size()) || Clock::now() >= deadline) {
                return now;
            }
            if (!x11::WaitForEvent(d_, deadline)) return Measure();
        }
    }

    // The span measured last, measured again only when one of the windows it
    // depends on has changed: the layout pass runs every 500 ms, and most passes
    // find nothing changed.
    IconSpan CurrentSpan() {
        if (DrainChangesOfWatched() || !cachedSpan_) return Measure();
        return *cachedSpan_;
    }

    // Relayouts of the tray move our icons' holders without telling the icons, so
    // every window between an icon and the panel is watched, and the panel too.
    void Watch(Window window, long mask) {
        if (window == 0 || std::find(watched_.begin(), watched_.end(), window) != watched_.end()) {
            return;
        }
        // Windows that went away stay listed; a tray that keeps recreating its
        // slots must not grow the list for ever (forgetting costs one re-measure).
        if (watched_.size() >= MaxWatchedWindows) watched_.clear();
        x11::ErrorTrap trap(d_);
        XSelectInput(d_, window, mask);
        if (!trap.Failed()) watched_.push_back(window);
    }

    // true if any queued event is about an icon or a watched window; our own
    // TickerWindow's moves inside the panel are not.
    bool DrainChangesOfWatched() {
        bool changed = false;
        XEvent event;
        while (XPending(d_) > 0) {
            XNextEvent(d_, &event);
            Window subject = SubjectOf(event);
            if (std::find(watched_.begin(), watched_.end(), subject) != watched_.end() ||
                std::find(icons_.begin(), icons_.end(), subject) != icons_.end()) {
                changed = true;
            }
        }
        return changed;
    }

    static Window SubjectOf(const XEvent& event) {
        switch (event.type) {
            case ConfigureNotify: return event.xconfigure.window;
            case ReparentNotify: return event.xreparent.window;
            case DestroyNotify: return event.xdestroywindow.window;
            case MapNotify: return event.xmap.window;
            case UnmapNotify: return event.xunmap.window;
            case GravityNotify: return event.xgravity.window;
            case CirculateNotify: return event.xcirculate.window;
            default: return event.xany.window;
        }
    }

    // The union of the boxes that hold our embedded icons (each icon's parent, the
    // tray's slot for it), in the coordinates of the panel that holds the first.
    // The result is kept for CurrentSpan.
    IconSpan Measure() {
        IconSpan result;
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        for (Window icon : icons_) {
            Window slot = x11::ParentOf(d_, icon);
            if (slot == 0 || slot == root_) continue;
            if (result.panel == 0) result.panel = PanelAbove(icon);
            if (result.panel == 0) continue;
            WatchBetween(icon, result.panel);
            Window holder = slot == result.panel ? icon : slot;
            auto box = x11::BoxIn(d_, holder, result.panel);
            if (!box || !box->viewable) continue;
            if (result.embedded == 0) {
                left = box->x;
                top = box->y;
                right = box->x + box->width;
                bottom = box->y + box->height;
            } else {
                left = std::min(left, box->x);
                top = std::min(top, box->y);
                right = std::max(right, box->x + box->width);
                bottom = std::max(bottom, box->y + box->height);
            }
            ++result.embedded;
        }
        if (result.embedded > 0) result.span = DockRect{left, top, right - left, bottom - top};
        cachedSpan_ = result;
        return result;
    }

    void WatchBetween(Window icon, Window panel) {
        Watch(panel, StructureNotifyMask | SubstructureNotifyMask);
        for (Window w = x11::ParentOf(d_, icon); w != 0 && w != panel && w != root_;
             w = x11::ParentOf(d_, w)) {
            Watch(w, StructureNotifyMask);
        }
    }

    // The panel: the highest ancestor below the root that names itself with
    // WM_CLASS (a window manager's frame does not), else the root's child.
    Window PanelAbove(Window icon) {
        Window panel = 0;
        Window rootChild = 0;
        for (Window w = x11::ParentOf(d_, icon); w != 0 && w != root_; w = x11::ParentOf(d_, w)) {
            if (x11::HasProperty(d_, w, XA_WM_CLASS)) panel = w;
            rootChild = w;
            if (x11::ParentOf(d_, w) == 0) return 0;  // vanished while climbing
        }
        return panel != 0 ? panel : rootChild;
    }

    // A panel-drawn clock has no window: what lies right of our icons counts.
    int ClockWidth(const IconSpan& span) {
        auto panel = x11::BoxIn(d_, span.panel, span.panel);
        if (!panel) return 0;
        return std::max(0, panel->width - (span.span.x + span.span.width));
    }

    bool InView(Window panel, const DockRect& rect) {
        auto box = x11::BoxIn(d_, panel, root_);
        if (!box || !box->viewable) return false;
        int left = box->x + rect.x;
        int top = box->y + rect.y;
        return left >= 0 && top >= 0 && left + rect.width <= ScreenWidth() &&
               top + rect.height <= ScreenHeight();
    }

    void DestroyIcons() {
        if (icons_.empty()) return;
        x11::ErrorTrap trap(d_);
        for (Window icon : icons_) XDestroyWindow(d_, icon);
        icons_.clear();
        trap.Failed();  // waits for the server; icons already gone are fine
        x11::DrainEvents(d_);
        cachedSpan_.reset();
    }

    x11::DisplayHandle display_;
    Display* d_;
    int screen_;
    Window root_;
    Atom trayAtom_;
    Atom opcodeAtom_;
    Atom visualAtom_;
    Atom xembedInfoAtom_;
    Atom clientListAtom_;
    Atom windowTypeAtom_;
    Atom dockTypeAtom_;
    Atom strutPartialAtom_;
    Atom strutAtom_;
    unsigned long idMask_;
    std::vector<Window> icons_;
    std::vector<Window> watched_;  // windows whose changes move our icons
    std::optional<IconSpan> cachedSpan_;
    TrayRoom room_;
};

}  // namespace

std::unique_ptr<TrayDock> TrayDock::Open() {
    x11::DisplayHandle display = x11::OpenDisplay();
    if (!display) return nullptr;
    return std::make_unique<XTrayDock>(std::move(display));
}

}  // namespace kestrane::platform
