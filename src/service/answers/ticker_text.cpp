// Entity decoding and ASCII transliteration of feed text.
#include "kestrane/service/answers/ticker_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kestrane::service {
namespace {

// Turns a feed title into item text for one of two kinds of ticker. Both ways decode entities
// first, read the result one code point at a time through NextCodePoint, collapse the spaces and
// cut last. They differ in the middle: the ASCII way replaces characters from the tables below,
// while the UTF-8 way drops control characters and writes the rest back with AppendUtf8. The order
// matters, because an entity can produce a character that needs replacing, and a replacement can
// produce a space or change the length. The tables are constant, and nothing is kept between
// calls.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // The lead byte carries the high bits and each following byte six more: U+00E9 gives 0xC0
        // | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Rejects zero, values past the end of Unicode and the surrogates, which have no valid UTF-8 form.
// DecodeHtmlEntities also relies on zero being refused, as it takes an empty result to mean an
// unknown entity.
bool IsUsableCodePoint(char32_t cp) {
    return cp != 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// Named entities that feeds use besides the letter-with-accent family, which
// NamedLetterEntity handles by its pattern.
constexpr std::array<std::pair<std::string_view, char32_t>, 31> NamedEntities{{
    {"amp", U'&'},       {"lt", U'<'},        {"gt", U'>'},        {"quot", U'"'},
    {"apos", U'\''},     {"nbsp", 0xA0},      {"ndash", 0x2013},   {"mdash", 0x2014},
    {"hellip", 0x2026},  {"lsquo", 0x2018},   {"rsquo", 0x2019},   {"sbquo", 0x201A},
    {"ldquo", 0x201C},   {"rdquo", 0x201D},   {"bdquo", 0x201E},   {"laquo", 0xAB},
    {"raquo", 0xBB},     {"copy", 0xA9},      {"reg", 0xAE},       {"trade", 0x2122},
    {"euro", 0x20AC},    {"pound", 0xA3},     {"yen", 0xA5},       {"cent", 0xA2},
    {"deg", 0xB0},       {"middot", 0xB7},    {"bull", 0x2022},    {"szlig", 0xDF},
    {"aelig", 0xE6},     {"AElig", 0xC6},     {"times", 0xD7},
}};

// "eacute", "Ouml", "ccedil", ...: the letter itself is what transliteration keeps.
std::optional<std::string> NamedLetterEntity(std::string_view name) {
    static constexpr std::array<std::string_view, 8> Accents{"acute", "grave", "circ", "tilde",
                                                             "uml",   "ring",  "cedil", "slash"};
    // The shortest accent name, "uml", plus its letter makes four characters. The test also keeps
    // name[0] from being read on the empty name of "&;".
    if (name.size() < 4) return std::nullopt;
    char letter = name[0];
    bool is_letter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
    if (!is_letter) return std::nullopt;
    // Letter and accent are checked separately, not as a pair, so any ASCII letter before a listed
    // accent name is accepted.
    std::string_view accent = name.substr(1);
    if (std::find(Accents.begin(), Accents.end(), accent) == Accents.end()) return std::nullopt;
    return std::string(1, letter);
}

// Takes what follows the "#": "233" and "xE9" both give 233, the latter as 14 * 16 + 9. One bad
// digit refuses the whole entity.
std::optional<char32_t> NumericEntity(std::string_view body) {
    int base = 10;
    if (!body.empty() && (body[0] == 'x' || body[0] == 'X')) {
        base = 16;
        body.remove_prefix(1);
    }
    // Eight digits are at most 0xFFFFFFFF in hexadecimal, so the sum below cannot overflow 32
    // bits. The range check comes after the loop.
    if (body.empty() || body.size() > 8) return std::nullopt;
    char32_t value = 0;
    for (char c : body) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * base + digit;
    }
    if (!IsUsableCodePoint(value)) return std::nullopt;
    return value;
}

// Latin-1 supplement U+00A0..U+00FF in ASCII.
constexpr std::array<std::string_view, 96> Latin1Ascii{
    " ", "!", "c", "L", "", "Y", "/", "S", "\"", "(c)", "a", "<<", "-", "", "(R)", "-",
    "", "+/-", "2", "3", "'", "u", "P", ".", ",", "1", "o", ">>", "1/4", "1/2", "3/4", "?",
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    "D", "N", "O", "O", "O", "O", "O", "x", "O", "U", "U", "U", "U", "Y", "Th", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "/", "o", "u", "u", "u", "u", "y", "th", "y"};

// Latin Extended-A U+0100..U+017F: the base letter of each; the four ligatures are
// handled apart.
constexpr std::string_view LatinExtendedAAscii =
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "Ii..JjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo"
    "Oo..RrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZzs";

// AsciiFor searches this from front to back, so the entries need no order. The declared size has
// to match the list: a larger one would add entries for code point 0.
constexpr std::array<std::pair<char32_t, std::string_view>, 25> PunctuationAscii{{
    {0x2002, " "},  {0x2003, " "},   {0x2009, " "},  {0x200A, " "},   {0x2010, "-"},
    {0x2011, "-"},  {0x2012, "-"},   {0x2013, "-"},  {0x2014, "-"},   {0x2015, "-"},
    {0x2018, "'"},  {0x2019, "'"},   {0x201A, "'"},  {0x201B, "'"},   {0x201C, "\""},
    {0x201D, "\""}, {0x201E, "\""},  {0x2022, "*"},  {0x2026, "..."}, {0x2032, "'"},
    {0x2033, "\""}, {0x20AC, "EUR"}, {0x2122, "TM"}, {0x2212, "-"},   {0x202F, " "},
}};

// Cyrillic U+0410..U+044F (А..я) by ICAO Doc 9303, upper case then lower case;
// Ь has no letter of its own there.
constexpr std::array<std::string_view, 32> CyrillicUpper{
    "A", "B", "V", "G", "D", "E", "Zh", "Z", "I", "I", "K", "L", "M", "N", "O", "P",
    "R", "S", "T", "U", "F", "Kh", "Ts", "Ch", "Sh", "Shch", "Ie", "Y", "", "E", "Iu", "Ia"};
// Indexed by distance from U+0430, so the empty entry for the soft sign must stay to keep the
// later letters in place. ж is U+0436, entry 6, "zh".
constexpr std::array<std::string_view, 32> CyrillicLower{
    "a", "b", "v", "g", "d", "e", "zh", "z", "i", "i", "k", "l", "m", "n", "o", "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "ie", "y", "", "e", "iu", "ia"};

// Greek U+0386..U+03CE by ELOT 743, letter by letter; accents fall away.
std::string_view GreekAscii(char32_t cp) {
    // Entry 17 is empty because U+03A2 is unassigned; without it every letter from sigma on would
    // shift by one. In Lower the same place holds the final sigma, which is why that table has "s"
    // twice.
    static constexpr std::array<std::string_view, 25> Upper{
        "A", "V", "G", "D", "E", "Z", "I", "Th", "I", "K", "L", "M", "N",
        "X", "O", "P", "R", "",  "S", "T", "Y", "F", "Ch", "Ps", "O"};
    static constexpr std::array<std::string_view, 25> Lower{
        "a", "v", "g", "d", "e", "z", "i", "th", "i", "k", "l", "m", "n",
        "x", "o", "p", "r", "s", "s", "t", "y", "f", "ch", "ps", "o"};
    // The accented letters lie outside the two runs that the tables cover, so they are matched one
    // by one. In Αθήνα, ή (U+03AE) gives "i" here, while θ (U+03B8) is entry 7 of Lower, "th".
    switch (cp) {
    case 0x386: return "A";
    case 0x388: return "E";
    case 0x389: return "I";
    case 0x38A: return "I";
    case 0x38C: return "O";
    case 0x38E: return "Y";
    case 0x38F: return "O";
    case 0x390: return "i";
    case 0x3AA: return "I";
    case 0x3AB: return "Y";
    case 0x3AC: return "a";
    case 0x3AD: return "e";
    case 0x3AE: return "i";
    case 0x3AF: return "i";
    case 0x3B0: return "y";
    case 0x3CA: return "i";
    case 0x3CB: return "y";
    case 0x3CC: return "o";
    case 0x3CD: return "y";
    case 0x3CE: return "o";
    default: break;
    }
    if (cp >= 0x391 && cp <= 0x3A9) return Upper[cp - 0x391];
    if (cp >= 0x3B1 && cp <= 0x3C9) return Lower[cp - 0x3B1];
    return "";
}

// Gives the replacement for one code point, empty when the character is to be dropped. The views
// point into constant tables, so they stay valid after the return.
std::string_view AsciiFor(char32_t cp) {
    static constexpr std::string_view Ligatures[] = {"IJ", "ij", "OE", "oe"};
    if (cp >= 0x20 && cp < 0x7F) return {};  // handled by the caller
    if (cp >= 0x410 && cp <= 0x42F) return CyrillicUpper[cp - 0x410];
    if (cp >= 0x430 && cp <= 0x44F) return CyrillicLower[cp - 0x430];
    if (cp == 0x401) return "E";  // Ё
    if (cp == 0x451) return "e";  // ё
    if (cp >= 0x386 && cp <= 0x3CE) return GreekAscii(cp);
    // Line breaks and tabs become spaces so that the words on either side stay apart. Other
    // control characters match no case and fall through to the empty result.
    if (cp == '\t' || cp == '\n' || cp == '\r' || cp == 0x85) return " ";
    if (cp >= 0xA0 && cp <= 0xFF) return Latin1Ascii[cp - 0xA0];
    if (cp >= 0x100 && cp <= 0x17F) {
        // The ligatures must be answered before the string lookup, where their four places hold
        // only a "." that keeps the later offsets right.
        if (cp == 0x132 || cp == 0x133) return Ligatures[cp - 0x132];
        if (cp == 0x152 || cp == 0x153) return Ligatures[2 + cp - 0x152];
        // The string has one character for each code point, so the offset is the index: Š is
        // U+0160, offset 0x60, "S".
        return LatinExtendedAAscii.substr(cp - 0x100, 1);
    }
    for (const auto& [point, ascii] : PunctuationAscii) {
        if (point == cp) return ascii;
    }
    return "";
}

// Next code point of a UTF-8 text, or nullopt for an invalid byte (which is skipped).
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& pos) {
    // A plain char may be signed, and bytes from 0x80 up would then turn negative in the shifts
    // and comparisons below.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The caller must make sure that pos is inside the text. Every path from here moves pos
    // forward by at least one, which is what ends the callers' loops.
    unsigned char lead = byte(pos);
    int length;
    char32_t cp;
    if (lead < 0x80) { ++pos; return lead; }
    if ((lead & 0xE0) == 0xC0) { length = 2; cp = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; cp = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; cp = lead & 0x07; }
    else { ++pos; return std::nullopt; }
    // A sequence cut off by the end of the text is refused here, before the loop could read past
    // it. Only the lead byte is skipped, as in the other failures, so in C3 41 the C3 is dropped
    // and the "A" is still read.
    if (pos + length > text.size()) { ++pos; return std::nullopt; }
    for (int i = 1; i < length; ++i) {
        unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) { ++pos; return std::nullopt; }
        cp = (cp << 6) | (next & 0x3F);
    }
    // The smallest value that needs each length, indexed by length. It refuses overlong forms: C0
    // AF would decode to 0x2F, which is below 0x80.
    static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < Smallest[length] || !IsUsableCodePoint(cp)) { ++pos; return std::nullopt; }
    pos += length;
    return cp;
}

}  // namespace

