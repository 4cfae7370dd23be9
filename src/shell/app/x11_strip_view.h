// X11StripView: the StripView of the TickerWindow's own X11 window. It keeps the
// surface (the whole strip as the window shows it), the renderer and the panel
// paint, and takes the window's paint, pointer and tooltip events, handing the
// pointer to its StripClient. A tick goes to the server straight from the timer
// (X11StripBlit) when the window's visual allows; otherwise the text area is moved
// inside the toolkit's backing store and only its new columns painted.
#pragma once

#include <QCursor>
#include <QImage>
#include <QObject>
#include <QWidget>
#include <memory>

#include "kestrane/display/ticker_colors.h"
#include "strip_view.h"
#include "x11_strip_blit.h"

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
    // A tick goes to the server straight from the timer; exposed areas are painted
    // from the surface, which holds the same frame once it has caught up.
    X11StripBlit blit_;
    bool surfaceBehind_ = false;  // the surface's text area is older than the renderer's frame
};

}  // namespace kestrane::shell
