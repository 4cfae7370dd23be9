// The layer surface in plain wayland-client calls: the globals it needs, the layer
// surface and its configure, two wl_shm buffers taken in turn, the outputs' scales
// and the seat's pointer.
#include "kestrane/platform/layer_strip.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <linux/input-event-codes.h>
#include <map>

// The generated header names a parameter "namespace", which C++ cannot take.
#define namespace namespace_
#include "wlr-layer-shell-client.h"
#undef namespace

namespace kestrane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// What a display connection offers, bound at the versions this code speaks.
struct Globals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    wl_seat* seat = nullptr;
    // Holds each bound output with the last scale it announced. The map owns the proxies:
    // ReleaseGlobals destroys them through its keys.
    std::map<wl_output*, int> outputScales;
    // Kept because the seat announces its capabilities during binding, before a strip exists to
    // hear of them; FollowSeat reads them later from here.
    uint32_t seatCapabilities = 0;
    // Set by the strip once it exists: a seat's capabilities changed; an output
    // has sent all of its changes (its scale among them).
    std::function<void()> seatChanged;
    std::function<void(wl_output*)> outputDone;

    // The seat and the outputs are left out on purpose: without a seat the strip gets no pointer
    // events, and without outputs its scale stays 1.
    bool Complete() const { return compositor && shm && layerShell; }
};

// Destroys the proxies of the globals and the registry; the connection stays.
void ReleaseGlobals(Globals& g, wl_registry* registry) {
    for (auto& [output, scale] : g.outputScales) wl_output_destroy(output);
    g.outputScales.clear();
    if (g.seat) wl_seat_destroy(g.seat);
    if (g.layerShell) zwlr_layer_shell_v1_destroy(g.layerShell);
    if (g.shm) wl_shm_destroy(g.shm);
    if (g.compositor) wl_compositor_destroy(g.compositor);
    // Clears the pointers and also drops the two callbacks, which capture the strip and must not
    // outlive it.
    g = Globals{};
    if (registry) wl_registry_destroy(registry);
}

// The empty handlers here and below fill their slots in the listener tables: libwayland aborts the
// program when an event arrives whose slot is null.
void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t) {}
void OutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
// Scale changes take effect here and not in OutputScale, so the strip reacts once to a finished
// set of output changes. During binding the callback is still empty, hence the test.
void OutputDone(void* data, wl_output* output) {
    auto* g = static_cast<Globals*>(data);
    if (g->outputDone) g->outputDone(output);
}
// Stores the scale without telling the strip; OutputDone does that. The bounds of 1 to 8 keep the
// later width and height products small and above zero.
void OutputScale(void* data, wl_output* output, int32_t factor) {
    static_cast<Globals*>(data)->outputScales[output] = std::clamp(factor, 1, 8);
}
void OutputName(void*, wl_output*, const char*) {}
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener OutputListener = {OutputGeometry, OutputMode, OutputDone, OutputScale, OutputName,
                                           OutputDescription};

// Saves the capabilities before calling the strip, since FollowSeat reads them from the globals
// and is handed nothing.
void SeatCapabilities(void* data, wl_seat*, uint32_t capabilities) {
    auto* g = static_cast<Globals*>(data);
    g->seatCapabilities = capabilities;
    if (g->seatChanged) g->seatChanged();
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener SeatListener = {SeatCapabilities, SeatName};

// Runs once for each global the compositor announces and binds the ones the strip uses. A version
// bound here also limits which requests may be sent and which events can arrive.
void RegistryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* g = static_cast<Globals*>(data);
    const std::string_view offered(interface);
    // Version 4 is the first with wl_surface_damage_buffer, which Present uses. An older
    // compositor leaves the pointer null, so Complete() is false and no strip is opened.
    if (offered == wl_compositor_interface.name && version >= 4) {
        g->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (offered == wl_shm_interface.name) {
        g->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (offered == zwlr_layer_shell_v1_interface.name) {
        g->layerShell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min<uint32_t>(version, 3)));
    } else if (offered == wl_seat_interface.name && g->seat == nullptr) {
        // The first seat announced is the one used; later ones are passed over. At version 3 or
        // below, the pointer's frame, axis source, stop, discrete and value120 events do not
        // arrive, while wl_pointer_release is available at 3.
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface,
                                                         std::min<uint32_t>(version, 3)));
        wl_seat_add_listener(g->seat, &SeatListener, g);
    } else if (offered == wl_output_interface.name && version >= 2) {
        // Version 2 brings the scale and done events that the scale tracking rests on.
        auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        // Until the output sends its scale, 1 stands in for it, which is also the protocol's
        // default.
        g->outputScales[output] = 1;
        wl_output_add_listener(output, &OutputListener, g);
    }
}
void RegistryGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener RegistryListener = {RegistryGlobal, RegistryGlobalRemove};

