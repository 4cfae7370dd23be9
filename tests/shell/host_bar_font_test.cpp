// The HostBar's status strip as the server shows it: over the X screen saver the delay
// notice at its right end is written in Arial with a 12-pixel cell; floating, the
// TickerWindow hides it and none of it spills into the window's own sizing border.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <memory>
#include <thread>

#include "kestrane/settings/settings_context.h"
#include "ticker_harness.h"

namespace kestrane::testing {
namespace {

using settings::SettingId;

constexpr auto StartWait = 15s;
constexpr const char* DelayNotice = "FINANCIAL DATA:  MINIMUM 20 MINUTES DELAYED";

// The ink width of the notice in the whole-pixel Arial whose cell is `cell`.
int NoticeInkWidth(int cell) {
    for (int pixels = 6; pixels < 2 * cell; ++pixels) {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        if (metrics.height() == cell) return metrics.boundingRect(QString::fromLatin1(DelayNotice)).width();
    }
    return 0;
}

// Columns of the last run of ink in rows [top, height) that ends at the right: the
// run stops at a gap of 12 blank columns, wider than any space of the notice.
int RightInkRunWidth(const std::vector<uint32_t>& pixels, int width, int height, int top) {
    auto inked = [&](int x) {
        for (int y = top; y < height; ++y) {
            const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
            if (((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3 > 80) return true;
        }
        return false;
    };
    int right = width - 1;
    while (right >= 0 && !inked(right)) --right;
    int left = right, blank = 0;
    for (int x = right; x >= 0 && blank < 12; --x) {
        if (inked(x)) {
            left = x;
            blank = 0;
        } else {
            ++blank;
        }
    }
    return right < 0 ? 0 : right - left + 1;
}

// A floating ticker on a private X server that reads from an address where nothing answers.
class HostBarStrip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Ready()) << "Xvfb did not start";
        std::filesystem::create_directories(Runtime());
        std::filesystem::permissions(Runtime(), std::filesystem::perms::owner_all);
        settings::SettingsContext s = Settings();
        s.store.WriteSetting(SettingId::Weather, 1);
        s.store.WriteSetting(SettingId::DockInTaskbar, 1);
        s.store.WriteText(settings::names::DataServer, "http://127.0.0.1:1/ktr/update");
    }
    void Start() {
        ticker_ = std::make_unique<TickerProcess>(Hive(), Runtime());
        ASSERT_TRUE(ticker_->Started());
    }
    void TearDown() override {
        if (!ticker_) return;
        const platform::XWindowId running = look_.Messages().FindRunningTicker();
        ASSERT_NE(running, 0u);
        EXPECT_TRUE(look_.Messages().SendCloseRequest(running, CloseWait));
    }

    std::filesystem::path Runtime() const { return dir_.Path() / "runtime"; }
    std::filesystem::path Hive() const { return dir_.Path() / "registry.sqlite"; }
    settings::SettingsContext Settings() const { return settings::OpenSettings(Hive()); }

    TempDir dir_;
    PrivateXServer server_;
    XLook look_;
    std::unique_ptr<TickerProcess> ticker_;
};

TEST_F(HostBarStrip, OverTheSaverTheDelayNoticeIsWrittenWithATwelvePixelCell) {
    Settings().store.WriteSetting(SettingId::ShowInScreenSaver, 1);
    Start();
    auto floating = look_.WaitForClass("SSBar", StartWait);
    ASSERT_TRUE(floating);
    ASSERT_EQ(XLook::Run({"xset", "s", "activate"}), 0);

    std::optional<WindowInfo> bar;
    int measured = 0;
    for (auto deadline = std::chrono::steady_clock::now() + StartWait;
         measured == 0 && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
        bar = look_.FindClass("SSBar");
        if (!bar || bar->id == floating->id || bar->height != 30) continue;
        const std::vector<uint32_t> pixels = look_.Capture(bar->id, bar->width, bar->height);
        // Below the 21 rows of the TickerWindow: the status strip.
        if (!pixels.empty()) measured = RightInkRunWidth(pixels, bar->width, bar->height, 21);
    }
    ASSERT_GT(measured, 0) << "the overlay's strip shows the notice";

    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "host_bar_font_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const int twelve = NoticeInkWidth(12), eleven = NoticeInkWidth(11);
    ASSERT_GT(twelve - eleven, 8) << "the two cells are told apart";
    EXPECT_NEAR(measured, twelve, 3) << "a 12-pixel cell gives " << twelve << ", an 11-pixel one " << eleven;
}

TEST_F(HostBarStrip, FloatingNoneOfItSpillsIntoTheSizingBorder) {
    {
        settings::SettingsContext s = Settings();
        s.store.WriteText(settings::names::LastStockUpdate, "LAST UPDATED: Saturday 19 December 2026  09:15");
        // The captionless window a first float stores: a 25-row strip inside a 3-pixel border.
        s.store.WritePlacement(100, 300, 500, 331, {1024, 768});
    }
    Start();
    auto bar = look_.WaitForClass("SSBar", StartWait);
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->height, 31);
    std::this_thread::sleep_for(1s);  // painted
    const std::vector<uint32_t> pixels = look_.Capture(bar->id, bar->width, bar->height);
    ASSERT_FALSE(pixels.empty());
    // The border's rows are drawn alike along their length; text would break them up.
    for (int y = bar->height - 3; y < bar->height; ++y) {
        const size_t row = size_t(y) * size_t(bar->width);
        for (int x = 3; x < bar->width - 3; ++x) {
            ASSERT_EQ(pixels[row + size_t(x)], pixels[row + 3]) << "row " << y << ", column " << x;
        }
    }
}

}  // namespace
}  // namespace kestrane::testing
