// Headlines in every language through the real service and the real ticker: the
// service reads multilingual feeds, the ticker asks for UTF-8 and keeps the answer
// as it came in "News.Dat", a double-click on a Hebrew and on a Japanese headline
// opens that headline's own link, and the search box sends a Cyrillic word that the
// service's search finds. A request without the UTF-8 announcement, as an older
// ticker sends it, gets whole Latin headlines in bytes below 0x80. On the X server,
// every shaped headline the scrolling strip shows is drawn with real glyphs exactly
// as Qt's own text drawing shows that string at that place.
#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <fstream>
#include <map>
#include <thread>

#include "kestrane/display/text_encoding.h"
#include "kestrane/display/text_layout.h"
#include "kestrane/display/text_shaping.h"
#include "kestrane/display/ticker_fonts.h"
#include "kestrane/display/ticker_renderer.h"
#include "kestrane/feed/feed_answer_parser.h"
#include "kestrane/feed/feed_request.h"
#include "kestrane/settings/live_settings.h"
#include "kestrane/linkout/browser_command.h"
#include "kestrane/platform/http.h"
#include "kestrane/settings/settings_context.h"
#include "ticker_harness.h"
#include "support/xcb_application.h"

namespace kestrane::testing {
namespace {

using settings::SettingId;

constexpr auto StartWait = 15s;

const std::string Hebrew =
    "\xD7\x97\xD7\x93\xD7\xA9\xD7\x95\xD7\xAA \xD7\x99\xD7\xA8\xD7\x95\xD7\xA9\xD7\x9C\xD7\x99\xD7\x9D: "
    "\xD7\x94\xD7\xA2\xD7\x99\xD7\xA8\xD7\x99\xD7\x99\xD7\x94 \xD7\xA4\xD7\x95\xD7\xAA\xD7\x97\xD7\xAA "
    "\xD7\xA7\xD7\x95 \xD7\xA8\xD7\x9B\xD7\x91\xD7\xAA \xD7\x97\xD7\x93\xD7\xA9 \xD7\x91\xD7\x9E\xD7\xA8\xD7\x9B\xD7\x96 "
    "\xD7\x94\xD7\xA2\xD7\x99\xD7\xA8 \xD7\x94\xD7\x99\xD7\xA9\xD7\xA0\xD7\x94";
const std::string Japanese =
    "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xA7\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE9\xA7\x85\xE3\x81\x8C\xE9\x96\x8B"
    "\xE6\xA5\xAD\xE3\x80\x81\xE9\x83\xBD\xE5\xBF\x83\xE3\x81\xB8\xE3\x81\xAE\xE9\x80\x9A\xE5\x8B\xA4\xE3\x81\x8C"
    "\xE4\xBE\xBF\xE5\x88\xA9\xE3\x81\xAB\xE3\x81\xAA\xE3\x82\x8B\xE3\x81\xA8\xE6\x9C\x9F\xE5\xBE\x85\xE3\x81\x95"
    "\xE3\x82\x8C\xE3\x82\x8B";
const std::string Moscow = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";

std::string Rss(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string rss = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>t</title>\n";
    for (const auto& [title, link] : items) rss += "<item><title>" + title + "</title><link>" + link + "</link></item>\n";
    return rss + "</channel></rss>\n";
}

// The two topics the ticker shows, each led by a long headline to click on.
std::filesystem::path WriteService(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "us.rss") << Rss({{Hebrew, "https://he.example/1"},
                                          {"Z\xC3\xBCrich: B\xC3\xBCrger stimmen \xC3\xBC" "ber die Stra\xC3\x9F" "enbahn ab",
                                           "https://de.example/1"},
                                          {Moscow + ": \xD0\xBD\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB9 \xD0\xBC\xD0\xBE\xD1\x81\xD1\x82",
                                           "https://ru.example/1"}});
    std::ofstream(dir / "world.rss") << Rss({{Japanese, "https://ja.example/1"},
                                             {"\xE5\x8C\x97\xE4\xBA\xAC\xE6\x96\xB0\xE9\x97\xBB \xF0\x9F\x98\x80",
                                              "https://zh.example/1"}});
    std::ofstream(dir / "service.conf") << "refresh = 300\nfeed rt = us.rss\nfeed rw = world.rss\n";
    return dir / "service.conf";
}

class UnicodeProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Ready()) << "Xvfb did not start";
        ASSERT_TRUE(service_.Ready()) << "ticker-service did not start";
        ASSERT_TRUE(refusing_.Ready());
        look_ = std::make_unique<XLook>();
        std::filesystem::create_directories(Runtime());
        std::filesystem::permissions(Runtime(), std::filesystem::perms::owner_all);
        settings::SettingsContext s = settings::OpenSettings(Hive());
        s.store.WriteText(settings::names::DataServer, service_.DataUrl());
        s.store.WriteText(settings::names::LoginServer, refusing_.Url("/bin/ktrlogin?login="));
        s.store.WriteSetting(SettingId::Weather, 0);
        s.store.WriteSetting(SettingId::StockQuotes, 0);
        s.store.WriteSetting(SettingId::UsHeadlines, 1);
        s.store.WriteSetting(SettingId::WorldHeadlines, 1);
        s.store.WriteSetting(SettingId::DockInTaskbar, 1);
        s.store.WritePlacement(100, 300, 500, 330, {1024, 768});
        // A browser that only writes down its arguments, one a line.
        const std::filesystem::path browser = dir_.Path() / "browser.sh";
        std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << Recorded().string() << "\n";
        std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
        s.hive->SetValue(linkout::HttpCommandKey, "", platform::HiveValue::Sz(browser.string(), browser.string().size() + 1));
    }
    void TearDown() override { EXPECT_TRUE(EndTickerProcesses(server_.Display(), Hive(), 5s)); }

    std::filesystem::path Hive() const { return dir_.Path() / "registry.sqlite"; }
    std::filesystem::path Runtime() const { return dir_.Path() / "runtime"; }
    std::filesystem::path Recorded() const { return dir_.Path() / "browser.out"; }
    std::vector<std::string> RecordedLines() const {
        std::ifstream in(Recorded());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Repeats the clicks until the browser has been handed `count` URLs in all.
    bool ClickUntilOpened(const std::vector<std::string>& clicks, size_t count, std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (RecordedLines().size() < count) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            XLook::Run(clicks);
            std::this_thread::sleep_for(300ms);
        }
        return true;
    }

    PrivateXServer server_;
    TempDir dir_;
    RefusingPort refusing_;
    LocalService service_{dir_.Path() / "service.log", WriteService(dir_.Path() / "service")};
    std::unique_ptr<XLook> look_;
};

