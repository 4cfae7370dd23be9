// The X11 desktop's word on animations: the XSETTINGS manager's
// "Gtk/EnableAnimations". nullopt where no manager says anything.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kestrane::platform {

// The integer setting `name` of an XSETTINGS property's bytes; nullopt when the
// bytes hold no such integer or are cut short anywhere before it.
std::optional<int32_t> XSettingsInteger(std::span<const uint8_t> property, std::string_view name);

// "Gtk/EnableAnimations" of the XSETTINGS manager of the default screen of the X
// display named by $DISPLAY: false when it says animations are off.
std::optional<bool> XSettingsAnimations();

}  // namespace kestrane::platform
