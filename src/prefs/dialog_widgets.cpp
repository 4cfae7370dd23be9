// Building blocks of the Preferences dialogs; see dialog_widgets.h.
#include "dialog_widgets.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "kestrane/display/windows1252.h"

namespace kestrane::prefs {

QFont DialogFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    return font;
}

void UseDialogLook(QWidget* dialog) {
    dialog->setFont(DialogFont());
}

DialogTemplate::DialogTemplate(QWidget* dialog, int widthUnits, int heightUnits) : dialog_(dialog) {
    dialog->setFixedSize(Place(0, 0, widthUnits, heightUnits).size());
}

QRect DialogTemplate::Place(int x, int y, int width, int height) const {
    Rect r = ToPixels({x, y, width, height}, TemplateBaseUnits);
    return QRect(r.x, r.y, r.width, r.height);
}

namespace {

using Children = QList<QWidget*>;

// Check and radio marks as the templates were drawn for: 13 pixels square, the
// caption close beside them, where the application's style gives more room.
class TemplateMarks : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
            case PM_IndicatorWidth:
            case PM_IndicatorHeight:
            case PM_ExclusiveIndicatorWidth:
            case PM_ExclusiveIndicatorHeight: return 13;
            case PM_CheckBoxLabelSpacing:
            case PM_RadioButtonLabelSpacing: return 2;
            default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

// One for the application's life; the widgets that use it do not own it.
QStyle* TemplateMarkStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new TemplateMarks;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

bool IsGroupBox(const QWidget* w) { return qobject_cast<const QGroupBox*>(w) != nullptr; }
bool IsLabel(const QWidget* w) { return qobject_cast<const QLabel*>(w) != nullptr; }

// Free pixel columns a caption keeps before the next control, so the two never touch.
constexpr int CaptionClearance = 2;

// The last column a control at r may reach rightwards, CaptionClearance before the
// next control beside it (group boxes never stop it; labels only when `labelsStop`).
int RightmostFree(const QWidget* dialog, const Children& children, const QWidget* w, QRect r, bool labelsStop) {
    int right = dialog->width() - 1;
    for (QWidget* other : children) {
        if (other == w || IsGroupBox(other) || (!labelsStop && IsLabel(other))) continue;
        QRect o = other->geometry();
        bool besideIt = o.left() > w->geometry().right() && o.top() <= r.bottom() && o.bottom() >= r.top();
        if (besideIt) right = std::min(right, o.left() - 1 - CaptionClearance);
    }
    return right;
}

// The first column it may reach leftwards, after the control before it.
int LeftmostFree(const Children& children, const QWidget* w, QRect r) {
    int left = 0;
    for (QWidget* other : children) {
        if (other == w || IsGroupBox(other)) continue;
        QRect o = other->geometry();
        bool beforeIt = o.right() < w->geometry().left() && o.top() <= r.bottom() && o.bottom() >= r.top();
        if (beforeIt) left = std::max(left, o.right() + 1);
    }
    return left;
}

// The last row it may reach downwards, before the next control below it.
int LowestFree(const QWidget* dialog, const Children& children, const QWidget* w, QRect r) {
    int bottom = dialog->height() - 1;
    for (QWidget* other : children) {
        if (other == w || IsGroupBox(other)) continue;
        QRect o = other->geometry();
        bool below = o.top() > w->geometry().bottom() && o.left() <= r.right() && o.right() >= r.left();
        if (below) bottom = std::min(bottom, o.top() - 1);
    }
    return bottom;
}

// An edit keeps at least this share of its width when it gives room to a caption.
constexpr double EditKeeps = 0.85;

// A check box or radio caption still `shortfall` columns short takes them from the
// edit right beside it, whose left edge moves right, when the edit keeps most of its
// width; r grows by what it got.
void YieldEditRoom(const Children& children, QRect& r, int shortfall) {
    for (QWidget* other : children) {
        auto* edit = qobject_cast<QLineEdit*>(other);
        if (!edit) continue;
        QRect o = edit->geometry();
        const bool next = o.left() > r.right() && o.left() - r.right() - 1 <= CaptionClearance + 1 &&
                          o.top() <= r.bottom() && o.bottom() >= r.top();
        if (!next || o.width() - shortfall < int(o.width() * EditKeeps)) continue;
        o.setLeft(o.left() + shortfall);
        edit->setGeometry(o);
        r.setRight(r.right() + shortfall);
        return;
    }
}

// A one-line text: taller evenly up and down, then wider rightwards into free room,
// and a label that still falls short wider leftwards too.
void FitOneLine(QWidget* dialog, const Children& children, QWidget* w) {
    QRect r = w->geometry();
    const QSize hint = w->sizeHint();
    if (hint.height() > r.height()) {
        r.moveTop(r.top() - (hint.height() - r.height()) / 2);
        r.setHeight(hint.height());
    }
    if (hint.width() > r.width()) {
        const int right = RightmostFree(dialog, children, w, r, false);
        r.setWidth(std::max(r.width(), std::min(hint.width(), right - r.left() + 1)));
    }
    if (hint.width() > r.width() && !IsLabel(w)) YieldEditRoom(children, r, hint.width() - r.width());
    if (hint.width() > r.width() && IsLabel(w)) {
        r.setRight(RightmostFree(dialog, children, w, r, true));
        r.setLeft(std::max(r.left() - (hint.width() - r.width()), LeftmostFree(children, w, r)));
    }
    w->setGeometry(r);
}

// A wrapped text taller than its rectangle grows down, at most to the next control
// below; one that still cannot show all its lines goes on one line.
void FitWrapped(QWidget* dialog, const Children& children, QLabel* label) {
    QRect r = label->geometry();
    const int needed = label->heightForWidth(r.width());
    if (needed <= r.height()) return;
    r.setHeight(std::max(r.height(), std::min(needed, LowestFree(dialog, children, label, r) - r.top() + 1)));
    label->setGeometry(r);
    if (needed <= r.height()) return;
    label->setWordWrap(false);
    FitOneLine(dialog, children, label);
}

// A picture button at least as large as its bitmap, where the room allows.
void FitPicture(QWidget* dialog, const Children& children, ImageButton* button) {
    QRect r = button->geometry();
    const QSize image = button->Image().size();
    if (image.height() > r.height())
        r.setHeight(std::min(image.height(), LowestFree(dialog, children, button, r) - r.top() + 1));
    if (image.width() > r.width())
        r.setWidth(std::min(image.width(), RightmostFree(dialog, children, button, r, true) - r.left() + 1));
    button->setGeometry(r);
}

}  // namespace

