// X11StripBlit: the X11 strip's way to the server from the scroll timer. It opens a
// StripBlitter on the toolkit's xcb connection for the window's current native
// window, sends each new frame's columns to the server's mirror and copies to the
// window what no child covers, and has exposed areas painted anew from the toolkit.
//
// It composes nothing and paints nothing itself: the frame is the renderer's, and
// exposed areas are painted by the X11StripView from its surface.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <memory>
#include <vector>

#include "kestrane/platform/strip_blitter.h"

namespace kestrane::shell {

class X11StripBlit {
public:
    explicit X11StripBlit(QWidget& window);
    ~X11StripBlit();

    // Opens the blitter when it is not open for the window's native window; false
    // when the window's visual cannot take the frame's pixels as they are.
    bool Open();
    // The renderer's frame inside `clip`, where the last step kept `kept` from the
    // frame before, moved by `shift`, all in the server's pixels, `scale` of them to
    // one of the toolkit's. Open() must have been true.
    void Show(const QImage& frame, const QRect& clip, const QRect& kept, int shift, qreal scale);
    // The toolkit painted into the text area: the next frame is copied to the
    // window even when it holds still.
    void WindowPainted() { windowShowsFrame_ = false; }

private:
    void CollectUncoveredTextArea(const QRect& clip, qreal scale);  // into parts_
    class ExposureWatch;

    QWidget& window_;
    std::unique_ptr<platform::StripBlitter> blitter_;
    bool tried_ = false;
    bool windowShowsFrame_ = false;  // nothing but the blitter drew the strip since its last copy
    std::vector<platform::BlitRect> parts_;
    std::unique_ptr<ExposureWatch> exposureWatch_;
};

}  // namespace kestrane::shell