// Sends what is queued, waits for the socket until `deadline` and handles what came.
// false when the connection failed.
bool DispatchUntil(wl_display* display, Clock::time_point deadline) {
    // wl_display_prepare_read refuses while events are still queued, so those are handled first.
    // Once it succeeds, it must be paired with either a read or a cancel, as both branches below
    // do.
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) return false;
    }
    // The requests have to leave before the wait: the compositor cannot answer what is still in
    // the client's buffer.
    wl_display_flush(display);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd socket{wl_display_get_fd(display), POLLIN, 0};
    // A deadline already past gives a timeout of 0, so the socket is looked at without waiting.
    // The cast to milliseconds drops fractions: 0.4 ms left also polls with 0. A hung-up socket
    // makes poll return above 0 too, and the read then reports the failure.
    if (poll(&socket, 1, int(std::max<int64_t>(0, left.count()))) > 0) {
        if (wl_display_read_events(display) < 0) return false;
    } else {
        wl_display_cancel_read(display);
    }
    // Reading only moves events into the queue; the listeners run here, on the caller's thread.
    return wl_display_dispatch_pending(display) >= 0;
}

// Closes the connection when the handle goes. Proxies made on it have to be destroyed before that,
// so owners call ReleaseGlobals first.
struct DisplayCloser {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
using DisplayHandle = std::unique_ptr<wl_display, DisplayCloser>;

// Connects and binds the globals (two round trips: the second brings the outputs'
// scales). Null display when no compositor answers.
DisplayHandle ConnectAndBind(Globals& globals, wl_registry*& registry) {
    // A null name lets libwayland pick the display from the environment.
    DisplayHandle display(wl_display_connect(nullptr));
    if (!display) return display;
    registry = wl_display_get_registry(display.get());
    // The listener keeps the address of `globals`, so the object must stay where it is for as long
    // as the registry and the bound proxies live.
    wl_registry_add_listener(registry, &RegistryListener, &globals);
    // The first round trip delivers the list of globals, and RegistryGlobal binds them as it
    // arrives. What the new objects send in reply, scales and seat capabilities, needs the second.
    if (wl_display_roundtrip(display.get()) < 0 || wl_display_roundtrip(display.get()) < 0) {
        ReleaseGlobals(globals, registry);
        // Callers may release again after a failure, as LayerShellOffered does; the null keeps the
        // registry from being destroyed twice.
        registry = nullptr;
        display.reset();
    }
    return display;
}

// One wl_shm buffer in its own memory file.
struct ShmBuffer {
    // Stays null until the whole chain of file, mapping and pool has worked, so MakeBuffer takes
    // it as the sign of success.
    wl_buffer* buffer = nullptr;
    uint8_t* pixels = nullptr;
    size_t bytes = 0;
    int width = 0, height = 0;
    bool busy = false;  // the compositor holds it until its release

