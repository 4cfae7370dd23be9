// The layer-shell strip: its surface, the compositor's events and the pointer.
#include "layer_strip_view.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>

namespace kestrane::shell {
namespace {

platform::FramePixels PixelsOf(const QImage& image) {
    return {image.constBits(), size_t(image.bytesPerLine()), image.width(), image.height()};
}

}  // namespace

LayerStripView::LayerStripView(QWidget& window, StripClient& client, const display::TickerColors& colors,
                               std::unique_ptr<platform::LayerStrip> strip, platform::StripEdge edge,
                               std::function<void()> closed)
    : window_(window), client_(client), colors_(colors), strip_(std::move(strip)), edge_(edge),
      closed_(std::move(closed)), notifier_(strip_->Fd(), QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { Dispatch(); });
    strip_->SetPointerHandler([this](const platform::StripPointerEvent& event) { Pointer(event); });
    strip_->SetResizeHandler([this] { FollowResize(); });
    // The first picture, the panel over the background, once the window's fonts are set.
    panelPending_ = true;
    QMetaObject::invokeMethod(this, [this] { Present(); }, Qt::QueuedConnection);
}

LayerStripView::~LayerStripView() {
    strip_->SetPointerHandler(nullptr);
    strip_->SetResizeHandler(nullptr);
}

QSize LayerStripView::Size() const { return QSize(strip_->LogicalWidth(), strip_->LogicalHeight()); }

QRect LayerStripView::PlaceOnScreen(QRect screen, QSize strip, platform::StripEdge edge) {
    const int x = screen.x() + std::max(0, (screen.width() - strip.width()) / 2);
    const int y = edge == platform::StripEdge::Top ? screen.y() : screen.y() + screen.height() - strip.height();
    return QRect(QPoint(x, y), strip);
}

void LayerStripView::Dispatch() {
    if (!strip_->Dispatch() || strip_->Closed()) {
        notifier_.setEnabled(false);
        if (closed_) closed_();
        return;
    }
    if (presentPending_) Present();
}

void LayerStripView::FollowResize() {
    window_.resize(Size());
    EnsureSurface();
    panelPending_ = true;
    presentPending_ = true;
}

void LayerStripView::SetFonts(std::shared_ptr<const display::TickerFonts> fonts) {
    renderer_.SetFonts(std::move(fonts));
    EnsureSurface();
}

// The surface is in the buffer's pixels, at the output's scale, so the text and the
// panel are drawn at its resolution and presented pixel for pixel.
void LayerStripView::EnsureSurface() {
    const int scale = std::max(1, strip_->Scale());
    const QSize size = (Size() * scale).expandedTo(QSize(1, 1));
    if (surface_.size() == size && surface_.devicePixelRatio() == scale) return;
    QImage next(size, QImage::Format_RGB32);
    next.setDevicePixelRatio(scale);
    next.fill(display::ToQColor(colors_[display::ColorSlot::Background]));
    surface_ = std::move(next);
    erasePanel_ = true;
    panelPending_ = true;
}

void LayerStripView::ShowStep(const std::shared_ptr<const display::TickerFrameText>& text,
                              display::ScrollState& scroll, display::StripMode mode) {
    EnsureSurface();
    renderer_.ScrollStep(surface_, text, scroll, colors_, mode);
    Present();
}

// The panel is painted at the next turn of the event loop, with the frame as it is.
void LayerStripView::Invalidate(const QRect&, bool erasePanel) {
    if (erasePanel) erasePanel_ = true;
    if (panelPending_) return;
    panelPending_ = true;
    QMetaObject::invokeMethod(this, [this] { Present(); }, Qt::QueuedConnection);
}

void LayerStripView::RepaintNow(StripRedraw redraw) {
    if (redraw == StripRedraw::ErasePanel) erasePanel_ = true;
    if (redraw == StripRedraw::Anew) surface_ = QImage();
    EnsureSurface();
    panelPending_ = true;
    Present();
}

void LayerStripView::PaintPanel() {
    display::PanelState panel = client_.PanelNow();
    panel.background = colors_[display::ColorSlot::Background];
    panel.colors = display::SystemPanelColors(window_.palette());
    if (erasePanel_) display::EraseBackground(surface_, panel.background, panel.colors);
    erasePanel_ = false;
    display::PaintControlPanel(surface_, panel);
}

void LayerStripView::Present() {
    EnsureSurface();
    if (panelPending_) {
        PaintPanel();
        panelPending_ = false;
    }
    // Both buffers held by the compositor: the next event from it brings one back.
    presentPending_ = !strip_->Present(PixelsOf(surface_));
}

void LayerStripView::Pointer(const platform::StripPointerEvent& event) {
    using Kind = platform::StripPointerEvent::Kind;
    const QPoint p(int(event.x), int(event.y));
    switch (event.kind) {
    case Kind::Press:
        if (event.button != 1) break;
        leftDown_ = true;
        // A second press soon and near the first is a double-click, as the X11
        // strip hears it from the toolkit; a third is a press again.
        if (sinceLeftPress_.isValid() &&
            sinceLeftPress_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
            (p - lastLeftPress_).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
            sinceLeftPress_.invalidate();
            client_.LeftDoubleClicked(p);
        } else {
            sinceLeftPress_.start();
            lastLeftPress_ = p;
            client_.LeftPressed(p);
        }
        break;
    case Kind::Release:
        if (event.button == 3) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            const QRect place = PlaceOnScreen(screen ? screen->geometry() : QRect(), Size(), edge_);
            client_.MenuAsked(place.topLeft() + p);
        } else if (event.button == 1) {
            leftDown_ = false;
            client_.LeftReleased(p);
        }
        break;
    case Kind::Enter:
    case Kind::Motion:
        client_.PointerMoved(p, leftDown_);
        break;
    case Kind::Leave:
        break;
    }
}

}  // namespace kestrane::shell