// Works in a single pass and never reads its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<".
std::string DecodeHtmlEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) break;
        out.append(text.substr(pos, amp - pos));
        std::size_t semicolon = text.find(';', amp + 1);
        // Room for the longest numeric form that NumericEntity accepts: "#x" and eight digits. A
        // semicolon further away belongs to ordinary text.
        constexpr std::size_t LongestName = 10;
        if (semicolon == std::string_view::npos || semicolon - amp - 1 > LongestName) {
            out += '&';
            // Only the "&" is passed over, not the text up to the semicolon, so a real entity in
            // between is still found. In "AT&T &amp; Co" the first "&" is kept and the second is
            // decoded.
            pos = amp + 1;
            continue;
        }
        std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
        std::string decoded;
        if (!name.empty() && name[0] == '#') {
            if (auto cp = NumericEntity(name.substr(1))) AppendUtf8(decoded, *cp);
        } else if (auto letter = NamedLetterEntity(name)) {
            decoded = *letter;
        } else {
            // The loop does not stop at a match, so a name entered twice in the table would be
            // written twice. Names are compared with their letter case, which separates "aelig"
            // from "AElig".
            for (const auto& [entity, cp] : NamedEntities) {
                if (entity == name) AppendUtf8(decoded, cp);
            }
        }
        // An empty result means that no decoder knew the name.
        if (decoded.empty()) {
            out += '&';
            pos = amp + 1;
        } else {
            out += decoded;
            pos = semicolon + 1;
        }
    }
    if (pos < text.size()) out.append(text.substr(pos));
    return out;
}