void FitTexts(QWidget* dialog) {
    const Children children = dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        auto* label = qobject_cast<QLabel*>(w);
        if (label && label->wordWrap()) {
            FitWrapped(dialog, children, label);
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            w->setStyle(TemplateMarkStyle());
            FitOneLine(dialog, children, w);
        } else if (label) {
            FitOneLine(dialog, children, w);
        } else if (auto* picture = dynamic_cast<ImageButton*>(w)) {
            FitPicture(dialog, children, picture);
        }
    }
}

void FollowReadingOrder(QWidget* page) {
    std::vector<QWidget*> rest;
    for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->focusPolicy() & Qt::TabFocus) rest.push_back(w);
    }
    auto byTop = [](const QWidget* a, const QWidget* b) { return a->geometry().top() < b->geometry().top(); };
    std::stable_sort(rest.begin(), rest.end(), byTop);
    std::vector<QWidget*> order;
    while (!rest.empty()) {
        const QRect first = rest.front()->geometry();
        auto beside = [&](const QWidget* w) {
            const int middle = w->geometry().center().y();
            return middle >= first.top() && middle <= first.bottom();
        };
        auto rowEnd = std::stable_partition(rest.begin(), rest.end(), beside);
        std::vector<QWidget*> row(rest.begin(), rowEnd);
        rest.erase(rest.begin(), rowEnd);
        std::stable_sort(row.begin(), row.end(),
                         [](const QWidget* a, const QWidget* b) { return a->geometry().left() < b->geometry().left(); });
        order.insert(order.end(), row.begin(), row.end());
    }
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

ImageButton::ImageButton(QImage image, const QString& name) : image_(std::move(image)) {
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(name);
}

void ImageButton::DrawOnceAt(QPoint at, QImage overlay) {
    overlay_.emplace(at, std::move(overlay));
    repaint(QRect(at, overlay_->second.size()));
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // On a screen of another scale the bitmap is enlarged smoothly, not in blocks.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, painter.device()->devicePixelRatio() != 1);
    painter.fillRect(rect(), palette().button());
    painter.drawImage(QPoint(0, 0), image_);
    if (overlay_) {
        painter.drawImage(overlay_->first, overlay_->second);
        overlay_.reset();
    }
}

SwatchButton::SwatchButton(int id, std::function<settings::ColorRef()> color) : id_(id), color_(std::move(color)) {}

void SwatchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    settings::ColorRef c = color_();
    painter.fillRect(rect(), QColor(settings::Red(c), settings::Green(c), settings::Blue(c)));
    for (const EdgePath& path : SwatchEdge(0, 0, width(), height(), isDown())) {
        QColor pen = path.pen == EdgePen::Highlight ? palette().color(QPalette::Light)
                     : path.pen == EdgePen::Shadow  ? palette().color(QPalette::Dark)
                                                    : QColor(Qt::black);
        painter.setPen(pen);
        for (Point p : EdgePixels(path)) painter.drawPoint(p.x, p.y);
    }
}

UpDownArrows::UpDownArrows(QLineEdit* buddy, const QString& what, std::function<std::string(int)> step)
    : buddy_(buddy), step_(std::move(step)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int direction : {+1, -1}) {
        auto* arrow = new QToolButton(this);
        arrow->setArrowType(direction > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setAccessibleName((direction > 0 ? QStringLiteral("More ") : QStringLiteral("Fewer ")) + what);
        arrow->setAutoRepeat(true);
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(arrow, &QToolButton::clicked, this, [this, direction] { Step(direction); });
        layout->addWidget(arrow);
    }
    buddy_->installEventFilter(this);
}

void UpDownArrows::Step(int direction) {
    // Rewriting the buddy's text makes the step arrive as an edit change.
    buddy_->setText(QString::fromStdString(step_(direction)));
}

bool UpDownArrows::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buddy_ && event->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? +1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

std::string StoredBytes(const QString& text, char replacement) {
    std::string bytes;
    for (char32_t c : text.toUcs4()) {
        std::optional<unsigned char> byte = display::UnicodeToWindows1252(c);
        bytes += byte ? char(*byte) : replacement;
    }
    return bytes;
}

QString FromStoredBytes(const std::string& bytes) {
    QString text;
    for (unsigned char b : bytes) text += QChar(display::Windows1252ToUnicode(b));
    return text;
}

}  // namespace kestrane::prefs
