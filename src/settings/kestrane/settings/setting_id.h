// Numbers by which code addresses a flag, number or colour setting. Each equals the
// id of the dialog control or menu command that edits the setting.
#pragma once

#include <cstdint>

namespace kestrane::settings {

enum class SettingId : int32_t {
    TickerSpeed = 1009,
    MyOrvia = 1010,
    TemperatureSystem = 1011,
    WorldHeadlines = 1024,
    SportsHeadlines = 1025,
    EntertainmentHeadlines = 1026,
    BusinessHeadlines = 1027,
    UsHeadlines = 1028,
    PoliticsHeadlines = 1029,
    StockQuotes = 1032,
    TechnologyHeadlines = 1033,
    Weather = 1034,
    UsHeadlinesColor = 1035,
    WorldHeadlinesColor = 1036,
    BusinessHeadlinesColor = 1037,
    PoliticsHeadlinesColor = 1038,
    SportsHeadlinesColor = 1039,
    EntertainmentHeadlinesColor = 1040,
    TechnologyHeadlinesColor = 1041,
    QuoteUpColor = 1042,
    QuoteDownColor = 1043,
    SymbolColor = 1044,
    TickerBackgroundColor = 1045,
    BoldFont = 1046,
    ShowInScreenSaver = 1054,
    TickerSize = 1055,
    StoriesPerTopic = 1058,
    QuoteNcColor = 1060,
    AutoUpdate = 1069,
    PauseOnMouseOver = 1090,
    Motion = 1091,  // MotionChoice
    RegisterForMyOrvia = 1080,
    MyOrviaOnly = 9999,  // ServiceBranding
    AlwaysOnTop = 33333,
    DockInTaskbar = 40008,  // 0 = Docked, 1 = Floating
    ScreenSaverMode = 40012,
    DockedEdge = 40013,  // DockedEdgeChoice: where the docked strip of our own lies
};

// "Docked Edge": the screen edge of the docked strip where no tray takes the ticker
// (a layer surface or an app bar). Any other value is the bottom.
enum class DockedEdgeChoice : int32_t { Bottom = 0, Top = 1 };

// "Motion": how the text moves. Unset, it follows the desktop's reduced-motion
// preference, read at each start.
enum class MotionChoice : int32_t { AsDesktop = 0, Scroll = 1, Step = 2 };

// A Windows COLORREF: 0x00BBGGRR.
using ColorRef = uint32_t;

constexpr ColorRef Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return ColorRef(r) | (ColorRef(g) << 8) | (ColorRef(b) << 16);
}
constexpr uint8_t Red(ColorRef c) { return uint8_t(c & 0xFF); }
constexpr uint8_t Green(ColorRef c) { return uint8_t((c >> 8) & 0xFF); }
constexpr uint8_t Blue(ColorRef c) { return uint8_t((c >> 16) & 0xFF); }

}  // namespace kestrane::settings
