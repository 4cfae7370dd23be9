// The content answer's grammar, walked byte by byte.
#include "kestrane/feed/feed_answer_parser.h"

#include <array>
#include <optional>
#include <string>

#include "kestrane/base/ascii.h"

namespace kestrane::feed {
namespace {

using base::EqualsNoCase;
using base::StartsWithNoCase;

constexpr char SectionMarker = 0x0E;
constexpr char FieldMarker = 0x05;
constexpr char TextMarker = 0x0B;
constexpr char LinkMarker = 0x0D;
constexpr char CodeMarker = 0x04;
constexpr char CodeResetMarker = 0x02;
constexpr std::string_view HeadlineSeparator = "  \x95  ";
constexpr std::string_view Utf8HeadlineSeparator = "  \xE2\x80\xA2  ";

// Colour code by topic number; a space is no colour code, but it is written.
constexpr std::array<char, 16> TopicCodeTable = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                 ' ', '@', '~', '{', '!', '^', '}', ' '};
// An unknown topic number is drawn like the table's topics without a colour.
constexpr char UnknownTopicCode = ' ';

// The cast matters where char is signed: bytes from 0x80 up would otherwise compare as negative.
// They end a run, as control bytes below 0x1F do.
bool InRun(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x1F && b <= 0x7F;
}

// In UTF-8 the bytes of a character beyond ASCII are all 0x80 and up.
bool InUtf8Run(char c) { return InRun(c) || static_cast<unsigned char>(c) >= 0x80; }

// atoi of the one or two characters after a code marker.
int TopicNumber(std::string_view digits) {
    size_t i = 0;
    while (i < digits.size() && std::string_view(" \t\n\v\f\r").find(digits[i]) != std::string_view::npos) ++i;
    bool negative = false;
    // A sign is accepted as atoi does, so "-5" gives -5, which Code then treats as an unknown
    // topic. With no digits the result is 0.
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    int n = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) n = n * 10 + (digits[i] - '0');
    return negative ? -n : n;
}

// For s, v, q and w the first letter alone decides; the other types must match a whole two-letter
// entry. Without a match the caller keeps the code it had.
std::optional<char> CodeOfSection(std::string_view type) {
    if (type.empty()) return std::nullopt;
    switch (type[0]) {
        case 's': return '@';
        case 'v': return '^';
        case 'q': return '%';
        case 'w': return '{';
        default: break;
    }
    static constexpr std::array<std::pair<std::string_view, char>, 7> Topics = {{
        {"rb", '~'}, {"rc", '?'}, {"re", '^'}, {"rp", '!'}, {"rs", '@'}, {"rt", '{'}, {"rw", '}'}}};
    for (const auto& [topic, code] : Topics)
        if (type == topic) return code;
    return std::nullopt;
}

// "http:" and "https:" links are kept; anything else is taken as a host and path.
std::string LinkUrl(std::string_view raw) {
    std::string url;
    if (!StartsWithNoCase(raw, "http:") && !StartsWithNoCase(raw, "https:")) url = "http://";
    url.append(raw.substr(0, MaxLinkUrlLength - std::min(url.size(), MaxLinkUrlLength)));
    return url;
}

class AnswerParser {
public:
    AnswerParser(std::string_view answer, FeedBuffer& out, display::LinkRecorder& links, ParseOptions options)
        : answer_(answer.substr(0, answer.find('\0'))),
          out_(out),
          links_(links),
          useMyOrvia_(options.useMyOrvia),
          utf8_(out.Encoding() == display::TextEncoding::Utf8),
          topicStart_(options.topicStart) {}

    // Every handler returns a position past the one it was given, so the walk ends. It also stops
    // once the output is full, and later links are then not recorded.
    void Run() {
        size_t pos = 0;
        while (pos < answer_.size() && !full_) pos = Step(pos);
    }

private:
    static constexpr size_t ClosingBarRoom = 1;

    // Handles the byte at pos; returns where to go on (the answer's size ends the walk).
    size_t Step(size_t pos) {
        switch (answer_[pos]) {
            case SectionMarker: return Section(pos);
            case FieldMarker: return Field(pos);
            case TextMarker: return Text(pos);
            case LinkMarker: return Link(pos);
            case CodeMarker: return Code(pos);
            case CodeResetMarker: code_.reset(); return pos + 1;
            default: return pos + 1;
        }
    }

    bool Has(size_t pos) const { return pos < answer_.size(); }
    bool RunsOn(size_t pos) const { return Has(pos) && (utf8_ ? InUtf8Run(answer_[pos]) : InRun(answer_[pos])); }
    bool InQuotes() const { return !sectionType_.empty() && sectionType_[0] == 'q'; }

    // The two type characters are taken whatever they are. The current field and colour code carry
    // over into the new section; a type cut off by the end of the answer ends the walk.
    size_t Section(size_t pos) {
        if (!Has(pos + 2)) return answer_.size();
        sectionType_ = std::string(answer_.substr(pos + 1, 2));
        topicStart_ = true;
        return pos + 3;
    }

