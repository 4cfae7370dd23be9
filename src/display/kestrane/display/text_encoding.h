// How the bytes of a ticker text stand for characters, and the helpers every reader
// uses to count, cut and convert them.
//
// A text is Windows-1252, one byte a character as the strip has always been fed,
// unless it came from a service that answered in UTF-8. Both keep the markers and
// the "|" and colour codes as the same ASCII bytes, which UTF-8 never uses inside a
// character, so the segment walk is the same; what differs is where a character
// ends. Malformed UTF-8 reads as U+FFFD, one byte at a time, so no input can make a
// reader stop or step past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::display {

enum class TextEncoding : uint8_t { Windows1252, Utf8 };

// An answer or cached file that begins with these bytes is UTF-8; without them it is
// Windows-1252, which is how a file written before this mark existed is read.
inline constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

inline constexpr char32_t ReplacementCharacter = 0xFFFD;
// The headline bullet: the byte 0x95 in Windows-1252.
inline constexpr char32_t Bullet = 0x2022;

struct DecodedCharacter {
    char32_t c = 0;
    size_t length = 1;  // bytes taken, at least 1
};

// The UTF-8 character at pos (pos < s.size()).
DecodedCharacter DecodeUtf8At(std::string_view s, size_t pos);
void AppendUtf8(std::string& out, char32_t c);
// True when every byte belongs to a well-formed character.
bool IsValidUtf8(std::string_view text);

// The characters of text.
std::u32string DecodeText(std::string_view text, TextEncoding encoding);
size_t CharacterCount(std::string_view text, TextEncoding encoding);
// The bytes of the first maxCharacters characters.
size_t CharacterPrefixBytes(std::string_view text, TextEncoding encoding, size_t maxCharacters);
// The longest length of at most maxBytes that ends between two characters.
size_t CharacterBoundary(std::string_view text, TextEncoding encoding, size_t maxBytes);

std::string Windows1252ToUtf8(std::string_view bytes);
// The Windows-1252 bytes of a UTF-8 text when the code page has every one of its
// characters; nullopt otherwise.
std::optional<std::string> NarrowToWindows1252(std::string_view utf8);

}  // namespace kestrane::display
