// The items of a ticker text; see strip_items.h.
#include "kestrane/display/strip_items.h"

#include <algorithm>

#include "kestrane/display/text_pieces.h"
#include "kestrane/display/ticker_measure.h"
#include "kestrane/display/ticker_text.h"

namespace kestrane::display {

namespace {

constexpr char Bullet1252 = '\x95';
constexpr std::string_view Utf8Bullet = "\xE2\x80\xA2";
// A topic's first headline stands this many columns into the text area, as after a topic jump.
constexpr int32_t ShowMargin = 3;

bool IsFiller(char c) { return c == ' ' || c == Bullet1252; }

// Without the spaces and bullets that separate items (in either encoding: a 0x95
// byte is never a whole UTF-8 character).
std::string_view Trimmed(std::string_view text) {
    for (;;) {
        if (!text.empty() && IsFiller(text.front())) text.remove_prefix(1);
        else if (text.starts_with(Utf8Bullet)) text.remove_prefix(Utf8Bullet.size());
        else if (!text.empty() && IsFiller(text.back()) && !text.ends_with(Utf8Bullet)) text.remove_suffix(1);
        else if (text.ends_with(Utf8Bullet)) text.remove_suffix(Utf8Bullet.size());
        else return text;
    }
}

// Where a body's characters may be cut, each with its x from the body's start:
// every character of Windows-1252 text, but a shaped run only whole.
struct Boundary {
    size_t byte = 0;
    int32_t x = 0;
};

std::vector<Boundary> Boundaries(std::string_view visible, const FontMetrics& font, TextEncoding encoding) {
    std::vector<Boundary> out;
    if (encoding == TextEncoding::Windows1252) {
        int32_t x = 0;
        for (size_t i = 0; i < visible.size(); ++i) {
            x += font.advance[static_cast<unsigned char>(visible[i])];
            out.push_back({i + 1, x});
        }
        return out;
    }
    std::vector<size_t> ends;  // the byte after each character
    std::u32string chars;
    for (size_t pos = 0; pos < visible.size();) {
        const DecodedCharacter d = DecodeUtf8At(visible, pos);
        chars += d.c;
        pos += d.length;
        ends.push_back(pos);
    }
    size_t next = 0;  // the character being placed
    PlaceCharacters(
        chars, font, 0,
        [&](unsigned char b, int32_t x) { out.push_back({ends[next++], x + font.advance[b]}); },
        [&](std::u32string_view run, int32_t x, int32_t width) {
            next += run.size();
            out.push_back({ends[next - 1], x + width});
        });
    return out;
}

std::string Joined(std::string_view a, std::string_view b) {
    std::string out(a);
    if (!out.empty() && !b.empty()) out += ' ';
    out += b;
    return out;
}

// "US News:" -> "US News".
std::string TopicOf(std::string_view caption) {
    caption = Trimmed(caption);
    while (!caption.empty() && (caption.back() == ':' || caption.back() == ' ')) caption.remove_suffix(1);
    return std::string(caption);
}

bool IsZero(std::string_view number) {
    return !number.empty() && number.find_first_not_of("0.,") == std::string_view::npos &&
           number.find('0') != std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One caption and the body after it, with the columns each begins at.
struct Pair {
    Segment caption, body;
    int32_t captionX = 0, bodyX = 0, endX = 0;
};

class ItemsBuilder {
public:
    ItemsBuilder(const TickerFrameText& frame, const TextMetrics& metrics) : frame_(frame), metrics_(metrics) {}

    std::vector<StripItem> Build() {
        const int32_t cycleEnd = std::max(0, frame_.cycleWidth - CycleTailWidth);
        int32_t x = 0;
        Pair pair;
        ForEachSegment(frame_.text, frame_.encoding, [&](const Segment& s) {
            if (x >= cycleEnd) return;  // the repetitions after the cycle
            const int32_t width = SegmentWidth(metrics_.ForSegment(s.index), s.visible, frame_.encoding);
            if (s.IsCaption()) {
                pair.caption = s;
                pair.captionX = x;
            } else {
                pair.body = s;
                pair.bodyX = x;
                pair.endX = std::min(x + width, cycleEnd);
                AddPair(pair);
            }
            x += width;
        });
        for (StripItem& item : items_) item.encoding = frame_.encoding;
        return std::move(items_);
    }

private:
    void AddPair(const Pair& p) {
        const std::string_view caption = Trimmed(p.caption.visible);
        const std::string_view body = Trimmed(p.body.visible);
        if (AddHeadlines(p)) return;
        if (caption.empty() && body.empty()) return;
        StripItem item;
        item.begin = p.captionX;
        item.end = p.endX;
        const char code = p.body.code;
        if (!caption.empty() && (code == '+' || code == '-' || code == '%')) {
            item.kind = StripItemKind::Quote;
            item.name = SpokenQuote(caption, body);
        } else if (!caption.empty() && code == '{' && p.caption.code == '{') {
            item.kind = StripItemKind::Weather;
            item.name = SpokenWeather(caption, body);
        } else {
            item.name = Joined(caption, body);
        }
        items_.push_back(std::move(item));
    }

    // The headlines of a body whose links end inside it, after their topic's label;
    // false when no link ends there.
    bool AddHeadlines(const Pair& p) {
        const auto& links = frame_.links.Entries();
        const FontMetrics& font = metrics_.ForSegment(p.body.index);
        if (nextLink_ >= links.size() || int64_t(links[nextLink_].x) > p.endX + font.advance[' ']) return false;
        const std::string_view caption = Trimmed(p.caption.visible);
        if (!caption.empty()) {
            topic_ = TopicOf(caption);
            items_.push_back({StripItemKind::TopicLabel, std::string(caption), {}, p.captionX, p.bodyX, NoLink});
        }
        // A link's x is the body's start plus the width of its text up to the
        // headline's end, plus the segment's trailing space.
        const std::string_view text = p.body.visible;
        const std::vector<Boundary> boundaries = Boundaries(text, font, frame_.encoding);
        size_t from = 0;
        int32_t x = p.bodyX + font.advance[' '];
        int32_t fromX = p.bodyX;
        size_t pos = 0;
        size_t next = 0;  // into boundaries
        while (nextLink_ < links.size() && int64_t(links[nextLink_].x) <= p.endX + font.advance[' ']) {
            const int32_t target = int32_t(links[nextLink_].x);
            for (; next < boundaries.size() && x < target; ++next) {
                pos = boundaries[next].byte;
                x = p.bodyX + font.advance[' '] + boundaries[next].x;
            }
            const std::string_view headline = Trimmed(text.substr(from, pos - from));
            if (!headline.empty()) {
                items_.push_back({StripItemKind::Headline, std::string(headline), topic_, fromX,
                                  std::min(target - font.advance[' '], p.endX), nextLink_});
            }
            from = pos;
            fromX = x - font.advance[' '];
            ++nextLink_;
        }
        return true;
    }

    const TickerFrameText& frame_;
    const TextMetrics& metrics_;
    std::vector<StripItem> items_;
    size_t nextLink_ = 0;
    std::string topic_;
};

}  // namespace

std::vector<StripItem> StripItems(const TickerFrameText& frame, const TextMetrics& metrics) {
    return ItemsBuilder(frame, metrics).Build();
}

std::string SpokenQuote(std::string_view symbol, std::string_view quote) {
    const size_t lastSpace = quote.rfind(' ');
    if (lastSpace == std::string_view::npos) return Joined(symbol, quote);
    const std::string_view price = Trimmed(quote.substr(0, lastSpace));
    std::string_view change = quote.substr(lastSpace + 1);
    std::string said = Joined(symbol, price);
    if (change.size() > 1 && (change[0] == '+' || change[0] == '-')) {
        said += change[0] == '+' ? ", up " : ", down ";
        said += change.substr(1);
    } else if (IsZero(change)) {
        said += ", unchanged";
    } else {
        said += ' ';
        said += change;
    }
    return said;
}

std::string SpokenWeather(std::string_view station, std::string_view report) {
    // A leading "41 F" or "-3C" is the temperature.
    const std::string_view first = report.substr(0, report.find(','));
    size_t digits = first.starts_with('-') ? 1 : 0;
    const size_t start = digits;
    while (digits < first.size() && IsDigit(first[digits])) ++digits;
    std::string_view unit = Trimmed(first.substr(digits));
    if (digits == start || (unit != "F" && unit != "C")) return Joined(station, report);
    while (!station.empty() && station.back() == ':') station.remove_suffix(1);
    std::string said = Joined(station, first.substr(0, digits));
    said += " degrees";
    said += report.substr(first.size());
    return said;
}

bool ItemShowing(const StripItem& item, int32_t offset, int32_t areaWidth, int32_t cycleWidth) {
    if (cycleWidth <= 0 || areaWidth <= 0 || item.end <= item.begin) return false;
    const int64_t viewEnd = int64_t(offset) + areaWidth;
    // The cycle repeats across the strip; every repetition that reaches the view counts.
    for (int64_t shift = 0; item.begin + shift < viewEnd; shift += cycleWidth) {
        if (item.end + shift > offset) return true;
    }
    return false;
}

int32_t OffsetShowing(const StripItem& item, int32_t cycleWidth) {
    if (cycleWidth <= 0) return 0;
    int32_t offset = item.begin - ShowMargin;
    return offset < 0 ? offset + cycleWidth : offset % cycleWidth;
}

}  // namespace kestrane::display
