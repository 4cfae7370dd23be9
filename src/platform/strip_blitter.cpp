// The strip's server-side mirror and its copies, in plain xcb requests on the
// toolkit's connection: no replies are waited for while scrolling.
#include "kestrane/platform/strip_blitter.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <vector>

namespace kestrane::platform {
namespace {

struct VisualFit {
    uint8_t depth = 0;
    bool fits = false;
};

// Pixels go as they lie in memory: depth 24 in 32-bit units, red in bits 16-23,
// and the server's byte order the same as ours.
VisualFit CheckVisual(xcb_connection_t* c, xcb_window_t window) {
    VisualFit fit;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (attributes && geometry && geometry->depth == 24) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const bool lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        const bool orderFits = lsbFirst == (std::endian::native == std::endian::little);
        bool bpp32 = false;
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
            if (f.data->depth == 24) bpp32 = f.data->bits_per_pixel == 32;
        }
        bool trueColor = false;
        for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
            for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
                for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                    if (v.data->visual_id != attributes->visual) continue;
                    trueColor = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
                                v.data->green_mask == 0x00FF00 && v.data->blue_mask == 0x0000FF;
                }
            }
        }
        fit = {geometry->depth, orderFits && bpp32 && trueColor};
    }
    free(attributes);
    free(geometry);
    return fit;
}

class XcbStripBlitter final : public StripBlitter {
public:
    XcbStripBlitter(xcb_connection_t* c, xcb_window_t window, uint8_t depth)
        : c_(c), window_(window), depth_(depth), gc_(xcb_generate_id(c)) {
        // Nothing is ever copied from the window, so no exposure events are asked for.
        const uint32_t values[] = {0};
        xcb_create_gc(c_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, values);
        // Each put must fit in one request.
        maxPutBytes_ = size_t(xcb_get_maximum_request_length(c_)) * 4 - sizeof(xcb_put_image_request_t);
    }

    ~XcbStripBlitter() override {
        FreePixmap();
        xcb_free_gc(c_, gc_);
        xcb_flush(c_);
    }

    XWindowId Window() const override { return window_; }

    void Update(const FramePixels& frame, const BlitRect& area, const BlitRect& kept, int shift) override {
        if (area.Empty()) return;
        if (!pixmap_ || width_ != frame.width || height_ != frame.height) {
            MakePixmap(frame.width, frame.height);
            Put(frame, area);
            return;
        }
        if (kept.Empty()) {
            Put(frame, area);
            return;
        }
        if (shift != 0) MoveBase(kept, shift);
        Put(frame, {area.x, area.y, kept.x - area.x, area.height});
        const int keptRight = kept.x + kept.width;
        Put(frame, {keptRight, area.y, area.x + area.width - keptRight, area.height});
    }

    void Show(std::span<const BlitRect> parts) override {
        if (!pixmap_) return;
        for (const BlitRect& r : parts) {
            if (r.Empty()) continue;
            xcb_copy_area(c_, pixmap_, window_, gc_, int16_t(base_ + r.x), int16_t(r.y), int16_t(r.x), int16_t(r.y),
                          uint16_t(r.width), uint16_t(r.height));
        }
        xcb_flush(c_);
    }

private:
    // The mirror is twice the frame's width, and the frame sits in it from column
    // base_ on: a tick that moves the text by `shift` moves base_ instead of the
    // pixels, so the kept columns are already where the new frame wants them. Only
    // when the frame would leave the mirror are they copied, to its other end: about
    // once in a frame's width of scrolling.
    void MakePixmap(int width, int height) {
        FreePixmap();
        pixmap_ = xcb_generate_id(c_);
        width_ = width;
        height_ = height;
        mirrorWidth_ = std::min(2 * width, int(INT16_MAX));
        base_ = 0;
        xcb_create_pixmap(c_, depth_, pixmap_, window_, uint16_t(mirrorWidth_), uint16_t(height));
    }

    void MoveBase(const BlitRect& kept, int shift) {
        const int moved = base_ + shift;
        if (moved >= 0 && moved + width_ <= mirrorWidth_) {
            base_ = moved;
            return;
        }
        const int relocated = shift > 0 ? 0 : mirrorWidth_ - width_;
        xcb_copy_area(c_, pixmap_, pixmap_, gc_, int16_t(base_ + kept.x + shift), int16_t(kept.y),
                      int16_t(relocated + kept.x), int16_t(kept.y), uint16_t(kept.width), uint16_t(kept.height));
        base_ = relocated;
    }

    void FreePixmap() {
        if (pixmap_) xcb_free_pixmap(c_, pixmap_);
        pixmap_ = 0;
    }

    // Rows of r from the frame, in as few requests as the server allows.
    void Put(const FramePixels& frame, BlitRect r) {
        r.width = std::min(r.width, frame.width - r.x);
        r.height = std::min(r.height, frame.height - r.y);
        if (r.Empty() || r.x < 0 || r.y < 0) return;
        const size_t rowBytes = size_t(r.width) * 4;
        const int rowsPerPut = int(std::max<size_t>(1, maxPutBytes_ / rowBytes));
        for (int top = r.y; top < r.y + r.height; top += rowsPerPut) {
            const int rows = std::min(rowsPerPut, r.y + r.height - top);
            rows_.resize(rowBytes * size_t(rows));
            for (int i = 0; i < rows; ++i) {
                const uint8_t* line = frame.bits + size_t(top + i) * frame.stride + size_t(r.x) * 4;
                std::copy(line, line + rowBytes, rows_.begin() + ptrdiff_t(rowBytes * size_t(i)));
            }
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, uint16_t(r.width), uint16_t(rows),
                          int16_t(base_ + r.x), int16_t(top), 0, depth_, uint32_t(rows_.size()), rows_.data());
        }
    }

    xcb_connection_t* c_;
    xcb_window_t window_;
    uint8_t depth_;
    xcb_gcontext_t gc_;
    xcb_pixmap_t pixmap_ = 0;
    int width_ = 0, height_ = 0;
    int mirrorWidth_ = 0;
    int base_ = 0;  // the mirror's column that holds the frame's column 0
    size_t maxPutBytes_ = 0;
    std::vector<uint8_t> rows_;
};

}  // namespace

std::unique_ptr<StripBlitter> StripBlitter::Open(void* connection, XWindowId window) {
    auto* c = static_cast<xcb_connection_t*>(connection);
    if (!c || window == 0 || xcb_connection_has_error(c)) return nullptr;
    const VisualFit fit = CheckVisual(c, xcb_window_t(window));
    if (!fit.fits) return nullptr;
    return std::make_unique<XcbStripBlitter>(c, xcb_window_t(window), fit.depth);
}

std::optional<BlitRect> ExposedArea(const void* event, XWindowId window) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    if (!generic || (generic->response_type & 0x7F) != XCB_EXPOSE) return std::nullopt;
    const auto* expose = static_cast<const xcb_expose_event_t*>(event);
    if (expose->window != window) return std::nullopt;
    return BlitRect{expose->x, expose->y, expose->width, expose->height};
}

}  // namespace kestrane::platform
