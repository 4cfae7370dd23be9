// The TickerWindow as assistive technology and the keyboard reach it: its items,
// buttons and menu in the accessibility tree, the focus ring, the holds and Step.
#include <QAccessible>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>

#include "kestrane/display/ticker_renderer.h"
#include "focus_ring.h"
#include "ticker_window.h"

namespace kestrane::shell {

using display::PanelButton;

// Maps the running strip text onto items that have an index, a place on screen and an action. Keys
// and Tab go through MoveFocus to FocusItem, which scrolls the item into view, puts the ring round
// it and tells assistive technology. The index in focusedItem_ ties this together: Enter opens
// that item, and TextHeldNow counts it as a reason to hold the text. Items are worked out anew
// from the shown text on every call, so a stored index has to be checked against the current list
// before use.
QRect TickerWindow::TextArea() const { return display::TextAreaClip(width(), height(), SaverShown()); }

std::vector<display::StripItem> TickerWindow::ShownItems() const {
    const auto text = ShownText();
    const auto metrics = ShownMetrics();
    if (!text || !metrics) return {};
    return display::StripItems(*text, *metrics);
}

// Returns the item's visible rectangle, and scrolls only when no repetition of the item is whole
// on screen. With origin and area.left() 20, width 200, cycle 500 and offset 450, item 30 to 90
// starts at x = -400; one shift of 500 puts it at 100, whole, so the offset stays.
QRect TickerWindow::ShowItem(const display::StripItem& item) {
    const auto text = ShownText();
    const int32_t cycle = text ? text->cycleWidth : 0;
    const QRect area = TextArea();
    const int32_t origin = TextOrigin();
    int32_t x = origin + item.begin - state_.scroll.Offset();
    // Whole in the area as drawn, at the start or in a later repetition, or brought there.
    bool whole = false;
    for (int32_t shift = 0; cycle > 0 && x + shift <= area.right() && !whole; shift += cycle) {
        // The end is exclusive while QRect::right() is the last column inside, hence the + 1. An
        // item wider than the area never passes and takes the scrolling path below.
        whole = x + shift >= area.left() && x + shift + (item.end - item.begin) <= area.right() + 1;
        if (whole) x += shift;
    }
    if (!whole) {
        state_.scroll.SetOffset(display::OffsetShowing(item, cycle));
        x = origin + item.begin - state_.scroll.Offset();
        // The new offset can leave this copy left of the area; the one to show is then the next
        // repetition, a cycle further right.
        if (x < area.left() && cycle > 0) x += cycle;
        strip_->InvalidateAll();
    }
    return QRect(x, area.top(), std::max(1, item.end - item.begin), area.height()).intersected(area);
}

void TickerWindow::OpenItem(const display::StripItem& item) {
    // As a double-click on the item's last column: the link-out finds the same entry.
    const QRect area = TextArea();
    const int32_t column = area.left() + 1;
    // Solves ShowItem's x formula for the offset that would put the item's last column at
    // `column`. With origin and area.left() 20 and item.end 90 that is 89 - 1 = 88. The strip
    // itself does not scroll.
    const int32_t offset = item.end - 1 - (column - TextOrigin());
    const auto text = ShownText();
    const int32_t cycle = text ? text->cycleWidth : 0;
    panel_.OpenLinkAtOffset(QPoint(column, area.center().y()),
                            cycle > 0 ? ((offset % cycle) + cycle) % cycle : offset);
}

void TickerWindow::FocusItem(int index) {
    const std::vector<display::StripItem> items = ShownItems();
    // An index from an older text, or -1 for no item, ends here, so focusedItem_ is not set past
    // the current list.
    if (index < 0 || size_t(index) >= items.size()) {
        DropFocus();
        return;
    }
    focusedItem_ = index;
    if (!hasFocus()) setFocus(Qt::OtherFocusReason);
    if (!focusRing_) focusRing_ = std::make_unique<FocusRing>(*this);
    focusRing_->Surround(ShowItem(items[size_t(index)]));
    if (QAccessible::isActive()) {
        if (QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(this)) {
            // While the Next Topic button is shown it comes before the items in the tree, so item
            // 0 is child 1.
            QAccessibleEvent focus(strip->child(NextTopicShown() ? index + 1 : index), QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    }
}

bool TickerWindow::NextTopicShown() const { return !SaverShown(); }

void TickerWindow::DropFocus() {
    // -1 also ends the item's hold in TextHeldNow.
    focusedItem_ = -1;
    focusRing_.reset();
    stepMotion_.Restart();
}

void TickerWindow::MoveFocus(bool forward) {
    const std::vector<display::StripItem> items = ShownItems();
    // The lowest index among the items now in view, or -1 if there is none; it lets the focus
    // start from what the user sees.
    int firstShown = -1;
    const auto text = ShownText();
    for (size_t i = 0; text && i < items.size() && firstShown < 0; ++i) {
        const QRect area = TextArea();
        const int32_t start = state_.scroll.Offset() + area.left() - TextOrigin();
        const int32_t cycle = text->cycleWidth;
        // C++ keeps the sign in %, so the cycle is added once more: with a cycle of 500, a start
        // of -10 becomes 490 and 730 becomes 230.
        const int32_t wrapped = cycle > 0 ? ((start % cycle) + cycle) % cycle : 0;
        if (display::ItemShowing(items[i], wrapped, area.width(), cycle)) firstShown = int(i);
    }
    FocusItem(NextFocusItem(focusedItem_, int(items.size()), forward, firstShown));
}

// A key that returns early stays accepted and goes no further; plain F10 and unknown keys reach
// QWidget.
void TickerWindow::keyPressEvent(QKeyEvent* event) {
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Right: MoveFocus(true); return;
    case Qt::Key_Left: MoveFocus(false); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (const std::vector<display::StripItem> items = ShownItems();
            focusedItem_ >= 0 && size_t(focusedItem_) < items.size()) {
            OpenItem(items[size_t(focusedItem_)]);
        }
        return;
    case Qt::Key_Menu: ShowContextMenu(mapToGlobal(QPoint(0, height()))); return;
    case Qt::Key_F10:
        if (shift) {
            ShowContextMenu(mapToGlobal(QPoint(0, height())));
            return;
        }
        break;
    case Qt::Key_Escape:
        DropFocus();
        clearFocus();
        return;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

// Tab moves between the strip's items, never out of the strip to a child.
bool TickerWindow::focusNextPrevChild(bool next) {
    // The search box keeps Qt's usual Tab order, or Tab typed there would move the strip's items
    // instead.
    if (QWidget* box = panel_.ShownSearchBox(); box && box->hasFocus()) return QWidget::focusNextPrevChild(next);
    MoveFocus(next);
    return true;
}

void TickerWindow::focusOutEvent(QFocusEvent* event) {
    // The menu opened from the keyboard takes the focus for a moment; the ring stays.
    if (event->reason() != Qt::PopupFocusReason) DropFocus();
    QWidget::focusOutEvent(event);
}

// Next Topic has to stay first: FocusItem's child index counts on it.
std::vector<PanelButton> TickerWindow::PanelButtons() const {
    std::vector<PanelButton> buttons;
    if (NextTopicShown()) buttons.push_back(PanelButton::NextTopic);
    buttons.insert(buttons.end(), {PanelButton::Search, PanelButton::Dock, PanelButton::Sponsor});
    return buttons;
}

QString TickerWindow::PanelButtonName(PanelButton button) const {
    switch (button) {
    case PanelButton::NextTopic: return QStringLiteral("Next Topic");
    case PanelButton::Search: return QStringLiteral("Search Window");
    case PanelButton::Dock: return QStringLiteral("Taskbar Dock / UnDock");
    case PanelButton::Sponsor: break;
    }
    const std::string& tip = panel_.SponsorTip();
    return tip.empty() ? QStringLiteral("Orvia!") : QString::fromLatin1(tip.c_str());
}

QRect TickerWindow::PanelButtonRect(PanelButton button) const {
    const int w = width(), h = height();
    switch (button) {
    case PanelButton::NextTopic: return QRect(0, 0, 9, h);
    case PanelButton::Search: return QRect(w - 75, 0, 10, h / 2);
    // Takes the row that an odd height leaves over: at height 21 Search gets 10 rows and Dock 11.
    case PanelButton::Dock: return QRect(w - 75, h / 2, 10, h - h / 2);
    case PanelButton::Sponsor: break;
    }
    return QRect(w - 64, 0, 64, h);
}

void TickerWindow::PressPanelButton(PanelButton button) {
    switch (button) {
    case PanelButton::NextTopic: TopicJump(); return;
    case PanelButton::Search: RunCommand(Command::SearchWindow, false); return;
    case PanelButton::Dock: RunCommand(Command::ToggleDock, false); return;
    case PanelButton::Sponsor: break;
    }
    // Pressed as a click in the middle of the rectangle, so moving that rectangle also moves the
    // point looked up.
    panel_.OpenLinkAt(PanelButtonRect(PanelButton::Sponsor).center());
}

std::vector<QWidget*> TickerWindow::AccessibleWidgets() const {
    std::vector<QWidget*> widgets;
    if (QWidget* box = panel_.ShownSearchBox()) widgets.push_back(box);
    if (openMenu_) widgets.push_back(openMenu_.data());
    return widgets;
}

bool TickerWindow::TextHeldNow() const {
    HoldState hold;
    hold.paused = paused_;
    hold.itemFocused = focusedItem_ >= 0;
    hold.pauseOnMouseOver = state_.live.pauseOnMouseOver;
    // The pointer is asked for only while the option is on and the pointer is in the window.
    hold.pointerOverText = hold.pauseOnMouseOver && underMouse() && TextArea().contains(mapFromGlobal(QCursor::pos()));
    return TextHeld(hold);
}

// `text` must not be null, and must be the shown text, since the items come from ShownItems() and
// the cycle from here.
void TickerWindow::StepTick(const std::shared_ptr<const display::TickerFrameText>& text) {
    if (!stepMotion_.Tick()) return;
    state_.scroll.SetOffset(NextItemOffset(ShownItems(), state_.scroll.Offset(), text->cycleWidth,
                                           state_.scroll.Forward()));
}

}  // namespace kestrane::shell
