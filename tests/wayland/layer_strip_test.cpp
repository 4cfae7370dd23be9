// The layer-shell strip on a real headless sway: whether layer-shell is found, the
// room its exclusive zone takes from the workspace, the pixels the compositor
// shows (read back with grim) at scale 1 and after a change to scale 2, and the
// pointer events a virtual pointer's moves and clicks bring.
#include <gtest/gtest.h>

#include <QImage>
#include <stdlib.h>

#include <chrono>
#include <thread>
#include <vector>

#include "kestrane/platform/layer_strip.h"
#include "sway_session.h"
#include "virtual_pointer.h"

namespace kestrane {
namespace {

using platform::LayerStrip;
using platform::LayerStripRequest;
using platform::StripEdge;
using platform::StripPointerEvent;
using testing::SwayRect;
using testing::SwaySession;
using Clock = std::chrono::steady_clock;

// Dispatches the strip's events until `condition` holds or the deadline passes.
template <typename Condition>
bool DispatchUntil(LayerStrip& strip, Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        if (!strip.Dispatch()) return false;
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A frame in which every device pixel differs from its neighbours, so a frame
// drawn at another scale, or shifted by one pixel, cannot match it.
QImage PatternFrame(int width, int height) {
    QImage frame(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(frame.scanLine(y));
        for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | uint32_t((x * 37) & 0xFF) << 16 |
                                                 uint32_t((y * 53) & 0xFF) << 8 | uint32_t((x / 7) & 0xFF);
    }
    return frame;
}

platform::FramePixels PixelsOf(const QImage& frame) {
    return {frame.constBits(), size_t(frame.bytesPerLine()), frame.width(), frame.height()};
}

// Waits until grim reads `expected` back from `rect` of the screen.
bool ShownOnScreen(const SwaySession& sway, const SwayRect& rect, const QImage& expected) {
    const std::filesystem::path png = sway.Directory() / "grab.png";
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (sway.Grab(rect, png)) {
            const QImage shown = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
            if (shown == expected) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class LayerStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sway_.ok()) << sway_.Problem();
        sway_.UseInThisProcess();
    }
    SwaySession sway_;
    const SwayRect full_{0, 0, 1920, 1080};
};

TEST_F(LayerStripTest, IsFoundOnAnOfferingCompositorAndNowhereElse) {
    EXPECT_TRUE(LayerStrip::LayerShellOffered());
    // No compositor behind the name: no layer-shell, no strip, no hang.
    setenv("WAYLAND_DISPLAY", "wayland-nothing-here", 1);
    EXPECT_FALSE(LayerStrip::LayerShellOffered());
    EXPECT_EQ(LayerStrip::Open({}), nullptr);
}

TEST_F(LayerStripTest, ExclusiveZoneTakesItsHeightFromTheWorkspaceUntilItGoes) {
    struct Case {
        const char* why;
        LayerStripRequest request;
        int expectedWidth;
        SwayRect usable;
    };
    const Case cases[] = {
        {"bottom, full width: maximized windows stop above it", {StripEdge::Bottom, 0, 20}, 1920, {0, 0, 1920, 1060}},
        {"top, taller", {StripEdge::Top, 0, 30}, 1920, {0, 30, 1920, 1050}},
        {"a configured width still reserves its height", {StripEdge::Bottom, 600, 24}, 600, {0, 0, 1920, 1056}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(sway_.WaitForUsableRect(full_));
        {
            std::unique_ptr<LayerStrip> strip = LayerStrip::Open(c.request);
            ASSERT_NE(strip, nullptr);
            EXPECT_EQ(strip->LogicalWidth(), c.expectedWidth);
            EXPECT_EQ(strip->LogicalHeight(), c.request.height);
            EXPECT_TRUE(sway_.WaitForUsableRect(c.usable)) << "usable height " << sway_.UsableRect()->height;
        }
        EXPECT_TRUE(sway_.WaitForUsableRect(full_)) << "the room is given back when the strip goes";
    }
}

TEST_F(LayerStripTest, ShowsTheFramePixelForPixelAtScaleOneAndAfterAChangeToTwo) {
    std::unique_ptr<LayerStrip> strip = LayerStrip::Open({StripEdge::Bottom, 0, 20});
    ASSERT_NE(strip, nullptr);
    int resizes = 0;
    strip->SetResizeHandler([&] { ++resizes; });
    ASSERT_EQ(strip->Scale(), 1);
    const SwayRect onScreen{0, 1060, 1920, 20};
    const QImage one = PatternFrame(1920, 20);
    ASSERT_TRUE(strip->Present(PixelsOf(one)));
    EXPECT_TRUE(ShownOnScreen(sway_, onScreen, one));

    ASSERT_TRUE(sway_.Message({"output", "HEADLESS-1", "scale", "2"}));
    ASSERT_TRUE(DispatchUntil(*strip, [&] { return strip->Scale() == 2; }));
    EXPECT_GE(resizes, 1);
    // Half the logical width on a 1920-pixel output at scale 2; the frame is in
    // device pixels, so each of them reaches the screen as it is.
    ASSERT_TRUE(DispatchUntil(*strip, [&] { return strip->LogicalWidth() == 960; }));
    const QImage two = PatternFrame(strip->LogicalWidth() * 2, strip->LogicalHeight() * 2);
    ASSERT_TRUE(DispatchUntil(*strip, [&] { return strip->Present(PixelsOf(two)); }));
    EXPECT_TRUE(ShownOnScreen(sway_, {0, 520, 960, 20}, two));
}

TEST_F(LayerStripTest, PointerMovesAndButtonsArriveInStripCoordinates) {
    std::unique_ptr<testing::VirtualPointer> pointer = testing::VirtualPointer::Open();
    ASSERT_NE(pointer, nullptr);
    std::unique_ptr<LayerStrip> strip = LayerStrip::Open({StripEdge::Bottom, 0, 20});
    ASSERT_NE(strip, nullptr);
    std::vector<StripPointerEvent> events;
    strip->SetPointerHandler([&](const StripPointerEvent& e) { events.push_back(e); });
    const QImage frame = PatternFrame(1920, 20);
    ASSERT_TRUE(strip->Present(PixelsOf(frame)));
    ASSERT_TRUE(ShownOnScreen(sway_, {0, 1060, 1920, 20}, frame));

    using Kind = StripPointerEvent::Kind;
    const auto has = [&](Kind kind, int button, double x, double y) {
        for (const StripPointerEvent& e : events) {
            if (e.kind == kind && e.button == button && e.x == x && e.y == y) return true;
        }
        return false;
    };
    pointer->MoveTo(100, 1070);
    EXPECT_TRUE(DispatchUntil(*strip, [&] { return has(Kind::Enter, 0, 100, 10) || has(Kind::Motion, 0, 100, 10); }));
    struct Click {
        int button;
        int x, y;
    };
    for (const Click click : {Click{1, 300, 1065}, Click{3, 1900, 1079}}) {
        SCOPED_TRACE(click.button);
        pointer->MoveTo(click.x, click.y);
        pointer->Button(click.button, true);
        pointer->Button(click.button, false);
        const double x = click.x, y = click.y - 1060;
        EXPECT_TRUE(DispatchUntil(*strip, [&] { return has(Kind::Release, click.button, x, y); }));
        EXPECT_TRUE(has(Kind::Press, click.button, x, y));
    }
    pointer->MoveTo(500, 500);
    EXPECT_TRUE(DispatchUntil(*strip, [&] { return !events.empty() && events.back().kind == Kind::Leave; }));
}

}  // namespace
}  // namespace kestrane
