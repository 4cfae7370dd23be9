// The strip's accessible interface and its children; see strip_accessible.h.
#include "kestrane/display/strip_accessible.h"

#include <QAccessibleActionInterface>
#include <QVariant>
#include <QWidget>

#include "kestrane/display/windows1252.h"

namespace kestrane::display {

namespace {

// Item names and descriptions stay ticker bytes until a client asks for them. UTF-8 is decoded as
// a whole, since a character may span several bytes; otherwise each byte maps to one character by
// itself, so 0x95 becomes the headline bullet.
QString FromTickerBytes(const std::string& bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8) return QString::fromStdString(bytes);
    QString text;
    text.reserve(qsizetype(bytes.size()));
    for (unsigned char b : bytes) text += QChar(Windows1252ToUnicode(b));
    return text;
}

// A child without an object of its own: an item of the text or a panel button.
class StripChild : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The child keeps a reference to its strip, not a copy, so it must not outlive it;
    // ~StripAccessible deletes the registered children for that reason.
    explicit StripChild(const StripAccessible& strip) : strip_(strip) {}

    bool isValid() const override { return true; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return strip_.window(); }
    QAccessibleInterface* parent() const override { return const_cast<StripAccessible*>(&strip_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    // The cast matters because the result travels as void*: the action base lies at another
    // address in the object than the first base, and a plain `this` would be read as the wrong
    // type.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    const StripAccessible& strip_;
};

}  // namespace

class StripItemAccessible final : public StripChild {
public:
    StripItemAccessible(const StripAccessible& strip, StripItem item) : StripChild(strip), item_(std::move(item)) {}

    const StripItem& Item() const { return item_; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return FromTickerBytes(item_.name, item_.encoding);
        if (t == QAccessible::Description) return FromTickerBytes(item_.description, item_.encoding);
        return {};
    }
    QRect rect() const override { return strip_.ItemRect(item_); }
    QAccessible::Role role() const override {
        return item_.kind == StripItemKind::Headline ? QAccessible::Link : QAccessible::StaticText;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        // The item stores no index of its own. Its place is looked up in the strip's current list,
        // the same numbering that FocusItem and focusChild use.
        s.focused = strip_.Strip().FocusedItem() == strip_.ItemIndex(this);
        s.offscreen = !strip_.ItemShown(item_);
        s.linked = item_.kind == StripItemKind::Headline;
        s.readOnly = true;
        return s;
    }
    QStringList actionNames() const override {
        if (item_.kind == StripItemKind::Headline) return {pressAction(), setFocusAction()};
        return {setFocusAction()};
    }
    void doAction(const QString& name) override {
        // Tests the same condition as actionNames, so a press on an item that does not offer it
        // does nothing.
        if (name == pressAction() && item_.kind == StripItemKind::Headline) strip_.Strip().OpenItem(item_);
        else if (name == setFocusAction()) strip_.Strip().FocusItem(strip_.ItemIndex(this));
    }

private:
    StripItem item_;
};

namespace {

class PanelButtonAccessible final : public StripChild {
public:
    PanelButtonAccessible(const StripAccessible& strip, PanelButton button) : StripChild(strip), button_(button) {}

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? strip_.Strip().PanelButtonName(button_) : QString();
    }
    QRect rect() const override {
        // PanelButtonRect is relative to the strip, while accessible rectangles are in screen
        // coordinates, hence the shift by the strip's own top left corner.
        const QRect r = strip_.Strip().PanelButtonRect(button_);
        return QRect(strip_.rect().topLeft() + r.topLeft(), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QAccessible::State state() const override { return {}; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) strip_.Strip().PressPanelButton(button_);
    }

private:
    PanelButton button_;
};

// The widget's property that holds its AccessibleStrip.
constexpr const char* StripProperty = "kestraneAccessibleStrip";

// Qt offers every object to an installed factory, not just strips. A widget without the property
// yields a null pointer here, and returning null leaves the object to Qt's other factories.
QAccessibleInterface* StripFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    auto* strip = widget ? static_cast<AccessibleStrip*>(widget->property(StripProperty).value<void*>()) : nullptr;
    return strip ? new StripAccessible(widget, *strip) : nullptr;
}

}  // namespace

