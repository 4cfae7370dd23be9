// The ticker on a real headless sway, as a new user meets it there: docked, it is a
// layer strip at the bottom that maximized windows stop above, scrolls, opens its
// menu beside itself and gives the room back on Exit; floating, it is a window of
// its own size, not tiled across the workspace; on an output of scale 2 the strip is
// twice as tall in the output's pixels and drawn at their size. The ticker runs on
// the compositor's XWayland, inside its namespaces; a virtual pointer clicks.
#include <gtest/gtest.h>

#include <QImage>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "kestrane/settings/settings_context.h"
#include "shell/ticker_harness.h"
#include "sway_session.h"
#include "virtual_pointer.h"

namespace kestrane::testing {
namespace {

using settings::SettingId;
using Clock = std::chrono::steady_clock;

template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    for (const auto deadline = Clock::now() + limit;; std::this_thread::sleep_for(50ms)) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
    }
}

// The first node of sway's tree whose X11 class is `className`.
std::optional<nlohmann::json> FindView(const nlohmann::json& node, const std::string& className) {
    if (node.contains("window_properties") && node["window_properties"].value("class", "") == className) return node;
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (!node.contains(children)) continue;
        for (const nlohmann::json& child : node[children]) {
            if (auto found = FindView(child, className)) return found;
        }
    }
    return std::nullopt;
}

class TickerOnSwayTest : public ::testing::Test {
protected:
    explicit TickerOnSwayTest(const std::string& outputScale = "1") : sway_(outputScale) {}

    void SetUp() override {
        ASSERT_TRUE(sway_.ok()) << sway_.Problem();
        ASSERT_TRUE(refusing_.Ready());
        const std::string display = sway_.XDisplay();
        ASSERT_FALSE(display.empty()) << "no XWayland";
        setenv("DISPLAY", display.c_str(), 1);
        setenv("WAYLAND_DISPLAY", sway_.WaylandSocketPath().c_str(), 1);
        std::filesystem::create_directories(Runtime());
        std::filesystem::permissions(Runtime(), std::filesystem::perms::owner_all);
        settings::SettingsContext s = Settings();
        s.store.WriteText(settings::names::DataServer, refusing_.Url("/ktr/update"));
        s.store.WriteText(settings::names::LoginServer, refusing_.Url("/bin/ktrlogin?login="));
        s.store.WriteSetting(SettingId::StockQuotes, 1);  // not a first run
        s.store.WriteSetting(SettingId::TickerSpeed, 2);
        // The text comes from the cache ("R"): in the compositor's network namespace
        // nothing answers.
        const std::filesystem::path program = TickerProcess::ProgramDirectory(Hive());
        std::filesystem::create_directories(program);
        std::string answer = "\x0eqt";
        for (int i = 0; i < 7; ++i) answer += "\x05" "1\x0b" "SYM" + std::to_string(i) + "\x05" "2\x0b" "+1 1/4";
        std::ofstream(program / "News.Dat", std::ios::binary) << answer;
    }

