// The Windows-1252 code page of the ticker text, both ways.
//
// The ticker text is single bytes in this code page (0x95 is the headline bullet).
// The five bytes it leaves undefined map to their own code points.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane::display {

char16_t Windows1252ToUnicode(unsigned char byte);
// nullopt for a character the code page cannot hold.
std::optional<unsigned char> UnicodeToWindows1252(char32_t c);

// Text typed on a UTF-8 command line, as ticker bytes: valid UTF-8 is converted (a
// character without a byte becomes "?"); anything else is taken as bytes already.
std::string TickerBytesFromCommandLine(std::string_view text);

}  // namespace kestrane::display
