// TextShaper: the width of a run of characters shaped by the platform's text layout,
// for code that measures without a font object (the UpdateThread's measuring).
//
// The font behind it and its fallbacks are the implementation's; this side only
// sees whole pixels, so every sum over a text stays an integer sum.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrane::display {

class TextShaper {
public:
    virtual ~TextShaper() = default;
    // The run laid out alone, in the direction of its first strong character.
    virtual int32_t Width(std::u32string_view run) const = 0;
};

}  // namespace kestrane::display
