// UpDown: the position of an up-down control over its buddy edit. The position
// follows the buddy's text while that text is a whole number within the range, and
// keeps its last valid value otherwise, so "5" typed under a range of 10 to 60 leaves
// the position where it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::prefs {

class UpDown {
public:
    UpDown(int32_t bottom, int32_t top) : bottom_(bottom), top_(top), position_(bottom) {}

    // The page shows a stored value. One outside the range has never been a valid
    // position, so the position starts at the nearer end of the range.
    void Load(int64_t stored);
    void OnBuddyText(std::string_view text);
    // An arrow step (+1 up, -1 down), stopping at the ends; the text for the buddy.
    std::string Step(int direction);

    int32_t Position() const { return position_; }
    int32_t Bottom() const { return bottom_; }
    int32_t Top() const { return top_; }

private:
    int32_t bottom_, top_, position_;
};

// The value of a text made only of decimal digits (at most nine), else nullopt.
std::optional<int32_t> WholeNumber(std::string_view text);

// A stored number as the edit shows it: unsigned, so -1 shows as 4294967295.
std::string UnsignedText(int32_t stored);

}  // namespace kestrane::prefs
