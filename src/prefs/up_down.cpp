// The up-down's "last valid position" rule; see up_down.h.
#include "kestrane/prefs/up_down.h"

#include <algorithm>

namespace kestrane::prefs {

// Reads typed digits and keeps an up-down's position within its bounds. Load and Step clamp to the
// nearest bound, while OnBuddyText ignores text that is no number or out of range, so the last
// valid position stands.
std::optional<int32_t> WholeNumber(std::string_view text) {
    // Nine digits reach at most 999999999, so the sum below cannot overflow int32_t.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string UnsignedText(int32_t stored) { return std::to_string(uint32_t(stored)); }

void UpDown::Load(int64_t stored) {
    position_ = int32_t(std::clamp<int64_t>(stored, bottom_, top_));
}

void UpDown::OnBuddyText(std::string_view text) {
    std::optional<int32_t> value = WholeNumber(text);
    if (value && *value >= bottom_ && *value <= top_) position_ = *value;
}

std::string UpDown::Step(int direction) {
    position_ = std::clamp(position_ + (direction > 0 ? 1 : -1), bottom_, top_);
    return std::to_string(position_);
}

}  // namespace kestrane::prefs
