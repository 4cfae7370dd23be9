// The HostBar's sizing, resize handling and status strip.
#include "host_bar.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

#include "program_state.h"

namespace kestrane::shell {
namespace {

// Arial with a 12-pixel cell: the em is 2048/2288 of the cell.
QFont MakeHostBarFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(qRound(12.0 * 2048 / 2288));  // Qt sizes it in whole pixels: 11, whose cell is 12
    font.setWeight(QFont::Normal);
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

constexpr const char* DelayNotice = "FINANCIAL DATA:  MINIMUM 20 MINUTES DELAYED";
constexpr const char* DetailsHint = "Double-Click for Details";

}  // namespace

HostBar::HostBar(ProgramState& state, bool captionless, Qt::WindowFlags flags)
    : QWidget(nullptr, flags), state_(state), hostBarFont_(MakeHostBarFont()), captionless_(captionless) {
    setWindowTitle(QStringLiteral("MyOrvia! ZovuDovada"));
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
    // widget itself; its first fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (state_.mode == PresentationMode::Floating) {
        // The window manager's frame enforces these for the captioned window; the
        // captionless one applies LimitHostBarSizing itself while its border is dragged.
        setMinimumSize(HostBarMinWidth, HostBarMinHeight);
        setMaximumHeight(HostBarMaxHeight);
    }
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // as the pointer passes over the captionless border.
    setMouseTracking(captionless_);
}

QRect HostBar::ClientRect() const {
    return captionless_ ? rect().adjusted(SizingBorder, SizingBorder, -SizingBorder, -SizingBorder) : rect();
}

QRect HostBar::TickerArea() const {
    QRect area = ClientRect();
    if (state_.saverWindow != 0) area.setHeight(area.height() - SaverStripHeight);
    return area;
}

// The strip starts on the ticker's last row and runs to the client's bottom. With a client 54 high
// from y = 3 and a ticker filling it, the top is 3 + 54 - 1 = 56, also the bottom: one row, which
// the ticker covers.
QRect HostBar::StripRect() const {
    const QRect client = ClientRect();
    const int tickerHeight = ticker_ ? ticker_->height() : 0;
    return QRect(QPoint(client.left(), client.top() + tickerHeight - 1), client.bottomRight());
}

// A captioned window's geometry() leaves out the frame, so the sizing border is added around it:
// 394x54 at (100, 100) becomes 400x60 at (97, 97), whose ClientRect as a captionless window falls
// on the same pixels.
QRect HostBar::PlacementRect() const {
    if (captionless_) return geometry();
    return geometry().adjusted(-SizingBorder, -SizingBorder, SizingBorder, SizingBorder);
}

void HostBar::closeEvent(QCloseEvent* event) {
    // The window stays until the program ends, so the placement is read from it.
    event->ignore();
    emit closeAsked();
}

void HostBar::resizeEvent(QResizeEvent*) {
    if (ticker_ == nullptr || isMinimized()) return;
    const QRect area = TickerArea();
    ticker_->setGeometry(area);
    ticker_->update();
    // Emitted after setGeometry, so a receiver that reads the ticker's size gets the new one.
    emit tickerResized();
    const int clientHeight = height();
    if (clientHeight != lastHostBarHeight_) {
        // Zero means no height is recorded yet: going from 0 to 60 is only noted, while 60 to 72
        // emits.
        if (lastHostBarHeight_ != 0) emit heightChanged();
        lastHostBarHeight_ = clientHeight;
    }
}

void HostBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRect strip = StripRect();
    // The strip's text stays in the client area: under a floating TickerWindow that
    // fills it, none of it may spill into the sizing border.
    painter.setClipRect(ClientRect());
    painter.setFont(hostBarFont_);
    painter.setPen(Qt::white);
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::black);
    const QFontMetrics metrics(hostBarFont_);
    const QString statusLine = QString::fromLatin1(state_.live.statusLine);
    // This overload takes a baseline point, hence the ascent, and no rectangle bounds the text;
    // the clip set above stops a long line. The background mode is opaque, so the notices drawn
    // later cover it where they overlap.
    painter.drawText(QPoint(strip.left(), strip.top() + metrics.ascent()), statusLine);
    painter.drawText(strip, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, QString::fromLatin1(DelayNotice));
    if (state_.saverWindow == 0) {
        painter.drawText(strip, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, QString::fromLatin1(DetailsHint));
    }
}

// Corners are tested first because a corner pixel also lies on two sides. At a width of 400 the
// right border is x = 397 to 399.
std::optional<SizingEdge> HostBar::EdgeAt(QPoint p) const {
    if (!captionless_) return std::nullopt;
    const bool left = p.x() < SizingBorder, right = p.x() >= width() - SizingBorder;
    const bool top = p.y() < SizingBorder, bottom = p.y() >= height() - SizingBorder;
    if (top && left) return SizingEdge::TopLeft;
    if (top && right) return SizingEdge::TopRight;
    if (bottom && left) return SizingEdge::BottomLeft;
    if (bottom && right) return SizingEdge::BottomRight;
    if (left) return SizingEdge::Left;
    if (right) return SizingEdge::Right;
    if (top) return SizingEdge::Top;
    if (bottom) return SizingEdge::Bottom;
    return std::nullopt;
}

void HostBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) sizing_ = EdgeAt(event->position().toPoint());
}

void HostBar::mouseMoveEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    if (!sizing_) {
        auto edge = EdgeAt(event->position().toPoint());
        bool horizontal = edge == SizingEdge::Left || edge == SizingEdge::Right;
        bool vertical = edge == SizingEdge::Top || edge == SizingEdge::Bottom;
        bool falling = edge == SizingEdge::TopLeft || edge == SizingEdge::BottomRight;
        // An empty edge equals none of the values compared above, so it must be tested first or it
        // would fall through to the last diagonal cursor.
        setCursor(!edge ? Qt::ArrowCursor
                  : horizontal ? Qt::SizeHorCursor
                  : vertical  ? Qt::SizeVerCursor
                  : falling   ? Qt::SizeFDiagCursor
                              : Qt::SizeBDiagCursor);
        return;
    }
    const QRect g = geometry();
    // Right and bottom are exclusive here, unlike QRect's, so the cases below add 1 to keep the
    // pointer's pixel inside. With left at 100, a pointer at x = 519 gives right = 520 and a width
    // of 420. Global coordinates are used because local ones shift as the left or top edge moves.
    EdgeRect r{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    switch (*sizing_) {
    case SizingEdge::Left: r.left = global.x(); break;
    case SizingEdge::Right: r.right = global.x() + 1; break;
    case SizingEdge::Top: r.top = global.y(); break;
    case SizingEdge::Bottom: r.bottom = global.y() + 1; break;
    case SizingEdge::TopLeft: r.top = global.y(); r.left = global.x(); break;
    case SizingEdge::TopRight: r.top = global.y(); r.right = global.x() + 1; break;
    case SizingEdge::BottomLeft: r.bottom = global.y() + 1; r.left = global.x(); break;
    case SizingEdge::BottomRight: r.bottom = global.y() + 1; r.right = global.x() + 1; break;
    }
    r = LimitHostBarSizing(r, *sizing_);
    // A changed size comes back through resizeEvent, which fits the ticker to it.
    setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Until this, the edge chosen at the press stays in force, even when the pointer leaves the
// border.
void HostBar::mouseReleaseEvent(QMouseEvent*) { sizing_.reset(); }

}  // namespace kestrane::shell
