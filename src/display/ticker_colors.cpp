// Default colours and the SettingId mapping of TickerColors.
#include "kestrane/display/ticker_colors.h"

namespace kestrane::display {

using settings::Rgb;

// Ties setting ids to colour slots by their position in ColorSettings. Setting a colour by id
// looks up the slot first and then stores through the overload that takes a slot, which Defaults
// calls directly for all twelve slots.
std::optional<ColorSlot> SlotForSetting(settings::SettingId id) {
    for (size_t i = 0; i < ColorSettings.size(); ++i) {
        // The index becomes the slot, so ColorSettings must keep the order of ColorSlot: a match
        // at index 2 yields QuoteNc.
        if (ColorSettings[i] == id) return ColorSlot(i);
    }
    return std::nullopt;
}

TickerColors TickerColors::Defaults() {
    TickerColors c;
    c.Set(ColorSlot::QuoteUp, Rgb(0, 255, 0));
    c.Set(ColorSlot::QuoteDown, Rgb(255, 0, 0));
    c.Set(ColorSlot::QuoteNc, Rgb(255, 255, 0));
    c.Set(ColorSlot::UsHeadlines, Rgb(255, 255, 0));
    c.Set(ColorSlot::WorldHeadlines, Rgb(0, 255, 255));
    c.Set(ColorSlot::BusinessHeadlines, Rgb(0, 255, 0));
    c.Set(ColorSlot::PoliticsHeadlines, Rgb(0, 0, 255));
    c.Set(ColorSlot::SportsHeadlines, Rgb(255, 0, 0));
    c.Set(ColorSlot::EntertainmentHeadlines, Rgb(255, 0, 255));
    c.Set(ColorSlot::TechnologyHeadlines, Rgb(0, 255, 255));
    c.Set(ColorSlot::Symbol, Rgb(255, 255, 255));
    c.Set(ColorSlot::Background, Rgb(0, 0, 0));
    return c;
}

bool TickerColors::Set(settings::SettingId id, settings::ColorRef color) {
    std::optional<ColorSlot> slot = SlotForSetting(id);
    // An id that is no colour setting leaves the colours unchanged and returns false.
    if (!slot) return false;
    Set(*slot, color);
    return true;
}

}  // namespace kestrane::display