// The strip lies at (100, 300), 400 x 30; text position p is at window column 11 + p
// minus the offset. Each topic's first headline is several hundred pixels long, so
// a click 214 columns in lands on it at the start of the text and after a topic
// jump (caption first), however far the text has moved meanwhile.
TEST_F(UnicodeProgramTest, EachHeadlineShowsAndOpensItsOwnLinkAndSearchFindsCyrillic) {
    TickerProcess ticker(Hive(), Runtime(), {"R"});
    ASSERT_TRUE(ticker.Started());
    ASSERT_TRUE(look_->WaitForClass("Ticker", StartWait));

    const std::vector<std::string> onHeadline = {"xdotool", "mousemove", "314", "315", "click", "--repeat", "2",
                                                 "--delay", "80", "1"};
    ASSERT_TRUE(ClickUntilOpened(onHeadline, 1, 30s)) << "the first text came in";
    EXPECT_EQ(RecordedLines()[0], "https://he.example/1") << "the Hebrew headline under the pointer";

    const std::filesystem::path newsDat = TickerProcess::ProgramDirectory(Hive()) / "News.Dat";
    std::ifstream cached(newsDat, std::ios::binary);
    const std::string answer(std::istreambuf_iterator<char>(cached), {});
    EXPECT_TRUE(answer.starts_with(display::Utf8Mark)) << "the ticker asked for UTF-8 and keeps it so";
    EXPECT_NE(answer.find(Japanese), std::string::npos);

    // The next-topic button, then the first headline of the next topic.
    const std::vector<std::string> nextTopicThenHeadline = {"xdotool", "mousemove", "105", "315", "click", "1",
                                                            "mousemove", "314", "315", "click", "--repeat", "2",
                                                            "--delay", "80", "1"};
    ASSERT_TRUE(ClickUntilOpened(nextTopicThenHeadline, 2, 20s));
    EXPECT_EQ(RecordedLines()[1], "https://ja.example/1") << "the Japanese headline under the pointer";

    // The search button (W - 76 .. W - 68, upper half), then a Cyrillic word and Enter.
    // The box comes with timer 4's next tick, so until a search for the whole word is
    // handed over, the word is typed again over whatever the box holds.
    XLook::Run({"xdotool", "mousemove", "428", "305", "click", "1"});
    const std::string query = "/bin/search?p=%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0&a=i";
    auto searched = [&] {
        const std::vector<std::string> lines = RecordedLines();
        return lines.size() > 2 && lines.back().ends_with(query);
    };
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         !searched() && std::chrono::steady_clock::now() < deadline;) {
        XLook::Run({"xdotool", "key", "ctrl+a", "type", "--delay", "30", Moscow});
        XLook::Run({"xdotool", "key", "Return"});
        for (int i = 0; i < 10 && !searched(); ++i) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(searched()) << "the search box sent the Cyrillic word, percent-encoded";

    // Asked of this test's service, the search finds the Russian headline.
    const std::string base = service_.DataUrl().substr(0, service_.DataUrl().find("/ktr/update"));
    std::unique_ptr<platform::HttpSession> http = platform::OpenHttpSession({});
    const platform::HttpResponse page = http->Get({base + query, "", false, 100000});
    ASSERT_TRUE(page.opened);
    EXPECT_NE(page.body.find("1 headlines found"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("https://ru.example/1"), std::string::npos);
}

}  // namespace
}  // namespace kestrane::testing

