// X11StripView: the StripView of the TickerWindow's own X11 window. It keeps the
// surface (the whole strip as the window shows it), the renderer and the panel
// paint, and takes the window's paint, pointer and tooltip events, handing the
// pointer to its StripClient. A tick goes to the server straight from the timer
// through the StripBlitter when the window's visual allows; otherwise the text area
// is moved inside the toolkit's backing store and only its new columns painted.
#pragma once

#include <QCursor>
#include <QImage>
#include <QObject>
#include <QWidget>
#include <memory>
#include <vector>

#include "kestrane/display/ticker_colors.h"
#include "kestrane/platform/strip_blitter.h"
#include "strip_view.h"

namespace kestrane::shell {

class X11StripView final : public QObject, public StripView {
public:
    // `window` and `client` outlive the view; `colors` are the live colours.
    X11StripView(QWidget& window, StripClient& client, const display::TickerColors& colors);
    ~X11StripView() override;

    QSize Size() const override { return window_.size(); }
    void SetFonts(std::shared_ptr<const display::TickerFonts> fonts) override;
    void SetTooltips(display::TooltipTable tips) override { tooltips_ = std::move(tips); }
    void ChangeCursor(CursorChange change) override;
    void ShowStep(const std::shared_ptr<const display::TickerFrameText>& text, display::ScrollState& scroll,
                  display::StripMode mode) override;
    void Invalidate(const QRect& area, bool erasePanel) override;
    void InvalidateAll() override { window_.update(); }
    void RepaintNow(StripRedraw redraw) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Paint(const QRect& area);
    bool ForwardPointer(QEvent* event);
    void EnsureSurface();
    void PaintPanel();
    void ShowTextArea(const QRect& clip);
    bool OpenBlitter();
    void BlitTextArea(const QRect& clip);
    void CollectUncoveredTextArea(const QRect& clip);  // into blitParts_
    class ExposureWatch;

    QWidget& window_;
    StripClient& client_;
    const display::TickerColors& colors_;
    display::TickerRenderer renderer_;
    QImage surface_;
    display::TooltipTable tooltips_;
    QCursor dragCursor_;
    QCursor savedCursor_;
    bool erasePanel_ = true;  // the next panel paint erases first
    // The backing store's text area shows the renderer's last frame: the next tick
    // may move it there instead of painting it again. Any other drawing clears it.
    bool shownFrame_ = false;
    bool framePaintPending_ = false;  // a tick's paint has been asked for, not yet done
    // On X11 a tick goes to the server straight from the timer: the strip's mirror
    // there takes the new columns and the window a copy of what nothing covers.
    // Exposed areas are painted from the surface, which holds the same frame.
    std::unique_ptr<platform::StripBlitter> blitter_;
    bool blitterTried_ = false;
    bool windowShowsFrame_ = false;  // nothing but the blitter drew the strip since its last copy
    bool surfaceBehind_ = false;     // the surface's text area is older than the renderer's frame
    std::vector<platform::BlitRect> blitParts_;
    std::unique_ptr<ExposureWatch> exposureWatch_;
};

}  // namespace kestrane::shell
