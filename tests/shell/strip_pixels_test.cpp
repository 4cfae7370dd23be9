// What the X server shows of a scrolling ticker: the real `ticker` on a private Xvfb,
// captured with XGetImage while it scrolls, is dragged, wraps, and is uncovered while
// held, must show in its text area exactly a frame that a renderer composes in full
// at some offset (after the exposure, the one it showed before); with
// the SearchBox open, everything the box leaves uncovered still does, and the box
// keeps showing the typed words where it stands.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <sched.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "kestrane/display/control_panel.h"
#include "kestrane/display/ticker_fonts.h"
#include "kestrane/display/ticker_renderer.h"
#include "kestrane/feed/feed_answer_parser.h"
#include "kestrane/settings/live_settings.h"
#include "ticker_harness.h"
#include "support/xcb_application.h"

namespace kestrane::testing {
namespace {

using settings::SettingId;

constexpr int StripWidth = 600;
constexpr int StripHeight = 20;

// Quote pairs as the service sends them; short, so that the text wraps every few seconds.
std::string QuoteAnswer() {
    std::string answer = "\x0eqt";
    for (int i = 0; i < 7; ++i) {
        answer += "\x05" "1\x0b" "SYM" + std::to_string(i) + "fjWy";
        answer += "\x05" "2\x0b" + std::string(i % 2 ? "+" : "-") + std::to_string(i) + " 1/4";
    }
    return answer;
}

QImage ToImage(const std::vector<uint32_t>& pixels) {
    QImage image(StripWidth, StripHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (pixels.size() != size_t(StripWidth) * StripHeight) return image;
    for (int y = 0; y < StripHeight; ++y) {
        for (int x = 0; x < StripWidth; ++x) image.setPixel(x, y, 0xFF000000u | pixels[size_t(y) * StripWidth + x]);
    }
    return image;
}

bool SameInside(const QImage& a, const QImage& b, const QRegion& area) {
    for (const QRect& r : area) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) return false;
            }
        }
    }
    return true;
}

class StripPixelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Ready()) << "Xvfb did not start";
        std::filesystem::create_directories(Runtime());
        std::filesystem::permissions(Runtime(), std::filesystem::perms::owner_all);
        std::filesystem::create_directories(dir_.Path() / "program");
        std::ofstream(dir_.Path() / "program" / "News.Dat", std::ios::binary) << QuoteAnswer();
        settings::SettingsContext s = settings::OpenSettings(Hive());
        s.store.WriteSetting(SettingId::StockQuotes, 1);
        s.store.WriteSetting(SettingId::DockInTaskbar, 1);
        s.store.WriteSetting(SettingId::TickerSpeed, 4);
        // The text comes from the cache ("R"); nothing answers here.
        s.store.WriteText(settings::names::DataServer, "http://127.0.0.1:1/ktr/update");
        // The captionless window's 3-pixel border round a 600 x 20 strip.
        s.store.WritePlacement(100, 300, 100 + StripWidth + 6, 300 + StripHeight + 6, {1024, 768});
        bold_ = s.store.ReadSetting(SettingId::BoldFont) != 0;
        settings::LiveSettings live;
        settings::LoadLiveSettings(s.store, live);
        colors_ = live.colors;
    }

    // The renderer's own fonts and text, as the ticker makes them from the cache.
    void PrepareFrames() {
        fonts_ = display::CreateTickerFonts(StripHeight, bold_);
        feed::FeedBuffer out;
        display::LinkTable links;
        display::LinkRecorder recorder(fonts_->metrics.get(), links);
        feed::ParseFeedAnswer(QuoteAnswer(), out, recorder, {false, false});
        std::string text(out.Text());
        text += "|  ";
        text_ = display::MakeTickerFrameText(std::move(text), {}, *fonts_->metrics, 1024);
    }

    QImage FullComposition(int32_t offset) const {
        QImage surface(StripWidth, StripHeight, QImage::Format_RGB32);
        surface.fill(Qt::black);
        display::TickerRenderer fresh;
        fresh.SetFonts(fonts_);
        display::ScrollState at;
        at.SetOffset(offset);
        fresh.ScrollStep(surface, text_, at, colors_, {});
        return surface;
    }

    // The offset whose full composition the capture shows inside `area`, if any.
    std::optional<int32_t> MatchingOffset(const QImage& captured, const QRegion& area) const {
        for (int32_t offset = 0; offset <= text_->cycleWidth; ++offset) {
            if (SameInside(captured, FullComposition(offset), area)) return offset;
        }
        return std::nullopt;
    }

    QImage Capture() { return ToImage(look_->Capture(strip_, StripWidth, StripHeight)); }

    template <typename Condition>
    static bool WaitFor(Condition condition, std::chrono::milliseconds wait) {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    static double LightShare(const QImage& image) {
        int light = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) light += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
        }
        return image.isNull() ? 0 : double(light) / (image.width() * image.height());
    }

    // The columns in which two pictures of the same size differ.
    static std::set<int> ChangedColumns(const QImage& a, const QImage& b) {
        std::set<int> columns;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                if (a.pixel(x, y) != b.pixel(x, y)) columns.insert(x);
            }
        }
        return columns;
    }
    // A change the blinking caret can make: at most three neighbouring columns.
    static bool CaretOnly(const std::set<int>& columns) {
        return columns.empty() || *columns.rbegin() - *columns.begin() <= 2;
    }

    // Until the box has changed no more than its caret for longer than the caret's
    // blink: every typed key has been echoed by then.
    bool WaitForSettledBox(const QRect& box) {
        constexpr auto Settled = 1200ms;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        QImage previous = Capture().copy(box);
        auto stableSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            const QImage now = Capture().copy(box);
            if (!CaretOnly(ChangedColumns(previous, now))) stableSince = std::chrono::steady_clock::now();
            previous = now;
            if (std::chrono::steady_clock::now() - stableSince > Settled) return true;
        }
        return false;
    }

    // `count` captures, 60 ms apart.
    std::vector<QImage> CaptureSeries(int count) {
        std::vector<QImage> series;
        for (int i = 0; i < count; ++i) {
            series.push_back(ToImage(look_->Capture(strip_, StripWidth, StripHeight)));
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        return series;
    }

    // Every capture matches a full composition inside `area`; returns the offsets.
    std::vector<int32_t> ExpectFullCompositions(const std::vector<QImage>& series, const QRegion& area,
                                                const char* what) {
        std::vector<int32_t> offsets;
        for (size_t i = 0; i < series.size(); ++i) {
            const std::optional<int32_t> offset = MatchingOffset(series[i], area);
            EXPECT_TRUE(offset) << what << ": capture " << i << " is no full composition";
            if (!offset) {
                series[i].save(QString::fromStdString((dir_.Path() / "unmatched.png").string()));
                break;
            }
            offsets.push_back(*offset);
        }
        return offsets;
    }

    void FindStrip() {
        const std::optional<WindowInfo> strip = look_->WaitForClass("Ticker", 15s);
        ASSERT_TRUE(strip);
        ASSERT_EQ(strip->width, StripWidth);
        ASSERT_EQ(strip->height, StripHeight);
        strip_ = strip->id;
        stripX_ = strip->x;
        stripY_ = strip->y;
    }

    void Xdotool(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(XLook::Run(argv), 0);
    }
    std::string At(int x) const { return std::to_string(stripX_ + x); }
    std::string AtY(int y) const { return std::to_string(stripY_ + y); }

    std::filesystem::path Hive() const { return dir_.Path() / "registry.sqlite"; }
    std::filesystem::path Runtime() const { return dir_.Path() / "runtime"; }

    TempDir dir_;
    PrivateXServer server_;
    bool bold_ = false;
    display::TickerColors colors_ = display::TickerColors::Defaults();
    std::shared_ptr<const display::TickerFonts> fonts_;
    std::shared_ptr<const display::TickerFrameText> text_;
    std::unique_ptr<XLook> look_;
    platform::XWindowId strip_ = 0;
    int stripX_ = 0, stripY_ = 0;
};

