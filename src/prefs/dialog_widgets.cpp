// Building blocks of the Preferences dialogs; see dialog_widgets.h.
#include "dialog_widgets.h"

#include <QFontMetrics>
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
