// Feed text to answer text: the ticker draws single bytes in a narrow range, while
// feeds carry UTF-8 with HTML entities. These functions bridge the two.
//
// The rule: entities are decoded, then every character is written as printable
// ASCII where a close ASCII form exists (e -> e for é, " for curly quotes, - for
// dashes, ... for the ellipsis) and dropped otherwise; control characters and runs
// of white space become one space. Bytes from 0x80 up would end an item's text in
// the ticker, so none are ever produced, not even Windows-1252 ones.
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

}  // namespace kestrane::service