namespace kestrane::testing {
namespace {

TEST_F(UnicodeProgramTest, TheAnnouncedRequestGetsUtf8AndTheOlderOneWholeLatinHeadlines) {
    std::unique_ptr<platform::HttpSession> http = platform::OpenHttpSession({});
    const std::string url = service_.DataUrl() + "?news=10,rt,rw";
    const platform::HttpResponse older = http->Get({url, feed::ContentHeaders(false), false, 100000});
    ASSERT_TRUE(older.opened) << older.error;
    EXPECT_FALSE(older.body.starts_with(display::Utf8Mark));
    for (unsigned char b : older.body) ASSERT_LT(b, 0x80) << "from 0x80 up a byte would end the headline";
    EXPECT_NE(older.body.find("Zurich: Burger stimmen uber die Strassenbahn ab"), std::string::npos) << older.body;
    EXPECT_NE(older.body.find("Moskva: novyi most"), std::string::npos) << "Cyrillic in Latin letters";
    EXPECT_EQ(older.body.find("he.example"), std::string::npos) << "a Hebrew headline with no letter left is left out";

    const platform::HttpResponse announced = http->Get({url, feed::AnnouncingContentHeaders(false), false, 100000});
    ASSERT_TRUE(announced.opened) << announced.error;
    EXPECT_TRUE(announced.body.starts_with(display::Utf8Mark));
    for (const std::string& written : {Hebrew, Japanese, Moscow}) EXPECT_NE(announced.body.find(written), std::string::npos);
}

}  // namespace
}  // namespace kestrane::testing

