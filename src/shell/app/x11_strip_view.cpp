// The X11 strip: surface, renderer, the text area shown, the panel paint and the pointer.
#include "x11_strip_view.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>

#include "png_resource.h"

namespace kestrane::shell {
namespace {

// Cursor 123: a double arrow, hot spot in its middle.
QCursor LoadDragCursor() {
    const QPixmap image = ReadPngResource(QStringLiteral(":/kestrane/cursor123.png"));
    if (image.isNull()) return QCursor(Qt::SizeHorCursor);
    return QCursor(image, image.width() / 2, image.height() / 2);
}

}  // namespace

X11StripView::X11StripView(QWidget& window, StripClient& client, const display::TickerColors& colors)
    : window_(window), client_(client), colors_(colors), dragCursor_(LoadDragCursor()), blit_(window) {
    window_.installEventFilter(this);
}

X11StripView::~X11StripView() { window_.removeEventFilter(this); }

void X11StripView::SetFonts(std::shared_ptr<const display::TickerFonts> fonts) {
    renderer_.SetFonts(std::move(fonts));
    EnsureSurface();
}

// The surface is in the server's pixels, at the window's device pixel ratio, so
// the text and the panel are drawn at the screen's resolution.
void X11StripView::EnsureSurface() {
    const qreal scale = window_.devicePixelRatio();
    const QSize size = display::ToDevicePixels(window_.size(), scale).expandedTo(QSize(1, 1));
    if (surface_.size() == size && surface_.devicePixelRatio() == scale) return;
    shownFrame_ = false;
    QImage next(size, QImage::Format_RGB32);
    next.setDevicePixelRatio(scale);
    next.fill(display::ToQColor(colors_[display::ColorSlot::Background]));
    surface_ = std::move(next);
    erasePanel_ = true;
}

void X11StripView::ChangeCursor(CursorChange change) {
    if (change == CursorChange::ShowDragCursor) {
        // The cursor before the drag is SavedCursor; a drag step shows the drag
        // cursor again without taking it for the saved one.
        const QCursor now = window_.cursor();
        const bool showingDrag =
            now.shape() == Qt::BitmapCursor && now.pixmap().cacheKey() == dragCursor_.pixmap().cacheKey();
        if (!showingDrag) savedCursor_ = now;
        window_.setCursor(dragCursor_);
    }
    if (change == CursorChange::RestoreSaved) window_.setCursor(savedCursor_);
}

void X11StripView::ShowStep(const std::shared_ptr<const display::TickerFrameText>& text,
                            display::ScrollState& scroll, display::StripMode mode) {
    EnsureSurface();
    const QRect clip = display::TextAreaClip(window_.width(), window_.height(), mode.saverMode);
    if (blit_.Open()) {
        // The frame goes to the server from the renderer; the surface catches up
        // only when Qt paints the window.
        const qreal scale = surface_.devicePixelRatio();
        renderer_.ComposeStep(window_.size(), text, scroll, colors_, mode, scale);
        surfaceBehind_ = true;
        blit_.Show(renderer_.Frame(), display::ToDevicePixels(clip, scale), renderer_.LastKept(),
                   renderer_.LastShift(), scale);
    } else {
        renderer_.ScrollStep(surface_, text, scroll, colors_, mode);
        ShowTextArea(clip);
    }
}

// Without the blitter the columns the renderer kept are moved inside the backing
// store, so only the few it composed are painted and copied again. That holds only
// while the backing store shows the last frame; otherwise the whole text area is
// painted from the surface.
void X11StripView::ShowTextArea(const QRect& clip) {
    const QRect kept = renderer_.LastKept();
    // The renderer's columns are device pixels, which the toolkit's scrolling is not.
    if (!shownFrame_ || kept.isEmpty() || surface_.devicePixelRatio() != 1) {
        window_.update(clip);
    } else {
        const int d = renderer_.LastShift();
        if (d == 0) return;  // held: the backing store already shows this frame
        window_.scroll(-d, 0, kept.united(kept.translated(d, 0)));
        const QRegion rest = QRegion(clip) - QRegion(kept);
        if (!rest.isEmpty()) window_.update(rest);
    }
    shownFrame_ = false;
    framePaintPending_ = true;
}

void X11StripView::Invalidate(const QRect& area, bool erasePanel) {
    if (erasePanel) erasePanel_ = true;
    window_.update(area);
}

void X11StripView::RepaintNow(StripRedraw redraw) {
    if (redraw == StripRedraw::ErasePanel) erasePanel_ = true;
    if (redraw == StripRedraw::Anew) {
        surface_ = QImage();
        EnsureSurface();
    }
    window_.repaint();
}

void X11StripView::PaintPanel() {
    EnsureSurface();
    shownFrame_ = false;  // the panel paint may reach into the text area
    display::PanelState panel = client_.PanelNow();
    panel.background = colors_[display::ColorSlot::Background];
    panel.colors = display::SystemPanelColors(window_.palette());
    if (erasePanel_) display::EraseBackground(surface_, panel.background, panel.colors);
    erasePanel_ = false;
    display::PaintControlPanel(surface_, panel);
}

void X11StripView::Paint(const QRect& area) {
    // The scroll timer repaints only the text area; anything more is the panel's.
    // Qt paints all of a widget's pending region at once, so after a tick's paint
    // the backing store holds that frame, unless the panel was drawn with it.
    const bool framePainted = framePaintPending_;
    framePaintPending_ = false;
    const QRect clip = display::TextAreaClip(window_.width(), window_.height(), client_.SaverShown());
    if (!clip.contains(area)) PaintPanel();
    else shownFrame_ = framePainted;
    if (clip.intersects(area)) blit_.WindowPainted();
    if (surfaceBehind_) {
        renderer_.CopyTextArea(surface_);
        surfaceBehind_ = false;
    }
    QPainter painter(&window_);
    const qreal scale = surface_.devicePixelRatio();
    if (scale == 1) {
        painter.drawImage(area, surface_, area);
    } else {
        // The surface's own pixels, each on one of the backing store's.
        const QRectF source(area.x() * scale, area.y() * scale, area.width() * scale, area.height() * scale);
        painter.drawImage(QRectF(area), surface_, source);
    }
}

// Every button's press, release, move and double-click is taken here, as the
// window's own handlers took them, so none reaches the HostBar under it.
bool X11StripView::ForwardPointer(QEvent* event) {
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    const QPoint p = mouse->position().toPoint();
    const bool left = mouse->button() == Qt::LeftButton;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (left) client_.LeftPressed(p);
        break;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::RightButton) client_.MenuAsked(mouse->globalPosition().toPoint());
        else if (left) client_.LeftReleased(p);
        break;
    case QEvent::MouseButtonDblClick:
        if (left) client_.LeftDoubleClicked(p);
        break;
    default:
        client_.PointerMoved(p, mouse->buttons().testFlag(Qt::LeftButton));
        break;
    }
    return true;
}

bool X11StripView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_) return false;
    switch (event->type()) {
    case QEvent::Paint:
        Paint(static_cast<QPaintEvent*>(event)->rect());
        return true;
    case QEvent::ToolTip:
        display::ShowPanelTooltip(window_, *static_cast<QHelpEvent*>(event), tooltips_);
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return ForwardPointer(event);
    default:
        return false;
    }
}

}  // namespace kestrane::shell
