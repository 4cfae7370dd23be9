// Building blocks of the Preferences dialogs; see dialog_widgets.h.
#include "dialog_widgets.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QKeyEvent>
#include <QPainter>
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
    QFontMetrics metrics(dialog->font());
    base_ = BaseUnitsOf(metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
                        metrics.height());
    dialog->setFixedSize(Place(0, 0, widthUnits, heightUnits).size());
}

QRect DialogTemplate::Place(int x, int y, int width, int height) const {
    Rect r = ToPixels({x, y, width, height}, base_);
    return QRect(r.x, r.y, r.width, r.height);
}

namespace {

// A wrapped text taller than its rectangle grows down, at most to the next control below.
void GrowDownIntoFreeRoom(QWidget* dialog, const QList<QWidget*>& children, QLabel* label) {
    QRect r = label->geometry();
    int needed = label->heightForWidth(r.width());
    if (needed <= r.height()) return;
    int bottom = dialog->height() - 1;
    for (QWidget* other : children) {
        if (other == label || qobject_cast<QGroupBox*>(other)) continue;
        QRect o = other->geometry();
        bool below = o.top() > r.bottom() && o.left() <= r.right() && o.right() >= r.left();
        if (below) bottom = std::min(bottom, o.top() - 1);
    }
    r.setHeight(std::max(r.height(), std::min(needed, bottom - r.top())));
    label->setGeometry(r);
}

}  // namespace

void FitTexts(QWidget* dialog) {
    const QList<QWidget*> children = dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        auto* label = qobject_cast<QLabel*>(w);
        if (label && label->wordWrap()) {
            GrowDownIntoFreeRoom(dialog, children, label);
            continue;
        }
        bool text = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) || label;
        if (!text) continue;
        QRect r = w->geometry();
        QSize hint = w->sizeHint();
        if (hint.height() > r.height()) {
            r.moveTop(r.top() - (hint.height() - r.height()) / 2);
            r.setHeight(hint.height());
        }
        int right = dialog->width() - 1;
        for (QWidget* other : children) {
            if (other == w || qobject_cast<QGroupBox*>(other) || qobject_cast<QLabel*>(other)) continue;
            QRect o = other->geometry();
            bool besideIt = o.left() >= w->geometry().right() && o.top() <= r.bottom() && o.bottom() >= r.top();
            if (besideIt) right = std::min(right, o.left() - 1);
        }
        if (hint.width() > r.width()) r.setWidth(std::max(r.width(), std::min(hint.width(), right - r.left())));
        w->setGeometry(r);
    }
}

QWidget* Behind(QWidget* w) {
    w->lower();
    return w;
}

ImageButton::ImageButton(QImage image) : image_(std::move(image)) { setFocusPolicy(Qt::NoFocus); }

void ImageButton::DrawOnceAt(QPoint at, QImage overlay) {
    overlay_.emplace(at, std::move(overlay));
    repaint(QRect(at, overlay_->second.size()));
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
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

UpDownArrows::UpDownArrows(QLineEdit* buddy, std::function<std::string(int)> step)
    : buddy_(buddy), step_(std::move(step)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int direction : {+1, -1}) {
        auto* arrow = new QToolButton(this);
        arrow->setArrowType(direction > 0 ? Qt::UpArrow : Qt::DownArrow);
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