    ~ShmBuffer() {
        // Unmapping ends this process's view of the memory; the compositor has a mapping of its
        // own.
        if (buffer) wl_buffer_destroy(buffer);
        if (pixels) munmap(pixels, bytes);
    }
};

// Makes the buffer available to FreeBuffer again. The data pointer is the ShmBuffer itself, which
// stays valid because the buffer lives on the heap and destroys its proxy when it goes.
void BufferRelease(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }
const wl_buffer_listener BufferListener = {BufferRelease};

// Makes a shared-memory buffer of 4 bytes per pixel, or nullptr on failure. A strip of 1920 x 30
// has a stride of 7680 and takes 230400 bytes.
std::unique_ptr<ShmBuffer> MakeBuffer(wl_shm* shm, int width, int height) {
    const size_t stride = size_t(width) * 4;
    const size_t bytes = stride * size_t(height);
    // The 1 GiB limit keeps the byte count within the int32_t that the pool request takes. A 16384
    // x 1000 strip at scale 8 would need 131072 x 4 x 8000 = 4194304000 bytes and is refused here.
    if (width <= 0 || height <= 0 || bytes > (size_t(1) << 30)) return nullptr;
    const int fd = memfd_create("kestrane-strip", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    auto made = std::make_unique<ShmBuffer>();
    if (ftruncate(fd, off_t(bytes)) == 0) {
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped != MAP_FAILED) {
            made->pixels = static_cast<uint8_t*>(mapped);
            made->bytes = bytes;
            wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(bytes));
            // XRGB8888 is one of the two formats every compositor must accept, and it ignores the
            // top byte, which FramePixels leaves undefined.
            made->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, int32_t(stride), WL_SHM_FORMAT_XRGB8888);
            // The buffer keeps the pool's memory alive on the server, so the pool object is not
            // needed any longer.
            wl_shm_pool_destroy(pool);
            made->width = width;
            made->height = height;
            wl_buffer_add_listener(made->buffer, &BufferListener, made.get());
        }
    }
    // The mapping and the compositor's copy of the descriptor both outlast this close. It is also
    // reached when ftruncate or mmap failed, so the descriptor does not leak.
    close(fd);
    return made->buffer ? std::move(made) : nullptr;
}

// Left, middle and right become 1, 2 and 3, the X11 order. Other buttons give 0, and PointerButton
// still passes them on with that number.
int ButtonNumber(uint32_t code) {
    switch (code) {
    case BTN_LEFT: return 1;
    case BTN_MIDDLE: return 2;
    case BTN_RIGHT: return 3;
    default: return 0;
    }
}

// Owns one connection and one layer surface. Events reach it only while Create or Dispatch runs,
// so the caller watches Fd() and calls Dispatch; the handlers run inside that call.
class WaylandLayerStrip final : public LayerStrip {
public:
    WaylandLayerStrip(DisplayHandle display, wl_registry* registry, std::unique_ptr<Globals> globals)
        : display_(std::move(display)), registry_(registry), globals_(std::move(globals)) {}

    ~WaylandLayerStrip() override {
        // Destroyed here and not left to the member's own destructor, so that the requests go out
        // with the flush below. The layer surface goes before the wl_surface whose role it is, and
        // the globals after everything made from them. The connection closes last, as display_ is
        // the first member declared.
        buffers_ = {};
        ReleasePointer();
        if (layerSurface_) zwlr_layer_surface_v1_destroy(layerSurface_);
        if (surface_) wl_surface_destroy(surface_);
        ReleaseGlobals(*globals_, registry_);
        wl_display_flush(display_.get());
    }

    // Sets up the layer surface and waits for its first configure. False when the connection
    // fails, the compositor closes the surface or the wait runs out; Open then destroys the strip,
    // and the destructor clears up whatever was made.
    bool Create(const LayerStripRequest& request, std::chrono::milliseconds configureWait) {
        surface_ = wl_compositor_create_surface(globals_->compositor);
        wl_surface_add_listener(surface_, &SurfaceListener, this);
        // Until the surface enters an output, the one output's scale is the best guess.
        if (globals_->outputScales.size() == 1) scale_ = globals_->outputScales.begin()->second;
        // The null output leaves the choice of screen to the compositor; SurfaceEnter tells later
        // which one it was.
        layerSurface_ = zwlr_layer_shell_v1_get_layer_surface(globals_->layerShell, surface_, nullptr,
                                                              ZWLR_LAYER_SHELL_V1_LAYER_TOP,
                                                              request.nameSpace.c_str());
        zwlr_layer_surface_v1_add_listener(layerSurface_, &LayerSurfaceListener, this);
        const int height = std::clamp(request.height, 1, 1000);
        const uint32_t edge = request.edge == StripEdge::Top ? ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP
                                                             : ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
        // The protocol accepts a width of 0 only when both sides are anchored, and the compositor
        // then stretches the strip between them. With a width given, the strip is anchored to its
        // one edge and stands centred on it.
        const uint32_t sides = request.width > 0 ? 0u
                                                 : ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                       ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
        zwlr_layer_surface_v1_set_size(layerSurface_, uint32_t(std::max(0, request.width)), uint32_t(height));
        zwlr_layer_surface_v1_set_anchor(layerSurface_, edge | sides);
        // Reserves the strip's full height along its edge, so that maximized windows end beside it
        // and not under it.
        zwlr_layer_surface_v1_set_exclusive_zone(layerSurface_, height);
        // 0 means no keyboard focus at all: the strip does not take typing away from other
        // windows.
        zwlr_layer_surface_v1_set_keyboard_interactivity(layerSurface_, 0);
        // This first commit has to be without a buffer: it asks for the configure, and attaching a
        // buffer before that has been acknowledged is a protocol error.
        wl_surface_commit(surface_);
        globals_->seatChanged = [this] { FollowSeat(); };
        globals_->outputDone = [this](wl_output* output) { FollowOutput(output); };
        // The capabilities normally came during binding, when no callback was set, so the pointer
        // is fetched here without waiting for another event.
        FollowSeat();

        const Clock::time_point deadline = Clock::now() + configureWait;
        // One pass may return after unrelated events, so the loop goes on until the configure
        // itself, a close or the deadline.
        while (!configured_ && !closed_ && Clock::now() < deadline) {
            if (!DispatchUntil(display_.get(), deadline)) return false;
        }
        return configured_ && !closed_;
    }