namespace kestrane::testing {
namespace {

// The strip as the X server shows it, next to full compositions of the text the
// ticker keeps in "News.Dat" and to Qt's own drawing of each shaped headline.
class UnicodeStrip {
public:
    UnicodeStrip(const std::string& answer, int width, int height, bool bold, display::TickerColors colors)
        : width_(width), height_(height), bold_(bold), colors_(colors),
          fonts_(display::CreateTickerFonts(height, bold)) {
        feed::FeedBuffer out;
        display::LinkTable links;
        display::LinkRecorder recorder(fonts_->metrics.get(), links);
        out.ConvertToUtf8();
        recorder.SetEncoding(display::TextEncoding::Utf8);
        feed::ParseFeedAnswer(answer, out, recorder, {false, false});
        out.Append('|');
        std::string text(out.Text());
        text += "  ";
        text_ = display::MakeTickerFrameText(std::move(text), {}, *fonts_->metrics, 1024, out.Encoding());
        layout_ = std::make_unique<display::TextLayout>(text_->text, *fonts_->metrics, false, text_->encoding);
    }

    const display::TextLayout& Layout() const { return *layout_; }
    QRect TextArea() const { return display::TextAreaClip(width_, height_, false); }

    QImage Composition(int32_t offset) const {
        QImage surface(width_, height_, QImage::Format_RGB32);
        surface.fill(Qt::black);
        display::TickerRenderer fresh;
        fresh.SetFonts(fonts_);
        display::ScrollState at;
        at.SetOffset(offset);
        fresh.ScrollStep(surface, text_, at, colors_, {});
        return surface;
    }

    // The offset whose composition the capture shows in the text area, looked for
    // outwards from `near`.
    std::optional<int32_t> OffsetOf(const QImage& captured, int32_t near) const {
        const int32_t cycle = text_->cycleWidth;
        for (int32_t d = 0; d <= cycle; ++d) {
            for (int32_t offset : {near + d, near - d}) {
                offset = ((offset % (cycle + 1)) + cycle + 1) % (cycle + 1);
                if (Same(captured, Composition(offset), TextArea())) return offset;
                if (d == 0) break;
            }
        }
        return std::nullopt;
    }

    // Qt's drawing of the string at window x, in the segment's font and colour.
    QImage QtDrawn(const display::LayoutSegment& segment, const std::u32string& run, int x) const {
        const display::TickerFont& font = segment.caption ? fonts_->caption : fonts_->body;
        const display::FontMetrics& metrics = segment.caption ? fonts_->metrics->caption : fonts_->metrics->body;
        QImage image(width_, height_, QImage::Format_RGB32);
        image.setDotsPerMeterX(2835);  // 72 dpi: a point is a pixel
        image.setDotsPerMeterY(2835);
        image.fill(display::ToQColor(colors_[display::ColorSlot::Background]));
        QFont qfont(font.raw.familyName());
        qfont.setPointSizeF(font.raw.pixelSize());
        qfont.setWeight(bold_ ? QFont::Bold : QFont::Normal);
        qfont.setHintingPreference(QFont::PreferVerticalHinting);
        qfont.setStyleStrategy(QFont::NoSubpixelAntialias);
        QPainter painter(&image);
        painter.setFont(qfont);
        painter.setPen(display::ToQColor(colors_[segment.color]));
        const int top = segment.caption ? 0 : display::BodyTop;
        painter.drawText(QPointF(x, top + metrics.ascent), QString::fromUcs4(run.data(), qsizetype(run.size())));
        return image;
    }

    // No character of the run falls to the missing glyph (the "tofu" box), which
    // Qt's own drawing would show as well.
    bool RealGlyphs(const display::LayoutSegment& segment, const std::u32string& run) const {
        const display::TickerFont& font = segment.caption ? fonts_->caption : fonts_->body;
        for (const QGlyphRun& glyphs : font.shaping->Shape(run).runs) {
            for (quint32 glyph : glyphs.glyphIndexes()) {
                if (glyph == 0) return false;
            }
        }
        return true;
    }

    static bool Same(const QImage& a, const QImage& b, const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) return false;
            }
        }
        return true;
    }

