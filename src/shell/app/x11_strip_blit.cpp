// The X11 strip's frames straight to the server, and the exposures they need.
#include "x11_strip_blit.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QRegion>
#include <optional>

#include "kestrane/display/ticker_renderer.h"

namespace kestrane::shell {
namespace {

platform::FramePixels PixelsOf(const QImage& image) {
    return {image.constBits(), size_t(image.bytesPerLine()), image.width(), image.height()};
}

platform::BlitRect ToBlitRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

// The toolkit answers an exposure from its own copy of the window, which the
// blitter's ticks leave behind in the text area: the exposed area is painted anew
// first, from the surface.
class X11StripBlit::ExposureWatch final : public QAbstractNativeEventFilter {
public:
    explicit ExposureWatch(X11StripBlit& blit) : blit_(blit) { qApp->installNativeEventFilter(this); }
    ~ExposureWatch() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !blit_.blitter_) return false;
        if (auto area = platform::ExposedArea(message, blit_.blitter_->Window())) {
            // The server's pixels, in the toolkit's.
            const qreal scale = blit_.window_.devicePixelRatio();
            const QRectF exposed(area->x / scale, area->y / scale, area->width / scale, area->height / scale);
            blit_.window_.update(exposed.toAlignedRect());
        }
        return false;
    }

private:
    X11StripBlit& blit_;
};

X11StripBlit::X11StripBlit(QWidget& window) : window_(window) {}

X11StripBlit::~X11StripBlit() = default;

bool X11StripBlit::Open() {
    if (!tried_ || (blitter_ && blitter_->Window() != window_.winId())) {
        tried_ = true;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        blitter_ = platform::StripBlitter::Open(x11 ? x11->connection() : nullptr, window_.winId());
        if (blitter_ && !exposureWatch_) exposureWatch_ = std::make_unique<ExposureWatch>(*this);
        windowShowsFrame_ = false;
    }
    return blitter_ != nullptr;
}

void X11StripBlit::Show(const QImage& frame, const QRect& clip, const QRect& kept, int shift, qreal scale) {
    blitter_->Update(PixelsOf(frame), ToBlitRect(clip), ToBlitRect(kept), shift);
    const bool held = !kept.isEmpty() && shift == 0;
    if (held && windowShowsFrame_) return;
    CollectUncoveredTextArea(clip, scale);
    blitter_->Show(parts_);
    windowShowsFrame_ = true;
}

// The SearchBox, and any other child over the strip, draws itself there. While
// none is over it, as on most ticks, no region is made.
void X11StripBlit::CollectUncoveredTextArea(const QRect& clip, qreal scale) {
    std::optional<QRegion> uncovered;
    for (const QObject* child : window_.children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (!widget || !widget->isVisible() || widget->isWindow()) continue;
        const QRect covered = display::ToDevicePixels(widget->geometry(), scale);
        if (!covered.intersects(clip)) continue;
        if (!uncovered) uncovered.emplace(clip);
        *uncovered -= covered;
    }
    parts_.clear();
    if (!uncovered) {
        parts_.push_back(ToBlitRect(clip));
        return;
    }
    for (const QRect& r : *uncovered) parts_.push_back(ToBlitRect(r));
}

}  // namespace kestrane::shell
