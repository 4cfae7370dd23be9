// The twelve live colours of the strip as one value: background, "SYMBOL Color" and
// the ten code colours, addressable by slot, by colour code and by SettingId.
//
// The owner loads it from the SettingsStore (one ReadColor per entry of
// ColorSettings) and hands it to the renderer by value or reference.
#pragma once

#include <array>
#include <optional>

#include "kestrane/display/ticker_text.h"
#include "kestrane/settings/setting_id.h"

namespace kestrane::display {

// The colour setting behind each slot, in ColorSlot order.
inline constexpr std::array<settings::SettingId, ColorSlotCount> ColorSettings = {
    settings::SettingId::QuoteUpColor,
    settings::SettingId::QuoteDownColor,
    settings::SettingId::QuoteNcColor,
    settings::SettingId::UsHeadlinesColor,
    settings::SettingId::WorldHeadlinesColor,
    settings::SettingId::BusinessHeadlinesColor,
    settings::SettingId::PoliticsHeadlinesColor,
    settings::SettingId::SportsHeadlinesColor,
    settings::SettingId::EntertainmentHeadlinesColor,
    settings::SettingId::TechnologyHeadlinesColor,
    settings::SettingId::SymbolColor,
    settings::SettingId::TickerBackgroundColor,
};

// The slot of a colour setting; nullopt for a SettingId that is no colour.
std::optional<ColorSlot> SlotForSetting(settings::SettingId id);

class TickerColors {
public:
    // The first-run colours.
    static TickerColors Defaults();

    settings::ColorRef operator[](ColorSlot slot) const { return colors_[size_t(slot)]; }
    settings::ColorRef ForCode(char code) const { return (*this)[SlotForCode(code)]; }

    void Set(ColorSlot slot, settings::ColorRef color) { colors_[size_t(slot)] = color; }
    // false (and nothing changed) for a SettingId that is no colour.
    bool Set(settings::SettingId id, settings::ColorRef color);

    bool operator==(const TickerColors&) const = default;

private:
    std::array<settings::ColorRef, ColorSlotCount> colors_{};
};

}  // namespace kestrane::display
