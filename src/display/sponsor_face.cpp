// The face countdown and the sponsor's "Toolhelp".
#include "kestrane/display/sponsor_face.h"

#include "kestrane/display/tooltips.h"
#include "kestrane/settings/ini_file.h"

namespace kestrane::display {

namespace {

// Ticks below 0 after a reset to these: 21 for the sponsor's turn, 11 for the logo's.
constexpr int32_t SponsorTurn = 20;
constexpr int32_t LogoTurn = 10;

}  // namespace

bool SponsorFace::Tick(const std::filesystem::path& programDirectory) {
    --countdown_;
    if (countdown_ >= 0) return false;
    if (!showingSponsor_) {
        sponsorTip_ = settings::ReadIniText(programDirectory / "sponsor.ini", "Sponsor", "Toolhelp", SponsorTipDefault,
                                        MaxTooltipText);
        countdown_ = SponsorTurn;
    } else {
        sponsorTip_ = std::string(SponsorTipDefault);
        countdown_ = LogoTurn;
    }
    showingSponsor_ = !showingSponsor_;
    return true;
}

}  // namespace kestrane::display