    void TearDown() override {
        if (!HasFailure()) return;
        std::ifstream log(TickerProcess::TickerLog(Hive()));
        std::printf("the ticker's stderr:\n%s\n", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
    }

    std::unique_ptr<TickerProcess> Start() {
        auto ticker = std::make_unique<TickerProcess>(Hive(), Runtime(), std::vector<std::string>{"R"}, false, false,
                                                      sway_.InNamespaces({}));
        EXPECT_TRUE(ticker->Started());
        return ticker;
    }

    std::optional<QImage> Grab(const SwayRect& rect) const {
        const std::filesystem::path png = dir_.Path() / "grab.png";
        if (!sway_.Grab(rect, png)) return std::nullopt;
        return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
    }

    std::filesystem::path Hive() const { return dir_.Path() / "registry.sqlite"; }
    std::filesystem::path Runtime() const { return dir_.Path() / "runtime"; }
    settings::SettingsContext Settings() const { return settings::OpenSettings(Hive()); }

    SwaySession sway_;
    TempDir dir_;
    RefusingPort refusing_;
};

TEST_F(TickerOnSwayTest, DockedIsAStripAtTheBottomThatScrollsOpensItsMenuBesideItAndGivesItsRoomBack) {
    std::unique_ptr<VirtualPointer> pointer = VirtualPointer::Open();
    ASSERT_NE(pointer, nullptr);
    Settings().store.WriteSetting(SettingId::DockInTaskbar, 0);
    const SwayRect full{0, 0, 1920, 1080};
    ASSERT_TRUE(sway_.WaitForUsableRect(full));
    auto ticker = Start();
    EXPECT_TRUE(sway_.WaitForUsableRect({0, 0, 1920, 1056}, 20s)) << "maximized windows stop above it";

    // It scrolls: the text area changes from one look to the next.
    const SwayRect textArea{20, 1056, 1600, 24};
    std::optional<QImage> first;
    ASSERT_TRUE(Eventually([&] { return (first = Grab(textArea)) && first->pixel(0, 0) != first->pixel(800, 12); }))
        << "the strip shows text";
    EXPECT_TRUE(Eventually([&] {
        const std::optional<QImage> next = Grab(textArea);
        return next && *next != *first;
    }));

    // Right-click: the menu opens just above the strip where it was clicked; its
    // last item, "Exit", lies right above the click and ends the ticker.
    const SwayRect aboveClick{700, 960, 120, 96};
    const std::optional<QImage> before = Grab(aboveClick);
    ASSERT_TRUE(before);
    pointer->MoveTo(700, 1068);
    pointer->Button(3, true);
    pointer->Button(3, false);
    EXPECT_TRUE(Eventually([&] {
        const std::optional<QImage> now = Grab(aboveClick);
        return now && *now != *before;
    })) << "a menu right above the strip";
    pointer->MoveTo(740, 1062);
    pointer->Button(1, true);
    pointer->Button(1, false);
    EXPECT_TRUE(ticker->WaitExit(15s)) << "Exit from the menu beside the strip";
    EXPECT_TRUE(sway_.WaitForUsableRect(full)) << "the room is given back";
}

TEST_F(TickerOnSwayTest, FloatingIsAWindowOfItsOwnSizeNotTiled) {
    {
        settings::SettingsContext s = Settings();
        s.store.WriteSetting(SettingId::DockInTaskbar, 1);
        s.store.WritePlacement(100, 120, 500, 150, {1920, 1080});
    }
    auto ticker = Start();
    std::optional<nlohmann::json> bar;
    const bool found = Eventually([&] {
        const std::optional<std::string> tree = sway_.Message({"-r", "-t", "get_tree"});
        if (!tree) return false;
        bar = FindView(nlohmann::json::parse(*tree, nullptr, false), "SSBar");
        return bar.has_value();
    });
    ASSERT_TRUE(found) << "the HostBar is managed by sway";
    EXPECT_EQ((*bar)["type"], "floating_con");
    EXPECT_EQ((*bar)["window_rect"]["width"], 400);
    // sway raises a floating window to its floating_minimum_size (50 high by
    // default), which the HostBar's sizing limits allow.
    EXPECT_GE((*bar)["window_rect"]["height"], 30);
    EXPECT_LE((*bar)["window_rect"]["height"], 50);
}

class TickerOnSwayAtScaleTwoTest : public TickerOnSwayTest {
protected:
    TickerOnSwayAtScaleTwoTest() : TickerOnSwayTest("2") {}
};

// The share of 2 x 2 squares that are not of one colour: none in a picture drawn at
// half the size and enlarged.
double MixedSquares(const QImage& image) {
    int mixed = 0, all = 0;
    for (int y = 0; y + 1 < image.height(); y += 2) {
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            ++all;
            if (image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p || image.pixel(x + 1, y + 1) != p) ++mixed;
        }
    }
    return all ? double(mixed) / all : 0;
}

TEST_F(TickerOnSwayAtScaleTwoTest, DockedStripIsTwiceAsTallInTheOutputsPixelsAndSharp) {
    Settings().store.WriteSetting(SettingId::DockInTaskbar, 0);
    // 1920 x 1080 output pixels, 960 x 540 logical ones.
    const SwayRect full{0, 0, 960, 540};
    ASSERT_TRUE(sway_.WaitForUsableRect(full));
    auto ticker = Start();
    EXPECT_TRUE(sway_.WaitForUsableRect({0, 0, 960, 516}, 20s)) << "24 logical pixels reserved";
    // Below the text area's frame line, left of the buttons.
    const SwayRect textArea{20, 518, 800, 20};
    std::optional<QImage> shown;
    const auto inked = [](const QImage& image) {
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) ink += image.pixel(x, y) != image.pixel(0, 0) ? 1 : 0;
        return ink > image.width() * image.height() / 50;
    };
    ASSERT_TRUE(Eventually([&] { return (shown = Grab(textArea)) && inked(*shown); }, 20s)) << "the strip shows text";
    EXPECT_EQ(shown->size(), QSize(1600, 40)) << "read back in the output's pixels";
    EXPECT_GT(MixedSquares(*shown), 0.02) << "the text drawn at the output's resolution, not enlarged";
}

}  // namespace
}  // namespace kestrane::testing