void ExposeStripAccessibility(QWidget& widget, AccessibleStrip& strip) {
    // The static's initialiser runs once per process, so exposing several strips still installs a
    // single factory.
    static const bool installed = (QAccessible::installFactory(StripFactory), true);
    (void)installed;
    // The property holds a bare address and owns nothing: `strip` has to stay alive as long as the
    // widget can be asked for its interface. It is stored as an AccessibleStrip*, the exact type
    // StripFactory casts back to.
    widget.setProperty(StripProperty, QVariant::fromValue<void*>(&strip));
}

void ShownTextWatch::NoteShownText(QWidget& strip, const std::shared_ptr<const TickerFrameText>& text) {
    // Texts are told apart by address, not by content. With no client active lastSeen_ is left as
    // it was, so a text shown meanwhile can still be announced by a later call.
    if (!QAccessible::isActive() || text.get() == lastSeen_) return;
    lastSeen_ = text.get();
    // The AT-SPI bridge passes a name change on (as a property change) and drops a
    // reorder, so that is the one notification a client gets.
    QAccessibleEvent changed(&strip, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

StripAccessible::StripAccessible(QWidget* widget, AccessibleStrip& strip)
    : QAccessibleWidget(widget, QAccessible::Grouping), strip_(strip) {}

StripAccessible::~StripAccessible() { DropChildren(); }

QString StripAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) return QStringLiteral("Ticker");
    return QAccessibleWidget::text(t);
}

// Registered interfaces belong to Qt's cache, which frees them by id; clearing the lists alone
// would leave them there with a reference to this strip.
void StripAccessible::DropChildren() const {
    for (QAccessible::Id id : items_) QAccessible::deleteAccessibleInterface(id);
    for (const auto& [button, id] : buttons_) QAccessible::deleteAccessibleInterface(id);
    items_.clear();
    buttons_.clear();
}

// Brings the children up to date on demand: they are rebuilt when the text object or the row of
// buttons differs from the last build. While there are no children at all, each call tries again.
// A rebuild deletes the old interfaces, so a child pointer must not be kept across a call that may
// follow a new text.
void StripAccessible::Follow() const {
    std::shared_ptr<const TickerFrameText> shown = strip_.ShownText();
    const std::vector<PanelButton> buttons = strip_.PanelButtons();
    bool sameButtons = buttons.size() == buttons_.size();
    // Starting from the size comparison keeps the index inside buttons_, as the loop does not run
    // when the sizes differ.
    for (size_t i = 0; sameButtons && i < buttons.size(); ++i) sameButtons = buttons[i] == buttons_[i].first;
    if (shown == text_ && sameButtons && !(items_.empty() && buttons_.empty())) return;
    DropChildren();
    text_ = shown;
    if (std::shared_ptr<const TextMetrics> metrics = strip_.ShownMetrics(); text_ && metrics) {
        for (StripItem& item : StripItems(*text_, *metrics)) {
            items_.push_back(QAccessible::registerAccessibleInterface(new StripItemAccessible(*this, std::move(item))));
        }
    }
    for (PanelButton b : buttons) {
        buttons_.emplace_back(b, QAccessible::registerAccessibleInterface(new PanelButtonAccessible(*this, b)));
    }
}

// The next-topic button first, then the text's items, the other buttons, and the widgets.
int StripAccessible::childCount() const {
    Follow();
    return int(items_.size() + buttons_.size() + strip_.AccessibleWidgets().size());
}

