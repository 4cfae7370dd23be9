// The sponsor button's face: the service's logo and the sponsor's image taking
// turns, counted in upkeep ticks (500 ms). The logo shows for the first 21 ticks,
// then the sponsor for 21, then the logo for 11, the sponsor for 21, and so on.
//
// The face also decides the button's tooltip text and, through ShowingSponsor,
// which page the button opens, even when there is no sponsor image to show.
// It reads "sponsor.ini" at each change; it paints nothing and owns no window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrane::display {

class SponsorFace {
public:
    // One upkeep tick. True when the face changed: the owner then rebuilds the
    // tooltips with SponsorTip() and repaints the whole window without erasing.
    bool Tick(const std::filesystem::path& programDirectory);
    // The next Tick changes the face (and reads "sponsor.ini" when it turns to the
    // sponsor); the ticks before it need no directory.
    bool TurnsAtNextTick() const { return countdown_ <= 0; }

    bool ShowingSponsor() const { return showingSponsor_; }
    // Empty until the first change.
    const std::string& SponsorTip() const { return sponsorTip_; }
    int32_t Countdown() const { return countdown_; }

private:
    int32_t countdown_ = 20;
    bool showingSponsor_ = false;
    std::string sponsorTip_;
};

}  // namespace kestrane::display
