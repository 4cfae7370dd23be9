// How the text moves and when it stands still; see motion.h.
#include "kestrane/shell/motion.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "kestrane/settings/ini_file.h"

namespace kestrane::shell {

// Finds where the text should stand next in Step motion or keyboard travel, and gathers the
// desktop's answers on whether to animate at all. NextItemOffset takes the nearest item strictly
// past the current offset in the chosen direction, and falls back to the far end when there is
// none: with items at 0, 120 and 300, going forward from 300 gives 0. KdeAnimations supplies one
// of the three answers that ReducesMotion weighs. The functions keep no state between calls.
int32_t NextItemOffset(const std::vector<display::StripItem>& items, int32_t offset, int32_t cycleWidth,
                       bool forward) {
    std::optional<int32_t> best, wrap;
    for (const display::StripItem& item : items) {
        const int32_t o = display::OffsetShowing(item, cycleWidth);
        if (forward) {
            if (o > offset && (!best || o < *best)) best = o;
            if (!wrap || o < *wrap) wrap = o;
        } else {
            if (o < offset && (!best || o > *best)) best = o;
            if (!wrap || o > *wrap) wrap = o;
        }
    }
    return best ? *best : wrap ? *wrap : offset;
}

int NextFocusItem(int current, int count, bool forward, int firstShown) {
    if (count <= 0) return -1;
    if (current < 0 || current >= count) return firstShown >= 0 && firstShown < count ? firstShown : 0;
    // Adding count before the remainder keeps it from going negative: back from 0 of 5 gives 4.
    return forward ? (current + 1) % count : (current + count - 1) % count;
}

std::optional<bool> KdeAnimations(const std::filesystem::path& kdeglobals) {
    std::ifstream in(kdeglobals, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(settings::MaxIniFileBytes, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // Cut to the bytes really read, so that no padding zeros reach the parser.
    text.resize(size_t(in.gcount()));
    const std::optional<std::string> factor = settings::FindIniValue(text, "KDE", "AnimationDurationFactor");
    if (!factor || factor->empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(factor->c_str(), &end);
    // Text without a leading number says nothing, which differs from a 0 that turns animations
    // off.
    if (end == factor->c_str()) return std::nullopt;
    return value != 0;
}

std::filesystem::path UserKdeGlobals() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::filesystem::path(config) / "kdeglobals";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".config" / "kdeglobals";
}

bool ReducesMotion(std::optional<bool> xsettings, std::optional<bool> portal, std::optional<bool> kde) {
    for (const std::optional<bool>& animations : {xsettings, portal, kde}) {
        // The first source that answers wins even if a later one disagrees; the answers mean
        // "animations on", hence the inversion.
        if (animations) return !*animations;
    }
    return false;
}

}  // namespace kestrane::shell