QAccessibleInterface* StripAccessible::child(int index) const {
    Follow();
    if (index < 0) return nullptr;
    std::vector<QAccessible::Id> order;
    // With three buttons, NextTopic in front, and four items, index 0 is that button, 1 to 4 are
    // the items, 5 and 6 the remaining buttons, and 7 the first widget.
    const bool nextFirst = !buttons_.empty() && buttons_.front().first == PanelButton::NextTopic;
    if (nextFirst) order.push_back(buttons_.front().second);
    order.insert(order.end(), items_.begin(), items_.end());
    for (size_t i = nextFirst ? 1 : 0; i < buttons_.size(); ++i) order.push_back(buttons_[i].second);
    if (size_t(index) < order.size()) return QAccessible::accessibleInterface(order[size_t(index)]);
    const std::vector<QWidget*> widgets = strip_.AccessibleWidgets();
    const size_t w = size_t(index) - order.size();
    return w < widgets.size() ? QAccessible::queryAccessibleInterface(widgets[w]) : nullptr;
}

int StripAccessible::indexOfChild(const QAccessibleInterface* c) const {
    const int count = childCount();
    for (int i = 0; i < count; ++i) {
        if (child(i) == c) return i;
    }
    return -1;
}

QAccessibleInterface* StripAccessible::childAt(int x, int y) const {
    const int count = childCount();
    for (int i = 0; i < count; ++i) {
        QAccessibleInterface* c = child(i);
        // The offscreen test is needed because ItemRect returns a rectangle even for an item that
        // is scrolled out of view.
        if (c && !c->state().offscreen && c->rect().contains(x, y)) return c;
    }
    return nullptr;
}

QAccessibleInterface* StripAccessible::focusChild() const {
    Follow();
    const int focused = strip_.FocusedItem();
    if (focused >= 0 && size_t(focused) < items_.size()) return QAccessible::accessibleInterface(items_[size_t(focused)]);
    return QAccessibleWidget::focusChild();
}

int StripAccessible::ItemIndex(const StripItemAccessible* item) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (QAccessible::accessibleInterface(items_[i]) == item) return int(i);
    }
    return -1;
}

bool StripAccessible::ItemShown(const StripItem& item) const {
    const QRect area = strip_.TextArea();
    if (!text_ || area.isEmpty()) return false;
    // Position p is drawn at x = origin + p - offset; the area starts at area.left().
    const int32_t viewStart = strip_.ShownOffset() + area.left() - strip_.TextOrigin();
    const int32_t cycle = text_->cycleWidth;
    // The remainder of a negative number is negative in C++, so the cycle is added before a second
    // remainder. With origin 11, area left 10, offset 0 and cycle 500, viewStart is -1 and wraps
    // to 499. A cycle of 0 skips the division.
    const int32_t wrapped = cycle > 0 ? ((viewStart % cycle) + cycle) % cycle : 0;
    return ItemShowing(item, wrapped, area.width(), cycle);
}

QRect StripAccessible::ItemRect(const StripItem& item) const {
    const QRect area = strip_.TextArea();
    const int32_t cycle = text_ ? text_->cycleWidth : 0;
    // Example: origin 11, offset 480, cycle 500, area left 10 and an item from 20 to 60 give x =
    // -449. Its right edge, -409, is left of the area, so one cycle is added and x becomes 51.
    int32_t x = strip_.TextOrigin() + item.begin - strip_.ShownOffset();
    // The repetition nearest the area's start that still reaches into it.
    if (cycle > 0) {
        while (x + (item.end - item.begin) <= area.left()) x += cycle;
        while (x - cycle + (item.end - item.begin) > area.left()) x -= cycle;
    }
    QRect r(x, area.top(), item.end - item.begin, area.height());
    // An item partly in view is cut to its visible part; one wholly outside keeps its full
    // rectangle, as the intersection would be empty.
    if (r.intersects(area)) r = r.intersected(area);
    return QRect(rect().topLeft() + r.topLeft(), r.size());
}

}  // namespace kestrane::display