// The result holds bytes 0x20 to 0x7E only. It can be longer than the input, as ½ takes two bytes
// and becomes "1/2", so the reserved size is just a starting point. Entities are not decoded here.
std::string TransliterateToAscii(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::optional<char32_t> cp = NextCodePoint(utf8, pos);
        if (!cp) continue;
        if (*cp >= 0x20 && *cp < 0x7F) out += static_cast<char>(*cp);
        else out += AsciiFor(*cp);
    }
    return out;
}

namespace {

// One space for each run of spaces, none at the ends.
std::string Collapsed(std::string_view text) {
    std::string collapsed;
    collapsed.reserve(text.size());
    for (char c : text) {
        // The first test drops leading spaces and the second drops repeats, which leaves at most
        // one space at the end for the loop below. Only the space character counts, so callers
        // must have replaced tabs and line breaks.
        if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
        collapsed += c;
    }
    while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    return collapsed;
}

// Cuts text to at most max_units units (bytes, or characters whose starts are
// `starts`), at a word boundary when one is near, with "..." after the cut.
std::string CutWithEllipsis(std::string text, const std::vector<std::size_t>& starts, std::size_t max_units) {
    // The number of starts is the number of units, so a text that fits is returned unchanged.
    if (starts.size() <= max_units) return text;
    constexpr std::string_view Ellipsis = "...";
    // With three units or fewer there is no room for a character and the dots, so the text is cut
    // without them.
    if (max_units <= Ellipsis.size()) return text.substr(0, starts[max_units]);
    // Leaves three units for the dots. With a limit of 10, "Markets rally" is cut at byte 7, and
    // "Markets..." fills the limit exactly.
    std::size_t cut = starts[max_units - Ellipsis.size()];
    std::size_t space = text.rfind(' ', cut);
    // A space in the first half would cost too much text, so a long word is split instead: "A
    // Supercalifragilistic" with a limit of 13 becomes "A Supercal...". Both positions are byte
    // offsets at the start of a character, so no UTF-8 character is split.
    if (space != std::string::npos && space > cut / 2) cut = space;
    text.resize(cut);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text + std::string(Ellipsis);
}

}  // namespace