// Busy loops of the test's own beside the ticker, at its priority; each ends by
// itself at the latest after `bound`.
class BusyLoops {
public:
    BusyLoops(int count, std::chrono::seconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (int i = 0; i < count; ++i) {
            loops_.emplace_back([this, end] {
                while (!stop_ && std::chrono::steady_clock::now() < end) {
                }
            });
        }
    }
    ~BusyLoops() {
        stop_ = true;
        for (std::thread& loop : loops_) loop.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> loops_;
};

int CpusOfThisProcess() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
}

TEST_F(StripPixelsTest, ScreenShowsFullCompositionsAndTheSearchBoxStaysWhole) {
    XcbApplication application;  // the renderer's fonts need it
    PrepareFrames();
    ASSERT_GT(text_->cycleWidth, StripWidth);
    ASSERT_LT(text_->cycleWidth, 1000);

    look_ = std::make_unique<XLook>();
    TickerProcess ticker(Hive(), Runtime(), {"R"});
    ASSERT_TRUE(ticker.Started());
    ASSERT_NO_FATAL_FAILURE(FindStrip());
    const QRegion textArea(display::TextAreaClip(StripWidth, StripHeight, false));
    ASSERT_TRUE(WaitFor([&] { return MatchingOffset(Capture(), textArea).has_value(); }, 15s))
        << "the cached text is shown";
    {
        // About 150 pixels a second past a cycle of some 800: a wrap among them.
        const std::vector<int32_t> offsets = ExpectFullCompositions(CaptureSeries(110), textArea, "scrolling");
        ASSERT_EQ(offsets.size(), 110u);
        EXPECT_GE(std::set<int32_t>(offsets.begin(), offsets.end()).size(), 50u) << "the text moves";
        int wraps = 0;
        for (size_t i = 1; i < offsets.size(); ++i) wraps += offsets[i] < offsets[i - 1] ? 1 : 0;
        EXPECT_GE(wraps, 1) << "the offsets pass CycleWidth";
    }
    {
        // A drag to the right and back: the text follows the pointer four times as fast.
        Xdotool({"mousemove", At(200), AtY(10), "mousedown", "1"});
        std::vector<std::string> moves;
        for (int i = 1; i <= 12; ++i) moves.insert(moves.end(), {"mousemove", At(200 + 6 * i), AtY(10), "sleep", "0.05"});
        for (int i = 11; i >= 0; --i) moves.insert(moves.end(), {"mousemove", At(200 + 6 * i), AtY(10), "sleep", "0.05"});
        std::thread drag([&] { Xdotool(moves); });
        const std::vector<QImage> series = CaptureSeries(25);
        drag.join();
        Xdotool({"mouseup", "1", "mousemove", "900", "700"});
        const std::vector<int32_t> offsets = ExpectFullCompositions(series, textArea, "dragging");
        EXPECT_EQ(offsets.size(), series.size());
    }

    {
        // Held by a press in the text, the strip is covered and uncovered: what comes
        // back is the frame it showed, not an older one.
        Xdotool({"mousemove", At(200), AtY(10), "mousedown", "1"});
        std::this_thread::sleep_for(300ms);
        const std::vector<QImage> before = CaptureSeries(3);
        look_->Cover(stripX_ + 50, stripY_ - 10, 300, StripHeight + 20, 300ms);
        std::this_thread::sleep_for(200ms);
        const std::vector<QImage> after = CaptureSeries(3);
        Xdotool({"mouseup", "1", "mousemove", "900", "700"});
        const std::vector<int32_t> held = ExpectFullCompositions(before, textArea, "held");
        const std::vector<int32_t> exposed = ExpectFullCompositions(after, textArea, "exposed while held");
        ASSERT_FALSE(held.empty());
        ASSERT_FALSE(exposed.empty());
        EXPECT_EQ(std::set<int32_t>(held.begin(), held.end()).size(), 1u) << "the text stands still";
        EXPECT_EQ(exposed.front(), held.back()) << "the exposed strip shows the frame it showed";
    }

    // The search button, then two words typed into the box once it shows.
    const display::SearchBoxPlace place = display::SearchBoxGeometry(StripWidth, StripHeight);
    const QRect box(place.x, place.y, place.width, place.height);
    Xdotool({"mousemove", At(StripWidth - 70), AtY(4), "click", "1", "mousemove", "900", "700"});
    ASSERT_TRUE(WaitFor([&] { return LightShare(Capture().copy(box)) > 0.5; }, 15s)) << "the SearchBox shows";
    Xdotool({"type", "--delay", "30", "winter snow"});
    ASSERT_TRUE(WaitForSettledBox(box)) << "the typed words show and stay";
    const std::vector<QImage> series = CaptureSeries(40);
    const std::vector<int32_t> offsets =
        ExpectFullCompositions(series, textArea - QRegion(box), "beside the SearchBox");
    EXPECT_EQ(offsets.size(), series.size());
    EXPECT_GE(std::set<int32_t>(offsets.begin(), offsets.end()).size(), 20u) << "the text moves beside the box";

    // The box's pixels stay as they are, but for the blinking caret: a column or two.
    const QImage first = series.front().copy(box);
    int darkPixels = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) darkPixels += qGray(first.pixel(x, y)) < 100 ? 1 : 0;
    }
    EXPECT_GT(darkPixels, 60) << "the typed words show";
    for (size_t i = 1; i < series.size(); ++i) {
        const std::set<int> columns = ChangedColumns(first, series[i].copy(box));
        EXPECT_TRUE(CaretOnly(columns)) << "capture " << i << " changed the box in " << columns.size()
                                        << " columns, " << *columns.begin() << " to " << *columns.rbegin();
    }
    EXPECT_TRUE(look_->Messages().SendCloseRequest(strip_, CloseWait));
}