    int Fd() const override { return wl_display_get_fd(display_.get()); }

    bool Dispatch() override {
        // A deadline of now keeps this from blocking, which suits a call made from an event loop.
        if (!DispatchUntil(display_.get(), Clock::now())) return false;
        return wl_display_get_error(display_.get()) == 0;
    }

    int LogicalWidth() const override { return width_; }
    int LogicalHeight() const override { return height_; }
    int Scale() const override { return scale_; }
    bool Closed() const override { return closed_; }

    void SetPointerHandler(std::function<void(const StripPointerEvent&)> handler) override {
        pointerHandler_ = std::move(handler);
    }
    void SetResizeHandler(std::function<void()> handler) override { resizeHandler_ = std::move(handler); }

    // Puts one whole frame on screen. False when the strip is closed or not configured, when no
    // buffer could be made, or when the compositor still holds both; the frame is then not shown,
    // and nothing is queued for later.
    bool Present(const FramePixels& frame) override {
        if (closed_ || !configured_) return false;
        // A frame at the output's scale goes out pixel for pixel; any other is
        // taken as logical pixels and left to the compositor to scale.
        const bool deviceFrame = frame.width == width_ * scale_ && frame.height == height_ * scale_;
        const int bufferScale = deviceFrame ? scale_ : 1;
        ShmBuffer* target = FreeBuffer(bufferScale);
        if (target == nullptr) return false;
        CopyFrame(frame, *target);
        wl_surface_set_buffer_scale(surface_, bufferScale);
        wl_surface_attach(surface_, target->buffer, 0, 0);
        // The damage is given in buffer pixels, so it needs no division by the scale. Scale,
        // buffer and damage are pending state that the commit applies together.
        wl_surface_damage_buffer(surface_, 0, 0, target->width, target->height);
        wl_surface_commit(surface_);
        // Setting this after the commit is not too late: BufferRelease runs only from a dispatch,
        // and none happens in between.
        target->busy = true;
        wl_display_flush(display_.get());
        return true;
    }

private:
    // A buffer of the strip's size at `bufferScale` that the compositor does not
    // hold; buffers of another size are replaced.
    ShmBuffer* FreeBuffer(int bufferScale) {
        const int deviceWidth = width_ * bufferScale, deviceHeight = height_ * bufferScale;
        for (std::unique_ptr<ShmBuffer>& buffer : buffers_) {
            // A buffer of the wrong size is dropped even while the compositor holds it, and its
            // busy mark goes with it. Each slot is checked as the loop reaches it, so the second
            // buffer is first made when the first one is busy.
            if (buffer && (buffer->width != deviceWidth || buffer->height != deviceHeight)) buffer.reset();
            if (!buffer) buffer = MakeBuffer(globals_->shm, deviceWidth, deviceHeight);
            if (buffer && !buffer->busy) return buffer.get();
        }
        return nullptr;
    }

    // Copies what fits and blacks out the rest, since a reused buffer still holds an older frame.
    // A frame 1900 wide in a 1920 wide target copies 7600 bytes a row and clears the last 80. Null
    // bits give 0 rows, and the final memset clears the whole buffer.
    static void CopyFrame(const FramePixels& frame, ShmBuffer& target) {
        const size_t targetStride = size_t(target.width) * 4;
        const int rows = frame.bits ? std::min(frame.height, target.height) : 0;
        const size_t rowBytes = size_t(std::clamp(frame.width, 0, target.width)) * 4;
        for (int y = 0; y < rows; ++y) {
            uint8_t* row = target.pixels + size_t(y) * targetStride;
            std::memcpy(row, frame.bits + size_t(y) * frame.stride, rowBytes);
            std::memset(row + rowBytes, 0, targetStride - rowBytes);
        }
        std::memset(target.pixels + size_t(rows) * targetStride, 0, size_t(target.height - rows) * targetStride);
    }