std::string ToTickerText(std::string_view feed_text, std::size_t max_length) {
    // Collapsing has to come last, since a no-break space turns into a plain one only in the
    // transliteration. The length is measured after all three steps.
    std::string collapsed = Collapsed(TransliterateToAscii(DecodeHtmlEntities(feed_text)));
    if (collapsed.size() <= max_length) return collapsed;
    std::vector<std::size_t> starts(collapsed.size());
    // In ASCII each byte is a character, so every unit starts at its own index.
    for (std::size_t i = 0; i < starts.size(); ++i) starts[i] = i;
    return CutWithEllipsis(std::move(collapsed), starts, max_length);
}

std::string ToUtf8TickerText(std::string_view feed_text, std::size_t max_characters) {
    const std::string decoded = DecodeHtmlEntities(feed_text);
    std::string text;
    text.reserve(decoded.size());
    for (std::size_t pos = 0; pos < decoded.size();) {
        std::optional<char32_t> cp = NextCodePoint(decoded, pos);
        if (!cp) continue;
        // Control bytes would end the item or act as markers; line breaks are spaces.
        if (*cp < 0x20 || *cp == 0x7F || (*cp >= 0x80 && *cp < 0xA0) || *cp == 0x2028 || *cp == 0x2029) {
            // Characters that separate lines or words leave a space, and the other controls leave
            // nothing. Within the enclosing test, the last comparison can only mean U+2028 or
            // U+2029.
            if (*cp == '\t' || *cp == '\n' || *cp == '\r' || *cp == 0x85 || *cp >= 0x2028) text += ' ';
            continue;
        }
        AppendUtf8(text, *cp);
    }
    std::string collapsed = Collapsed(text);
    if (collapsed.size() <= max_characters) return collapsed;  // no more characters than bytes
    // The text has more bytes than the limit but may still have fewer characters: six Cyrillic
    // letters take 12 bytes, and with a limit of 10 they are returned uncut.
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < collapsed.size();) {
        starts.push_back(pos);
        // Called only to move pos. The text was written by AppendUtf8, so each call steps over one
        // whole character.
        NextCodePoint(collapsed, pos);
    }
    return CutWithEllipsis(std::move(collapsed), starts, max_characters);
}

// Knows ASCII letters and digits only, so it needs the transliterated text: "Moskva" passes, while
// the same word in Cyrillic letters does not. Empty text gives false.
bool HasLetters(std::string_view ascii_text) {
    for (char c : ascii_text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    }
    return false;
}

}  // namespace kestrane::service