// Two busy loops per CPU: the strip keeps most of its speed (8 pixels per 50 ms tick).
TEST_F(StripPixelsTest, BusyMachineKeepsTheTextMoving) {
    XcbApplication application;  // the renderer's fonts need it
    PrepareFrames();
    look_ = std::make_unique<XLook>();
    TickerProcess ticker(Hive(), Runtime(), {"R"});
    ASSERT_TRUE(ticker.Started());
    ASSERT_NO_FATAL_FAILURE(FindStrip());
    const QRegion textArea(display::TextAreaClip(StripWidth, StripHeight, false));
    ASSERT_TRUE(WaitFor([&] { return MatchingOffset(Capture(), textArea).has_value(); }, 15s))
        << "the cached text is shown";

    // Captures only while the loops run; matching them costs far more than taking them.
    struct Shot {
        QImage image;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Shot> shots;
    {
        BusyLoops busy(2 * CpusOfThisProcess(), 20s);
        const auto end = std::chrono::steady_clock::now() + 4s;
        while (std::chrono::steady_clock::now() < end) {
            shots.push_back({Capture(), std::chrono::steady_clock::now()});
            std::this_thread::sleep_for(100ms);
        }
    }
    // Each step between two captures is less than a cycle (some 800 pixels, 5 s).
    int64_t moved = 0;
    std::optional<int32_t> previous;
    for (const Shot& shot : shots) {
        const std::optional<int32_t> offset = MatchingOffset(shot.image, textArea);
        ASSERT_TRUE(offset) << "a capture is no full composition";
        if (previous) moved += (*offset - *previous + text_->cycleWidth) % text_->cycleWidth;
        previous = offset;
    }
    const double seconds = std::chrono::duration<double>(shots.back().at - shots.front().at).count();
    const double speed = double(moved) / seconds;
    RecordProperty("pixels_per_second", std::to_string(int(speed)));
    EXPECT_GE(speed, 0.6 * 160) << "the text moves at " << speed << " pixels a second of 160";
    EXPECT_TRUE(look_->Messages().SendCloseRequest(strip_, CloseWait));
}

// At 2 and 1.5 device pixels to the toolkit's one the strip is that much larger on
// the server and drawn at its resolution: every capture of its text area is a frame
// that a renderer composes in full at that scale, the glyphs drawn at that size.
TEST_F(StripPixelsTest, AtOtherScalesEachFrameIsAFullCompositionInDevicePixels) {
    XcbApplication application;  // the renderer's fonts need it
    PrepareFrames();
    look_ = std::make_unique<XLook>();
    for (const char* factor : {"2", "1.5"}) {
        SCOPED_TRACE(factor);
        const qreal scale = QByteArray(factor).toDouble();
        const QSize device = display::ToDevicePixels(QSize(StripWidth, StripHeight), scale);
        // Near the screen's left edge: of a strip wider than the 1024-pixel screen, the
        // first 1000 columns are on it, and those are read back.
        const int shown = std::min(device.width(), 1000);
        settings::OpenSettings(Hive()).store.WritePlacement(3, 100, 3 + StripWidth + 6, 100 + StripHeight + 6,
                                                            {1024, 768});
        qputenv("QT_SCALE_FACTOR", factor);
        TickerProcess ticker(Hive(), Runtime(), {"R"});
        qunsetenv("QT_SCALE_FACTOR");
        ASSERT_TRUE(ticker.Started());
        const std::optional<WindowInfo> strip = look_->WaitForClass("Ticker", 15s);
        ASSERT_TRUE(strip);
        ASSERT_EQ(QSize(strip->width, strip->height), device);
        const QRect textArea =
            display::ToDevicePixels(display::TextAreaClip(StripWidth, StripHeight, false), scale) &
            QRect(0, 0, shown, device.height());
        const auto composed = [&](int32_t offset) {
            QImage surface(device, QImage::Format_RGB32);
            surface.setDevicePixelRatio(scale);
            surface.fill(Qt::black);
            display::TickerRenderer fresh;
            fresh.SetFonts(fonts_);
            display::ScrollState at;
            at.SetOffset(offset);
            fresh.ScrollStep(surface, text_, at, colors_, {});
            surface.setDevicePixelRatio(1);
            return surface;
        };
        const auto matching = [&](const QImage& captured) -> std::optional<int32_t> {
            for (int32_t offset = 0; offset <= text_->cycleWidth; ++offset) {
                if (SameInside(captured, composed(offset), QRegion(textArea))) return offset;
            }
            return std::nullopt;
        };
        std::set<int32_t> offsets;
        ASSERT_TRUE(WaitFor([&] {
            const std::vector<uint32_t> pixels = look_->Capture(strip->id, shown, device.height());
            if (pixels.size() != size_t(shown) * device.height()) return false;
            QImage captured(device, QImage::Format_RGB32);
            captured.fill(Qt::black);
            for (int y = 0; y < device.height(); ++y) {
                for (int x = 0; x < shown; ++x) captured.setPixel(x, y, 0xFF000000u | pixels[size_t(y) * shown + x]);
            }
            const std::optional<int32_t> offset = matching(captured);
            // Until the cached text is in place no frame of it is shown; from the first on, each is one.
            if (!offset && !offsets.empty()) {
                ADD_FAILURE() << "a capture is no full composition";
                captured.save(QString::fromStdString((dir_.Path() / "unmatched.png").string()));
            }
            if (offset) offsets.insert(*offset);
            return offsets.size() >= 5 || ::testing::Test::HasFailure();
        }, 30s)) << "the text moves: " << offsets.size() << " offsets";
        EXPECT_TRUE(look_->Messages().SendCloseRequest(strip->id, 5000ms));
        EXPECT_TRUE(ticker.WaitExit(10s));
    }
}

}  // namespace
}  // namespace kestrane::testing
