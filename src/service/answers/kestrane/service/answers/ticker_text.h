// Feed text to answer text. Feeds carry UTF-8 with HTML entities; a ticker that
// said it reads UTF-8 gets the text as written, while any other gets single bytes
// in the narrow range its parser takes. These functions bridge the two.
//
// The rule for the other tickers: entities are decoded, then every character is
// written as printable ASCII where a close ASCII form exists (e for é, " for curly
// quotes, - for dashes, ... for the ellipsis, Cyrillic by the ICAO 9303 table and
// Greek by ELOT 743: Москва is Moskva, Αθήνα is Athina) and dropped otherwise;
// control characters and runs of white space become one space. Bytes from 0x80 up
// would end an item's text in such a ticker, so none are ever produced, not even
// Windows-1252 ones.
//
// The rule for UTF-8: entities decoded, malformed bytes and control characters
// dropped or made spaces, white space collapsed; every character else kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrane::service {

// Decodes named (&amp; &eacute; ...) and numeric (&#233; &#xE9;) entities to UTF-8.
// An unknown or malformed entity is kept as written.
std::string DecodeHtmlEntities(std::string_view text);

// UTF-8 to printable ASCII by the rule above. Invalid UTF-8 bytes are dropped.
std::string TransliterateToAscii(std::string_view utf8);

// The whole way from a feed's title to a ticker item: entities decoded,
// transliterated, white space collapsed and trimmed, and cut to at most
// max_length bytes at a word boundary with "..." when it is longer.
std::string ToTickerText(std::string_view feed_text, std::size_t max_length);

// The same way for a ticker that reads UTF-8: characters kept, the cut made after
// at most max_characters characters.
std::string ToUtf8TickerText(std::string_view feed_text, std::size_t max_characters);

// Whether a text has a letter or a digit: a headline without one says nothing.
bool HasLetters(std::string_view ascii_text);

}  // namespace kestrane::service