private:
    int width_, height_;
    bool bold_;
    display::TickerColors colors_;
    std::shared_ptr<const display::TickerFonts> fonts_;
    std::shared_ptr<const display::TickerFrameText> text_;
    std::unique_ptr<display::TextLayout> layout_;
};

QImage ToImage(const std::vector<uint32_t>& pixels, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (pixels.size() != size_t(width) * size_t(height)) return image;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixel(x, y, 0xFF000000u | pixels[size_t(y) * size_t(width) + size_t(x)]);
    }
    return image;
}

// Each shaped headline counts once it has been seen whole, or across the whole text
// area when it is wider, and matched Qt's drawing there.
TEST_F(UnicodeProgramTest, EveryShapedHeadlineOnTheScreenIsDrawnAsQtDrawsIt) {
    XcbApplication application;  // the renderer's fonts need it
    settings::SettingsContext s = settings::OpenSettings(Hive());
    s.store.WriteSetting(SettingId::TickerSpeed, 4);
    TickerProcess ticker(Hive(), Runtime(), {"R"});
    ASSERT_TRUE(ticker.Started());
    const std::optional<WindowInfo> strip = look_->WaitForClass("Ticker", StartWait);
    ASSERT_TRUE(strip);
    const std::filesystem::path newsDat = TickerProcess::ProgramDirectory(Hive()) / "News.Dat";
    std::string answer;
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         answer.find(Japanese) == std::string::npos && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(100ms)) {
        std::ifstream cached(newsDat, std::ios::binary);
        answer.assign(std::istreambuf_iterator<char>(cached), {});
    }
    ASSERT_NE(answer.find(Japanese), std::string::npos) << "the service's answer came in";
    settings::LiveSettings live;
    settings::LoadLiveSettings(s.store, live);
    const UnicodeStrip expected(answer, strip->width, strip->height,
                                s.store.ReadSetting(SettingId::BoldFont) != 0, live.colors);
    const display::TextLayout& layout = expected.Layout();
    const QRect area = expected.TextArea();

    std::map<std::u32string, bool> seen;  // each shaped run of the text: matched whole
    for (const display::ShapedPiece& piece : layout.Shaped()) seen[piece.text] = false;
    ASSERT_GE(seen.size(), 4u) << "Hebrew, Russian, Japanese, Chinese";
    auto allSeen = [&] {
        return std::all_of(seen.begin(), seen.end(), [](const auto& entry) { return entry.second; });
    };
    int32_t near = 0;
    int matched = 0;
    for (auto deadline = std::chrono::steady_clock::now() + 90s; !allSeen() && std::chrono::steady_clock::now() < deadline;) {
        const QImage captured = ToImage(look_->Capture(strip->id, strip->width, strip->height), strip->width, strip->height);
        const std::optional<int32_t> offset = expected.OffsetOf(captured, near);
        if (!offset) continue;  // the text was still the one before
        ++matched;
        near = *offset + 100;
        for (const display::LayoutSegment& segment : layout.Segments()) {
            for (uint32_t k = segment.firstShaped; k < segment.firstShaped + segment.shapedCount; ++k) {
                const display::ShapedPiece& piece = layout.Shaped()[k];
                const int x = display::TextOrigin(false) + piece.x - *offset;
                const QRect box = QRect(x, area.top(), piece.width, area.height()).intersected(area);
                if (box.width() != piece.width && box.width() != area.width()) continue;
                ASSERT_TRUE(UnicodeStrip::Same(captured, expected.QtDrawn(segment, piece.text, x), box))
                    << "shaped run " << k << " at x " << x << " is drawn as Qt draws it";
                EXPECT_TRUE(expected.RealGlyphs(segment, piece.text)) << "shaped run " << k << ": no missing glyph";
                seen[piece.text] = true;
            }
        }
    }
    EXPECT_GT(matched, 0) << "the screen showed full compositions of the text";
    for (const auto& [run, ok] : seen) EXPECT_TRUE(ok) << "a shaped run of " << run.size() << " characters was seen";
}

}  // namespace
}  // namespace kestrane::testing