    // Called for a new logical size and for a new scale alike, as both change the size of frame
    // that goes out pixel for pixel. During Create no handler is set yet, so the first configure
    // passes silently.
    void Resized() {
        if (resizeHandler_) resizeHandler_();
    }

    void Pointer(StripPointerEvent event) {
        if (pointerHandler_) pointerHandler_(event);
    }

    // The layer surface's events.
    static void Configure(void* data, zwlr_layer_surface_v1* layerSurface, uint32_t serial, uint32_t width,
                          uint32_t height) {
        auto* self = static_cast<WaylandLayerStrip*>(data);
        // The acknowledgement must come before the next commit, which is then taken as the answer
        // to this configure.
        zwlr_layer_surface_v1_ack_configure(layerSurface, serial);
        // Bounds the size before Present multiplies it by the scale and before a buffer is
        // allocated. Both start at 0 and cannot be below 1 here, so the first configure counts as
        // a change.
        const int newWidth = int(std::clamp<uint32_t>(width, 1, 16384));
        const int newHeight = int(std::clamp<uint32_t>(height, 1, 1000));
        const bool changed = newWidth != self->width_ || newHeight != self->height_;
        self->width_ = newWidth;
        self->height_ = newHeight;
        self->configured_ = true;
        if (changed) self->Resized();
    }
    // Only marks the strip: the wait in Create ends, Present refuses from then on, and the objects
    // stay until the destructor.
    static void LayerClosed(void* data, zwlr_layer_surface_v1*) { static_cast<WaylandLayerStrip*>(data)->closed_ = true; }
    static constexpr zwlr_layer_surface_v1_listener LayerSurfaceListener = {Configure, LayerClosed};

    // The surface's outputs: the buffer follows the scale of the one it entered last.
    static void SurfaceEnter(void* data, wl_surface*, wl_output* output) {
        auto* self = static_cast<WaylandLayerStrip*>(data);
        // Set before the call, because FollowOutput ignores any output other than this one.
        self->output_ = output;
        self->FollowOutput(output);
    }
    static void SurfaceLeave(void*, wl_surface*, wl_output*) {}
    static constexpr wl_surface_listener SurfaceListener = {SurfaceEnter, SurfaceLeave};

    // The scale of the output the strip is on, now or after a change of it.
    void FollowOutput(wl_output* output) {
        // Outputs the strip is not on also report changes. Before the first enter output_ is null,
        // so the scale guessed in Create stands until then.
        if (output != output_) return;
        const auto found = globals_->outputScales.find(output);
        const int scale = found == globals_->outputScales.end() ? 1 : found->second;
        if (scale == scale_) return;
        // The logical size stays as it is: going from scale 1 to 2, a 1920 x 30 strip now wants
        // frames of 3840 x 60.
        scale_ = scale;
        Resized();
    }

