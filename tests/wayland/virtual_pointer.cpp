// The virtual pointer: see virtual_pointer.h.
#include "virtual_pointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <string_view>

#include "wlr-virtual-pointer-client.h"

namespace kestrane::testing {
namespace {

// Drives a compositor's pointer as a Wayland client. Open connects and makes one roundtrip, during
// which Global fills a Bound with the seat and manager proxies; without a manager it tears the
// connection down again. Otherwise a WlrVirtualPointer takes over the connection and those proxies
// and releases them in its destructor. Moves and button changes each end in a frame and a blocking
// roundtrip.
struct Bound {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* bound = static_cast<Bound*>(data);
    const std::string_view offered(interface);
    // The first seat announced wins; later ones are left unbound.
    if (offered == wl_seat_interface.name && !bound->seat) {
        bound->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (offered == zwlr_virtual_pointer_manager_v1_interface.name) {
        bound->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener Listener = {Global, GlobalRemove};

uint32_t Now() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the millisecond count wraps about every 49.7 days.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

class WlrVirtualPointer final : public VirtualPointer {
public:
    WlrVirtualPointer(wl_display* display, wl_registry* registry, Bound bound)
        : display_(display), registry_(registry), bound_(bound),
          pointer_(zwlr_virtual_pointer_manager_v1_create_virtual_pointer(bound.manager, bound.seat)) {
        wl_display_roundtrip(display_);
    }
    ~WlrVirtualPointer() override {
        // Proxies go before the connection they live on, and the roundtrip makes sure the
        // compositor has handled the destroy requests before the disconnect.
        zwlr_virtual_pointer_v1_destroy(pointer_);
        zwlr_virtual_pointer_manager_v1_destroy(bound_.manager);
        if (bound_.seat) wl_seat_destroy(bound_.seat);
        wl_registry_destroy(registry_);
        wl_display_roundtrip(display_);
        wl_display_disconnect(display_);
    }

    void MoveTo(int x, int y, int width, int height) override {
        // The position is a fraction of the extents: x = 960 with width 1920 lands halfway across.
        zwlr_virtual_pointer_v1_motion_absolute(pointer_, Now(), uint32_t(x), uint32_t(y), uint32_t(width),
                                                uint32_t(height));
        zwlr_virtual_pointer_v1_frame(pointer_);
        // Blocks until the compositor has processed the motion, not until the client under the
        // pointer has reacted.
        wl_display_roundtrip(display_);
    }

    void Button(int button, bool pressed) override {
        // Any number other than 2 or 3 counts as left.
        const uint32_t code = button == 3 ? BTN_RIGHT : button == 2 ? BTN_MIDDLE : BTN_LEFT;
        zwlr_virtual_pointer_v1_button(pointer_, Now(), code,
                                       pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_);
        wl_display_roundtrip(display_);
    }

private:
    wl_display* display_;
    wl_registry* registry_;
    Bound bound_;
    zwlr_virtual_pointer_v1* pointer_;
};

}  // namespace

std::unique_ptr<VirtualPointer> VirtualPointer::Open() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return nullptr;
    wl_registry* registry = wl_display_get_registry(display);
    Bound bound;
    wl_registry_add_listener(registry, &Listener, &bound);
    // Globals arrive as events, so bound stays empty until this roundtrip dispatches them.
    wl_display_roundtrip(display);
    if (bound.manager == nullptr) {
        if (bound.seat) wl_seat_destroy(bound.seat);
        wl_registry_destroy(registry);
        wl_display_disconnect(display);
        return nullptr;
    }
    return std::make_unique<WlrVirtualPointer>(display, registry, bound);
}

}  // namespace kestrane::testing
