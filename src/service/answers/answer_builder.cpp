// Sections of the content answer from selection and snapshot.
#include "kestrane/service/answers/answer_builder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrane/service/answers/answer_writer.h"
#include "kestrane/service/answers/ticker_text.h"
#include "kestrane/service/answers/weather_text.h"
#include "kestrane/service/model/item_resolver.h"
#include "kestrane/service/sources/airports.h"

namespace kestrane::service {
namespace {

struct TopicInfo {
    std::string_view topic;
    std::string_view caption;
    int code;  // the ticker's topic code number, -1 where its table has no such colour
};

// Code numbers of the ticker's table: 9 "@", 10 "~", 11 "{", 12 "!", 13 "^", 14 "}".
constexpr TopicInfo Topics[] = {
    {"rt", "US News:", 11},   {"rw", "World News:", 14}, {"rb", "Business:", 10},
    {"rp", "Politics:", 12},  {"rc", "Technology:", -1}, {"rs", "Sports:", 9},
    {"re", "Entertainment:", 13},
};
constexpr int WeatherCode = 11;

const TopicInfo* FindTopic(std::string_view topic) {
    for (const TopicInfo& info : Topics) {
        if (info.topic == topic) return &info;
    }
    return nullptr;
}

// Without a code the ticker takes the section's own colour, which is what the
// quotes and the technology topic need.
void OpenSection(AnswerWriter& writer, std::string_view type, int code) {
    writer.Section(type);
    if (code < 0) writer.CodeReset();
    else writer.Code(code);
}

// printf's "%.2f" ("%+.2f" with a sign) of the value, as it writes it into 64
// bytes. to_chars writes the same text at a fraction of the cost; printf stays for
// what to_chars does not write: values that are not finite, or too long to fit.
std::string FormatNumber(double value, bool with_sign) {
    char text[64];
    if (std::isfinite(value)) {
        char* digits = text;
        if (with_sign && !std::signbit(value)) *digits++ = '+';
        auto [end, error] = std::to_chars(digits, text + sizeof text - 1, value, std::chars_format::fixed, 2);
        if (error == std::errc()) return std::string(text, end);
    }
    std::snprintf(text, sizeof text, with_sign ? "%+.2f" : "%.2f", value);
    return text;
}

// "95.50 +0.25"; an unchanged quote has no sign, so that the ticker colours it as such.
std::string QuoteText(const Quote& quote) {
    double change = std::round(quote.change * 100) / 100;
    std::string text = FormatNumber(quote.price, false) + " ";
    text += change == 0 ? std::string("0.00") : FormatNumber(change, true);
    return text;
}

// The ticker text grows by about this much per item; the bound is kept on it.
class TextBudget {
public:
    bool Take(std::size_t text_bytes, bool link) {
        std::size_t cost = text_bytes + 8;
        if (used_ + cost > MaxTickerTextBytes || (link && links_ == MaxLinks)) return false;
        used_ += cost;
        if (link) ++links_;
        return true;
    }

private:
    std::size_t used_ = 0;
    std::size_t links_ = 0;
};

// The caption of a quote. A leading "^" would be taken for a colour code and
// hidden, so the market indices go under the names the Stocks page gives them, and
// any other index without its "^".
std::string_view QuoteCaption(std::string_view symbol) {
    static constexpr std::pair<std::string_view, std::string_view> Indices[] = {
        {"^DJI", "DOW"}, {"^DOW", "DOW"}, {"^SPC", "S&P500"}, {"^IXIC", "NASDAQ"}, {"^XAM", "AMEX"}};
    for (const auto& [index, name] : Indices) {
        if (symbol == index) return name;
    }
    while (symbol.starts_with('^')) symbol.remove_prefix(1);
    return symbol;
}

// An item as the answer reads it: the value stays where it is held (in the
// snapshot or in the resolved items), so a cached answer copies no quote or report.
struct QuoteView {
    ItemState state;
    const Quote* quote;      // null while pending or not found
    std::string_view symbol;
};

struct WeatherView {
    ItemState state;
    const WeatherReport* report;  // null while pending or not found
};

// The quotes and weather an answer shows, in the selection's order.
struct AnswerItems {
    std::vector<QuoteView> quotes;
    std::vector<WeatherView> weather;
};

std::string QuoteItemText(const QuoteView& item) {
    switch (item.state) {
    case ItemState::Fresh: return QuoteText(*item.quote);
    case ItemState::Stale: return QuoteText(*item.quote) + " (stale)";
    case ItemState::Pending: return "n/a";
    case ItemState::NotFound: return "not found";
    }
    return "n/a";
}

std::string WeatherItemText(const WeatherView& item, TemperatureUnit unit) {
    switch (item.state) {
    case ItemState::Fresh: return FormatWeather(*item.report, unit);
    case ItemState::Stale: return FormatWeather(*item.report, unit) + " (stale)";
    case ItemState::Pending: return "no report";
    case ItemState::NotFound: return "not available";
    }
    return "no report";
}

// A state that shows a value needs one; without it the item reads as pending.
ItemState StateOf(ItemState state, const void* value) {
    bool shows_value = state == ItemState::Fresh || state == ItemState::Stale;
    return shows_value && !value ? ItemState::Pending : state;
}

// The resolved quotes come in the selection's order, each held under the asked
// symbol; one without a value takes its caption from the selection.
void ViewResolvedQuotes(const ContentSelection& selection, const ResolvedItems& resolved, AnswerItems& items) {
    std::size_t count = std::min(resolved.quotes.size(), selection.symbols.size());
    items.quotes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const QuoteItem& item = resolved.quotes[i];
        items.quotes.push_back({StateOf(item.state, item.quote.get()), item.quote.get(), selection.symbols[i]});
    }
}

void ViewResolvedWeather(const ResolvedItems& resolved, AnswerItems& items) {
    items.weather.reserve(resolved.weather.size());
    for (const WeatherItem& item : resolved.weather)
        items.weather.push_back({StateOf(item.state, item.report.get()), item.report.get()});
}

// The configured files' quotes, where no upstream serves them.
void ViewSnapshotQuotes(const ContentSelection& selection, const ContentSnapshot& snapshot, AnswerItems& items) {
    items.quotes.reserve(selection.symbols.size());
    for (const std::string& symbol : selection.symbols) {
        auto found = snapshot.quotes.find(symbol);
        if (found == snapshot.quotes.end()) items.quotes.push_back({ItemState::NotFound, nullptr, symbol});
        else items.quotes.push_back({ItemState::Fresh, &found->second, found->second.symbol});
    }
}

// The configured files' weather, where no upstream serves it.
void ViewSnapshotWeather(const ContentSelection& selection, const ContentSnapshot& snapshot, AnswerItems& items) {
    if (!selection.weather) return;
    items.weather.reserve(selection.airports.size());
    for (const std::string& airport : selection.airports) {
        const WeatherReport* report = FindWeather(snapshot, airport);
        items.weather.push_back({report ? ItemState::Fresh : ItemState::NotFound, report});
    }
}

// The items from the on-demand sources where they serve that kind, else from the
// configured files.
AnswerItems ViewItems(const ContentSelection& selection, const ContentSnapshot& snapshot,
                      const ResolvedItems& resolved) {
    ItemResolver* onDemand = snapshot.onDemand;
    AnswerItems items;
    if (onDemand && onDemand->HasQuotes()) ViewResolvedQuotes(selection, resolved, items);
    else ViewSnapshotQuotes(selection, snapshot, items);
    if (onDemand && onDemand->HasWeather()) ViewResolvedWeather(resolved, items);
    else ViewSnapshotWeather(selection, snapshot, items);
    return items;
}

void WriteQuotes(AnswerWriter& writer, TextBudget& budget, const ContentSelection& selection,
                 const AnswerItems& items) {
    if (selection.symbols.empty()) return;
    OpenSection(writer, "qt", -1);
    for (const QuoteView& item : items.quotes) {
        std::string_view caption = QuoteCaption(item.symbol);
        std::string text = QuoteItemText(item);
        if (!budget.Take(caption.size() + text.size(), false)) return;
        writer.Field('1');
        writer.Text(caption);
        writer.Field('2');
        writer.Text(text);
    }
}

// The topic number of the ticker's notice colour (its "!" code), whatever the
// personal-page setting: a section type of no topic keeps the code it is given.
constexpr int NoticeCode = 12;

// Once an answer, after the quotes it shows.
void WriteQuotesNotice(AnswerWriter& writer, TextBudget& budget, const ContentSelection& selection,
                       const ContentSnapshot& snapshot) {
    if (selection.symbols.empty() || snapshot.quotesNotice.empty()) return;
    constexpr std::string_view Caption = "Sample Quotes:";
    std::string text = ToTickerText(snapshot.quotesNotice, MaxItemText);
    if (!budget.Take(Caption.size() + text.size(), false)) return;
    OpenSection(writer, "nt", NoticeCode);
    writer.Field('1');
    writer.Text(Caption);
    writer.Field('2');
    writer.Text(text);
}

void WriteWeather(AnswerWriter& writer, TextBudget& budget, const ContentSelection& selection,
                  const AnswerItems& items) {
    if (!selection.weather) return;
    for (std::size_t i = 0; i < items.weather.size() && i < selection.airports.size(); ++i) {
        const std::string& airport = selection.airports[i];
        std::string text = WeatherItemText(items.weather[i], selection.unit);
        if (!budget.Take(airport.size() + text.size(), false)) return;
        OpenSection(writer, "wt", WeatherCode);
        writer.Field('1');
        writer.Text(airport + ":");
        writer.Field('2');
        writer.Text(text);
    }
}

struct TopicStories {
    const TopicInfo* topic;
    const Headline* headlines = nullptr;  // the topic's servable stories, in order
    std::size_t candidates = 0;           // the first this many of them are asked for
    std::size_t chosen = 0;
};

// Up to the requested number of servable stories of a topic, in the answer's form.
TopicStories Candidates(const TopicInfo& topic, int stories, const ContentSnapshot& snapshot, bool utf8) {
    TopicStories result{&topic};
    const auto& headlines = utf8 ? snapshot.utf8HeadlinesByTopic : snapshot.headlinesByTopic;
    auto found = headlines.find(topic.topic);
    if (found == headlines.end()) return result;
    result.headlines = found->second.data();
    result.candidates = std::min(found->second.size(), static_cast<std::size_t>(std::max(stories, 0)));
    return result;
}

// When the budget cannot hold every story, the topics share it: the first story of
// each, then the second of each, and so on.
void ChooseStories(std::vector<TopicStories>& topics, TextBudget& budget) {
    for (std::size_t round = 0;; ++round) {
        bool any = false;
        for (TopicStories& topic : topics) {
            if (round >= topic.candidates) continue;
            if (!budget.Take(topic.headlines[round].textLength, true)) return;
            ++topic.chosen;
            any = true;
        }
        if (!any) return;
    }
}

void WriteTopic(AnswerWriter& writer, const TopicStories& stories) {
    OpenSection(writer, stories.topic->topic, stories.topic->code);
    writer.Field('1');
    writer.Text(stories.topic->caption);
    for (std::size_t i = 0; i < stories.chosen; ++i) writer.Written(stories.headlines[i].bytes);
}

// About what WriteTopic writes for the chosen stories, so that it writes them without growing.
std::size_t TopicsBytes(const std::vector<TopicStories>& topics) {
    constexpr std::size_t SectionAndCaption = 32;
    std::size_t bytes = 0;
    for (const TopicStories& topic : topics) {
        bytes += SectionAndCaption;
        for (std::size_t i = 0; i < topic.chosen; ++i) bytes += topic.headlines[i].bytes.size();
    }
    return bytes;
}

// Room enough for the answer to a first-run selection, so that it is written without growing.
constexpr std::size_t TypicalAnswerBytes = 4096;

// A story's item and link in the answer's bytes; nullopt for one no answer shows,
// and in the narrow form for one that would show no letter.
std::optional<Headline> HeadlineOf(const Story& story, bool utf8) {
    if (!IsServableLink(story.link)) return std::nullopt;
    std::string text = utf8 ? ToUtf8TickerText(story.title, MaxItemText) : ToTickerText(story.title, MaxItemText);
    if (text.empty() || (!utf8 && !HasLetters(text))) return std::nullopt;
    AnswerWriter writer;
    writer.Field('2');
    if (utf8) writer.Utf8Text(text);
    else writer.Text(text);
    writer.Link(story.link);
    return Headline{text.size(), writer.Take()};
}

std::string AnswerOf(const ContentSelection& selection, const ContentSnapshot& snapshot,
                     const ResolvedItems& resolved) {
    AnswerItems items = ViewItems(selection, snapshot, resolved);
    AnswerWriter writer;
    writer.Reserve(TypicalAnswerBytes);
    if (selection.utf8) writer.Utf8Mark();
    TextBudget budget;
    WriteQuotes(writer, budget, selection, items);
    WriteQuotesNotice(writer, budget, selection, snapshot);
    WriteWeather(writer, budget, selection, items);
    std::vector<TopicStories> topics;
    for (const std::string& topic : selection.topics) {
        if (const TopicInfo* info = FindTopic(topic))
            topics.push_back(Candidates(*info, selection.stories, snapshot, selection.utf8));
    }
    ChooseStories(topics, budget);
    writer.Reserve(writer.bytes().size() + TopicsBytes(topics));
    for (const TopicStories& stories : topics) WriteTopic(writer, stories);
    return writer.Take();
}

}  // namespace