    // Brings the pointer in line with the seat: fetched when one appears, let go when the last one
    // is gone, and left alone when nothing changed. The test for null keeps repeated capability
    // events from making a second pointer.
    void FollowSeat() {
        const bool hasPointer = (globals_->seatCapabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
        if (hasPointer && pointer_ == nullptr) {
            pointer_ = wl_seat_get_pointer(globals_->seat);
            wl_pointer_add_listener(pointer_, &PointerListener, this);
        } else if (!hasPointer) {
            ReleasePointer();
        }
    }

    void ReleasePointer() {
        if (pointer_ == nullptr) return;
        // wl_pointer_release tells the server as well, but exists only from version 3; with an
        // older seat only the client's side can be destroyed.
        if (wl_pointer_get_version(pointer_) >= WL_POINTER_RELEASE_SINCE_VERSION) wl_pointer_release(pointer_);
        else wl_pointer_destroy(pointer_);
        pointer_ = nullptr;
        // A pointer fetched later has to enter the strip before its motion and buttons count.
        pointerInside_ = false;
    }
    static void PointerEnter(void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
        auto* self = static_cast<WaylandLayerStrip*>(data);
        // The other pointer handlers rely on this flag, as their events are dropped unless the
        // last enter named the strip's own surface.
        self->pointerInside_ = surface == self->surface_;
        if (!self->pointerInside_) return;
        self->pointerX_ = wl_fixed_to_double(x);
        self->pointerY_ = wl_fixed_to_double(y);
        self->Pointer({StripPointerEvent::Kind::Enter, self->pointerX_, self->pointerY_, 0});
    }
    static void PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*) {
        auto* self = static_cast<WaylandLayerStrip*>(data);
        if (!self->pointerInside_) return;
        self->pointerInside_ = false;
        // Leave and button events carry no position, so the one from the last enter or motion is
        // passed on, in logical pixels with fractions.
        self->Pointer({StripPointerEvent::Kind::Leave, self->pointerX_, self->pointerY_, 0});
    }
    static void PointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
        auto* self = static_cast<WaylandLayerStrip*>(data);
        if (!self->pointerInside_) return;
        self->pointerX_ = wl_fixed_to_double(x);
        self->pointerY_ = wl_fixed_to_double(y);
        self->Pointer({StripPointerEvent::Kind::Motion, self->pointerX_, self->pointerY_, 0});
    }
    static void PointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
        auto* self = static_cast<WaylandLayerStrip*>(data);
        if (!self->pointerInside_) return;
        const auto kind = state == WL_POINTER_BUTTON_STATE_PRESSED ? StripPointerEvent::Kind::Press
                                                                   : StripPointerEvent::Kind::Release;
        self->Pointer({kind, self->pointerX_, self->pointerY_, ButtonNumber(button)});
    }
    // Scrolling is taken in and ignored; the slots still need a function.
    static void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
    static void PointerFrame(void*, wl_pointer*) {}
    static void PointerAxisSource(void*, wl_pointer*, uint32_t) {}
    static void PointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
    static void PointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
    static void PointerAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}
    static constexpr wl_pointer_listener PointerListener = {
        PointerEnter, PointerLeave, PointerMotion, PointerButton, PointerAxis,
        PointerFrame, PointerAxisSource, PointerAxisStop, PointerAxisDiscrete, PointerAxisValue120};

    // Must stay the first member: members are destroyed in reverse order, so the connection
    // outlives the rest.
    DisplayHandle display_;
    wl_registry* registry_;
    // On the heap because the registry, seat and output listeners hold its address, which must not
    // change when ownership moves from Open to the strip.
    std::unique_ptr<Globals> globals_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layerSurface_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_output* output_ = nullptr;  // the one the surface entered last
    // Two, so that one can be filled while the compositor still shows the other.
    std::array<std::unique_ptr<ShmBuffer>, 2> buffers_;
    int width_ = 0, height_ = 0, scale_ = 1;
    bool configured_ = false;
    bool closed_ = false;
    bool pointerInside_ = false;
    double pointerX_ = 0, pointerY_ = 0;
    std::function<void(const StripPointerEvent&)> pointerHandler_;
    std::function<void()> resizeHandler_;
};

}  // namespace

// Asks over a short-lived connection of its own and creates no surface. True also requires the
// compositor and shm globals, so it matches the test Open makes.
bool LayerStrip::LayerShellOffered() {
    Globals globals;
    wl_registry* registry = nullptr;
    DisplayHandle display = ConnectAndBind(globals, registry);
    const bool offered = display && globals.Complete();
    // Has to run before `display` leaves scope and disconnects. When no connection was made,
    // everything is null and this does nothing.
    ReleaseGlobals(globals, registry);
    return offered;
}

std::unique_ptr<LayerStrip> LayerStrip::Open(const LayerStripRequest& request,
                                             std::chrono::milliseconds configureWait) {
    auto globals = std::make_unique<Globals>();
    wl_registry* registry = nullptr;
    DisplayHandle display = ConnectAndBind(*globals, registry);
    if (!display) return nullptr;
    if (!globals->Complete()) {
        ReleaseGlobals(*globals, registry);
        return nullptr;
    }
    // From here on the strip owns the connection, registry and globals, so a failed Create needs
    // no ReleaseGlobals: dropping the strip does it.
    auto strip = std::make_unique<WaylandLayerStrip>(std::move(display), registry, std::move(globals));
    if (!strip->Create(request, configureWait)) return nullptr;
    return strip;
}

}  // namespace kestrane::platform