    size_t Field(size_t pos) {
        if (!Has(pos + 1)) return answer_.size();
        previousField_ = field_;
        field_ = answer_[pos + 1];
        // A repeated field opens no new bar. As field_ starts as '1', an answer whose first field
        // is '1' gets no leading bar either.
        if (field_ == previousField_) {
            if (code_ && useMyOrvia_) {
                Put("| |");
                Put(*code_);
            }
            return pos + 1;  // the field character is read again, as an ordinary byte
        }
        Put('|');
        // With useMyOrvia_ a code already set wins over the section's own. Otherwise the section's
        // code replaces it, and the old one stays only if the section has none.
        if (!code_ || !useMyOrvia_) {
            if (auto derived = CodeOfSection(sectionType_)) code_ = derived;
        }
        // In quotes the item's own sign decides the code, so none is kept here.
        if (code_ && !InQuotes()) Put(*code_);
        return pos + 2;
    }

    size_t Text(size_t pos) {
        const size_t start = pos + 1;
        size_t end = start;
        while (RunsOn(end)) ++end;
        const std::string_view run = answer_.substr(start, end - start);

        if (InQuotes()) PutQuoteSign(run);
        PutWithEntities(run);
        size_t next = end;
        if (Has(end) && answer_[end] == TextMarker) {
            next = end + 1;
        } else if (!run.empty() && run.back() == ':') {
            Put("  ");
        }
        if (field_ == '2' && !EqualsNoCase(sectionType_, "qt") && !EqualsNoCase(sectionType_, "wt"))
            Put(utf8_ ? Utf8HeadlineSeparator : HeadlineSeparator);
        return next;
    }

    void PutQuoteSign(std::string_view run) {
        // The last sign in the run counts: "A-B +1.5" gives '+', not the hyphen. The sign is
        // written ahead of the text as its colour code. Without a sign '%' is used, but field '1'
        // gets nothing.
        const size_t sign = run.find_last_of("+-");
        if (sign != std::string_view::npos) {
            Put(run[sign]);
        } else if (field_ != '1') {
            Put('%');
        }
    }

    // "&amp;" and "&quot;" (any letter case) become "&" and '"'; the entity runs to
    // the next ";" of the same item. Without one there it is no entity and is copied.
    void PutWithEntities(std::string_view run) {
        size_t i = 0;
        while (i < run.size()) {
            const size_t amp = run.find('&', i);
            Put(run.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
            if (amp == std::string_view::npos) return;
            const std::string_view rest = run.substr(amp + 1);
            // In "R&amp;D" the ampersand is at 1 and the semicolon at 5, so '&' is written and
            // copying goes on at 6, with the D.
            const size_t semicolon = run.find(';', amp + 1);
            const bool isAmp = StartsWithNoCase(rest, "amp");
            if ((isAmp || StartsWithNoCase(rest, "quot")) && semicolon != std::string_view::npos) {
                Put(isAmp ? '&' : '"');
                i = semicolon + 1;
            } else {
                Put('&');
                i = amp + 1;
            }
        }
    }

    size_t Link(size_t pos) {
        if (!Has(pos + 1)) return answer_.size();
        size_t end = pos + 2;
        while (RunsOn(end)) ++end;
        const std::string url = LinkUrl(answer_.substr(pos + 1, end - (pos + 1)));
        out_.WithClosingBar([&](std::string_view text) { links_.AddLink(text, url, topicStart_); });
        topicStart_ = false;
        return Has(end) ? end + 1 : answer_.size();
    }

    size_t Code(size_t pos) {
        if (!Has(pos + 1)) return answer_.size();
        // One or two characters are read: "10" picks '~' from the table, while "16" lies past its
        // end and gives a space.
        const size_t length = Has(pos + 2) && InRun(answer_[pos + 2]) ? 2 : 1;
        const int n = TopicNumber(answer_.substr(pos + 1, length));
        code_ = n >= 0 && n < int(TopicCodeTable.size()) ? TopicCodeTable[size_t(n)] : UnknownTopicCode;
        return pos + 1;  // the digits are then skipped as ordinary bytes
    }

    void Put(char c) { Put(std::string_view(&c, 1)); }
    void Put(std::string_view text) {
        if (full_) return;
        const size_t room = out_.Room() > ClosingBarRoom ? out_.Room() - ClosingBarRoom : 0;
        if (text.size() > room) {
            out_.Append(text.substr(0, display::CharacterBoundary(text, out_.Encoding(), room)));
            full_ = true;
            return;
        }
        out_.Append(text);
    }

    std::string_view answer_;
    FeedBuffer& out_;
    display::LinkRecorder& links_;
    const bool useMyOrvia_;
    const bool utf8_;
    bool topicStart_;
    std::optional<char> code_;
    std::string sectionType_;
    char field_ = '1';
    char previousField_ = '2';
    bool full_ = false;
};

}  // namespace

void ParseFeedAnswer(std::string_view answer, FeedBuffer& out, display::LinkRecorder& links, ParseOptions options) {
    AnswerParser(answer, out, links, options).Run();
}

display::TextEncoding AnswerEncoding(std::string_view answer) {
    return answer.starts_with(display::Utf8Mark) ? display::TextEncoding::Utf8 : display::TextEncoding::Windows1252;
}

// Cuts at the first NUL just as the parser does, so a marker beyond it does not count.
bool HasSectionMarker(std::string_view answer) {
    return answer.substr(0, answer.find('\0')).find(SectionMarker) != std::string_view::npos;
}

}  // namespace kestrane::feed
