// The strip in the accessibility tree: an interface whose children are the items of
// the text being shown (headlines as links that open as a double-click does; quotes,
// weather, labels and notices as text), the control panel's buttons, the SearchBox
// while it is shown and the context menu while it is open.
//
// The model does not know the surface: whatever shows the strip implements
// AccessibleStrip for a widget, and ExposeStripAccessibility makes Qt build this
// interface for that widget. Nothing here runs while no assistive technology
// listens: the items are made when a client first asks for them, again only after
// the text was replaced, and NoteShownText is one test of QAccessible::isActive().
#pragma once

#include <QAccessibleWidget>
#include <QPointer>
#include <QRect>
#include <QString>
#include <memory>
#include <vector>

#include "kestrane/display/strip_items.h"

class QMenu;

namespace kestrane::display {

// The control panel's buttons, in the strip's order.
enum class PanelButton : uint8_t { NextTopic, Search, Dock, Sponsor };

class AccessibleStrip {
public:
    virtual ~AccessibleStrip() = default;

    // The text being shown and the metrics it was measured with; either may be null.
    virtual std::shared_ptr<const TickerFrameText> ShownText() const = 0;
    virtual std::shared_ptr<const TextMetrics> ShownMetrics() const = 0;
    virtual int32_t ShownOffset() const = 0;
    // The text area in the strip's coordinates, and where text position 0 is drawn
    // at offset 0.
    virtual QRect TextArea() const = 0;
    virtual int32_t TextOrigin() const = 0;

    // As a double-click on the item does.
    virtual void OpenItem(const StripItem& item) = 0;
    // The keyboard's focus on an item of ShownText (its index), or none (-1).
    virtual int FocusedItem() const = 0;
    virtual void FocusItem(int index) = 0;

    // The panel's buttons that exist now, their names, places and presses.
    virtual std::vector<PanelButton> PanelButtons() const = 0;
    virtual QString PanelButtonName(PanelButton button) const = 0;
    virtual QRect PanelButtonRect(PanelButton button) const = 0;
    virtual void PressPanelButton(PanelButton button) = 0;

    // Child widgets to list after the buttons: the SearchBox, the open context menu.
    virtual std::vector<QWidget*> AccessibleWidgets() const = 0;
};

// From now on Qt asks `strip` about `widget`; both live as long as each other.
void ExposeStripAccessibility(QWidget& widget, AccessibleStrip& strip);

// Called on each tick with the text being shown: when assistive technology listens
// and the text is not the one last seen, one notification (a name change of the
// strip, which tells a client to read its items again) goes out for `strip`.
class ShownTextWatch {
public:
    void NoteShownText(QWidget& strip, const std::shared_ptr<const TickerFrameText>& text);

private:
    const TickerFrameText* lastSeen_ = nullptr;
};

class StripItemAccessible;

class StripAccessible final : public QAccessibleWidget {
public:
    StripAccessible(QWidget* widget, AccessibleStrip& strip);
    ~StripAccessible() override;

    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    AccessibleStrip& Strip() const { return strip_; }
    // The item's place on screen: where it is drawn now, inside the text area.
    QRect ItemRect(const StripItem& item) const;
    bool ItemShown(const StripItem& item) const;
    int ItemIndex(const StripItemAccessible* item) const;

private:
    // Brings the children up to the text being shown.
    void Follow() const;
    void DropChildren() const;

    AccessibleStrip& strip_;
    mutable std::shared_ptr<const TickerFrameText> text_;  // what the children were made from
    mutable std::vector<QAccessible::Id> items_;
    mutable std::vector<std::pair<PanelButton, QAccessible::Id>> buttons_;
};

}  // namespace kestrane::display