void PrepareHeadlines(ContentSnapshot& snapshot) {
    snapshot.headlinesByTopic.clear();
    snapshot.utf8HeadlinesByTopic.clear();
    for (const auto& [topic, stories] : snapshot.storiesByTopic) {
        std::vector<Headline>& headlines = snapshot.headlinesByTopic[topic];
        std::vector<Headline>& utf8Headlines = snapshot.utf8HeadlinesByTopic[topic];
        for (const Story& story : stories) {
            if (std::optional<Headline> headline = HeadlineOf(story, false)) headlines.push_back(std::move(*headline));
            if (std::optional<Headline> headline = HeadlineOf(story, true)) utf8Headlines.push_back(std::move(*headline));
        }
    }
}

std::string_view TopicCaption(std::string_view topic) {
    const TopicInfo* info = FindTopic(topic);
    return info ? info->caption : std::string_view();
}

const WeatherReport* FindWeather(const ContentSnapshot& snapshot, std::string_view airport) {
    auto found = snapshot.weather.find(StationForAirport(airport));
    if (found == snapshot.weather.end()) found = snapshot.weather.find(std::string(airport));
    return found == snapshot.weather.end() ? nullptr : &found->second;
}

bool IsServableLink(std::string_view url) {
    auto starts_with_nocase = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    bool web = (starts_with_nocase("http://") || starts_with_nocase("https://")) && url.size() > 8;
    return web && EncodeLinkUrl(url).size() <= MaxLinkLength;
}

std::string BuildAnswer(const ContentSelection& selection, const ContentSnapshot& snapshot) {
    ResolvedItems items;
    if (snapshot.onDemand) items = snapshot.onDemand->Resolve(selection);
    return AnswerOf(selection, snapshot, items);
}

void BuildAnswerLater(const ContentSelection& selection, std::string_view asker,
                      std::shared_ptr<const ContentSnapshot> snapshot, std::function<void(std::string)> done) {
    ItemResolver* onDemand = snapshot->onDemand;
    if (!onDemand) return done(AnswerOf(selection, *snapshot, {}));
    onDemand->ResolveLater(selection, asker, [selection, snapshot = std::move(snapshot), done = std::move(done)](
                                           ResolvedItems items) { done(AnswerOf(selection, *snapshot, items)); });
}

std::string BuildLoginNeededAnswer(std::string_view personal_page_url) {
    AnswerWriter writer;
    OpenSection(writer, "rp", 12);
    writer.Field('1');
    writer.Text("My Orvia!:");
    writer.Field('2');
    writer.Text("Not logged in. Please restart the ticker to log in again");
    writer.Link(personal_page_url);
    return writer.Take();
}

}  // namespace kestrane::service
