// News feeds: RSS and Atom over expat's streaming parser, JSON Feed over nlohmann::json.
#include "kestrane/service/sources/feed_parser.h"

#include <curl/curl.h>
#include <expat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace kestrane::service {
namespace {

// Turns the bytes of a news feed into a feed title, an optional ttl and a list of stories.
// ParseNewsFeed picks the JSON or the XML reader by the first character. In the XML reader,
// expat's callbacks share a FeedState: OnStart picks the field to read, OnText gathers its text,
// and OnEnd stores the field or closes the story. Both readers pass titles through TitleText,
// links through ResolveUrl and dates through FeedDate, and drop stories without a title or link.
// For an HTML page, DiscoverFeedUrl finds the feed it names.
constexpr std::size_t LongestField = 4096;  // titles, links and ids longer than this are cut

// Changes ASCII letters alone, whatever the locale, which suits tag names and MIME types.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// ---- URLs

struct UrlParts {
    std::string_view scheme;     // without ":"
    std::string_view authority;  // without "//"; hasAuthority tells an empty one from none
    bool hasAuthority = false;
    std::string_view path;
    std::string_view query;      // with "?"
};

// A colon alone does not make a scheme: in "a/b:c" the slash before it is not allowed in one, so
// the text counts as a path.
std::optional<std::string_view> Scheme(std::string_view url) {
    std::size_t colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(url[0])))
        return std::nullopt;
    for (char c : url.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    return url.substr(0, colon);
}

// The parts are views into url, which must outlive them. The fragment is cut first, so a "?" or
// "/" inside it is not taken for a query or path.
UrlParts SplitUrl(std::string_view url) {
    UrlParts parts;
    url = url.substr(0, url.find('#'));
    if (auto scheme = Scheme(url)) {
        parts.scheme = *scheme;
        url.remove_prefix(scheme->size() + 1);
    }
    if (url.starts_with("//")) {
        url.remove_prefix(2);
        std::size_t end = url.find_first_of("/?");
        parts.hasAuthority = true;
        parts.authority = url.substr(0, end);
        url = end == std::string_view::npos ? std::string_view() : url.substr(end);
    }
    std::size_t question = url.find('?');
    parts.path = url.substr(0, question);
    if (question != std::string_view::npos) parts.query = url.substr(question);
    return parts;
}

// "/a/b/../c/./d" -> "/a/c/d"
std::string WithoutDotSegments(std::string_view path) {
    // For the example above, a and b are kept, ".." removes b, c is kept, "." is skipped and d is
    // kept. A ".." with nothing left to remove is ignored, so a path cannot climb above its root.
    std::vector<std::string_view> kept;
    bool absolute = path.starts_with('/');
    std::size_t start = absolute ? 1 : 0;
    bool ends_in_directory = false;
    // Start may equal the size: "/a/" then yields "a" and an empty last segment, which brings the
    // final slash back when joined.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Set anew for each segment, so the last one decides: "/a/b/.." names a directory and
        // becomes "/a/".
        ends_in_directory = segment == "." || segment == "..";
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (segment != ".") {
            kept.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '/';
        out += kept[i];
    }
    if (ends_in_directory && !out.ends_with('/')) out += '/';
    return out;
}

std::string Joined(const UrlParts& base, std::string_view authority, bool has_authority, std::string_view rest) {
    std::string out(base.scheme);
    out += ':';
    if (has_authority) {
        out += "//";
        out += authority;
    }
    out += rest;
    return out;
}

}  // namespace

// Makes a reference absolute against base_url. The cases go from most to least complete: a full
// URL is returned as it is, "//host/x" borrows the scheme, and the rest borrows the authority and
// perhaps the path too. If the base has no scheme, the reference comes back trimmed but
// unresolved.
std::string ResolveUrl(std::string_view base_url, std::string_view reference) {
    reference = Trimmed(reference);
    if (Scheme(reference)) return std::string(reference);
    UrlParts base = SplitUrl(base_url);
    if (base.scheme.empty()) return std::string(reference);
    if (reference.starts_with("//")) return std::string(base.scheme) + ":" + std::string(reference);
    // Set aside before the path is worked on and put back at the end; the base's own fragment is
    // not carried over.
    std::string_view fragment;
    if (std::size_t hash = reference.find('#'); hash != std::string_view::npos) {
        fragment = reference.substr(hash);
        reference = reference.substr(0, hash);
    }
    std::string rest;
    if (reference.empty()) {
        // An empty reference means the base document itself, query included. Callers that mean "no
        // link" must check for that first.
        rest = std::string(base.path) + std::string(base.query);
    } else if (reference.starts_with('?')) {
        rest = std::string(base.path) + std::string(reference);
    } else {
        // The query is split off so that dots and slashes in it are not treated as path segments.
        std::size_t question = reference.find('?');
        std::string_view path = reference.substr(0, question);
        std::string_view query = question == std::string_view::npos ? std::string_view() : reference.substr(question);
        std::string merged;
        if (path.starts_with('/')) {
            merged = std::string(path);
        } else if (base.hasAuthority && base.path.empty()) {
            // Without the added slash, the host and the path would run together.
            merged = "/" + std::string(path);
        } else {
            // The base path is kept up to its last slash. With base path "/news/today/index", the
            // reference "../img?s=2" merges to "/news/today/../img" and ends as "/news/img?s=2".
            std::size_t slash = base.path.rfind('/');
            merged = std::string(slash == std::string_view::npos ? std::string_view() : base.path.substr(0, slash + 1)) +
                     std::string(path);
        }
        rest = WithoutDotSegments(merged) + std::string(query);
    }
    return Joined(base, base.authority, base.hasAuthority, rest) + std::string(fragment);
}

// ---- Titles and dates

namespace {

// The elements feeds put in titles; anything else in angle brackets is text.
bool IsHtmlElement(std::string_view name) {
    static constexpr std::string_view Names[] = {
        "a",   "abbr", "b",    "big",  "br",     "cite", "code", "del", "dfn",  "div",   "em", "font",
        "h1",  "h2",   "h3",   "h4",   "h5",     "h6",   "i",    "img", "ins",  "kbd",   "mark", "p",
        "q",   "s",    "samp", "small", "span",  "strike", "strong", "sub", "sup", "time", "tt", "u",
        "var", "wbr",  "hr",   "nobr"};
    return std::any_of(std::begin(Names), std::end(Names), [&](std::string_view known) { return SameLetters(known, name); });
}

// The length of an HTML tag (or comment) starting at text[at] == '<', or 0.
std::size_t HtmlTagLength(std::string_view text, std::size_t at) {
    // Zero tells TitleText to keep the "<" as text. So "5 < 6", an unknown name such as "<Foo>"
    // and a tag or comment that is not closed all stay in the title.
    std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
        std::size_t end = rest.find("-->");
        return end == std::string_view::npos ? 0 : end + 3;
    }
    // The name starts after "<" or "</". In "</em>" it runs from 2 to 4, the ">" is at 4, and the
    // length is 5.
    std::size_t name_start = rest.size() > 1 && rest[1] == '/' ? 2 : 1;
    std::size_t name_end = name_start;
    while (name_end < rest.size() && std::isalnum(static_cast<unsigned char>(rest[name_end]))) ++name_end;
    if (name_end == name_start || !IsHtmlElement(rest.substr(name_start, name_end - name_start))) return 0;
    // A known name must end here: "<b.c>" starts with b but is text.
    if (name_end < rest.size() && rest[name_end] != '>' && rest[name_end] != '/' &&
        !std::isspace(static_cast<unsigned char>(rest[name_end])))
        return 0;
    std::size_t close = rest.find('>', name_end);
    return close == std::string_view::npos ? 0 : close + 1;
}

}  // namespace

// Drops tags and squeezes white space. A space is only noted when seen and is written before the
// next kept character, so none is left at either end: " <b>Rain</b>  today " becomes "Rain today".
std::string TitleText(std::string_view title) {
    std::string out;
    bool space = false;
    for (std::size_t i = 0; i < title.size();) {
        if (title[i] == '<') {
            if (std::size_t tag = HtmlTagLength(title, i)) {
                // A tag counts as a space, so that "Up<br>down" does not become one word.
                space = space || !out.empty();
                i += tag;
                continue;
            }
        }
        char c = title[i++];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

namespace {

// Reads exactly count digits, or nothing if the text is too short, so callers may ask for
// positions past the end.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "2026-12-31T10:00:00Z", "2026-12-31T10:00:00.5+01:00", "2026-12-31"
std::optional<long long> Rfc3339Date(std::string_view text) {
    auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    // The day's digits reach to position 9, so once they are read text[4] and text[7] exist.
    if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(*month), std::chrono::day(*day)};
    if (!date.ok()) return std::nullopt;
    long long seconds = std::chrono::sys_days(date).time_since_epoch() / std::chrono::seconds(1);
    if (text.size() == 10) return seconds;
    if (text.size() < 19 || (text[10] != 'T' && text[10] != 't' && text[10] != ' ')) return std::nullopt;
    auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    // Second 60 is let through for leap seconds.
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    seconds += *hour * 3600 + *minute * 60 + *second;
    std::size_t zone = 19;
    if (zone < text.size() && text[zone] == '.')
        for (++zone; zone < text.size() && std::isdigit(static_cast<unsigned char>(text[zone]));) ++zone;
    std::string_view offset = text.substr(zone);
    // A time without a zone is taken as UTC; a fraction of a second has been skipped above.
    if (offset == "Z" || offset == "z" || offset.empty()) return seconds;
    auto offset_hours = Digits(offset, 1, 2), offset_minutes = Digits(offset, 4, 2);
    if (offset.size() != 6 || (offset[0] != '+' && offset[0] != '-') || !offset_hours || !offset_minutes)
        return std::nullopt;
    long long shift = *offset_hours * 3600 + *offset_minutes * 60;
    // A plus offset is ahead of UTC, so it is taken away: 10:00 at "+01:00" is 09:00 UTC.
    return offset[0] == '+' ? seconds - shift : seconds + shift;
}

}  // namespace

// Tries the strict form first and leaves the others, such as the dates of RSS, to curl_getdate.
// That function needs a terminated string, hence the copy, and returns -1 for what it cannot read.
std::optional<long long> FeedDate(std::string_view text) {
    text = Trimmed(text);
    if (text.empty() || text.size() > 64) return std::nullopt;
    if (auto date = Rfc3339Date(text)) return date;
    time_t when = curl_getdate(std::string(text).c_str(), nullptr);
    if (when == -1) return std::nullopt;
    return static_cast<long long>(when);
}

// ---- RSS and Atom

namespace {

// The element name without its namespace prefix or (with namespace processing
// off) its "prefix:" part.
std::string_view LocalName(const XML_Char* name) {
    // With "dc:date" cut to "date", a feed's choice of prefixes does not matter.
    std::string_view full(name);
    std::size_t colon = full.rfind(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// Expat passes names and values in turn, ended by a null. The name must match with its prefix, as
// in "xml:base"; a missing attribute and an empty one look the same.
std::string_view Attribute(const XML_Char** attributes, std::string_view wanted) {
    for (int i = 0; attributes[i]; i += 2)
        if (std::string_view(attributes[i]) == wanted) return attributes[i + 1];
    return {};
}

enum class Field { None, Title, Link, Guid, Id, Date, FeedTitle, Ttl };

// What the expat callbacks share during one parse. bases starts with the feed's URL and then grows
// and shrinks with depth, so it holds one entry more than there are open elements and back() is
// valid in the callbacks.
struct FeedState {
    NewsFeed feed;
    std::vector<std::string> bases;  // the xml:base in effect at each open element
    int itemDepth = 0;    // depth of the open <item>/<entry>, 0 when none
    int depth = 0;
    Field field = Field::None;
    int fieldDepth = 0;   // depth of the element whose text is being read
    bool permalinkGuid = false;
    bool seenFeedTitle = false;
    std::string root;     // the document element's local name
    Story current;
    std::string guid;
    std::string text;
};

bool IsItem(std::string_view name) { return name == "item" || name == "entry"; }
bool IsDate(std::string_view name) {
    return name == "pubDate" || name == "date" || name == "published" || name == "updated" || name == "issued" ||
           name == "modified";
}

// Picks the field for a direct child of a story. For an element not listed here, field stays None
// and OnText ignores its text.
void StartItemField(FeedState& state, std::string_view local, const XML_Char** attributes) {
    if (local == "title") {
        state.field = Field::Title;
    } else if (local == "link") {
        std::string_view href = Attribute(attributes, "href");
        std::string_view rel = Attribute(attributes, "rel");
        // An RSS link has its URL as text, an Atom link in href; an empty href tells them apart.
        if (href.empty()) {
            state.field = Field::Link;
        } else if ((rel.empty() || rel == "alternate") && state.current.link.empty()) {
            // Atom: the alternate link (rel absent means alternate) is the story's page.
            state.current.link = ResolveUrl(state.bases.back(), href.substr(0, LongestField));
        }
    } else if (local == "guid") {
        state.field = Field::Guid;
        // A guid counts as the story's page unless it says otherwise. It is held in state.guid,
        // since a real link may still follow.
        state.permalinkGuid = Attribute(attributes, "isPermaLink") != "false";
    } else if (local == "id") {
        state.field = Field::Id;
    } else if (IsDate(local)) {
        state.field = Field::Date;
    }
}

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<FeedState*>(data);
    ++state.depth;
    std::string_view base = Attribute(attributes, "xml:base");
    // Pushed for every element, even inside a title, because OnEnd pops one for each.
    state.bases.push_back(base.empty() ? state.bases.back() : ResolveUrl(state.bases.back(), base.substr(0, LongestField)));
    if (state.field != Field::None) return;  // markup inside a title: its text counts
    std::string_view local = LocalName(name);
    if (state.depth == 1) state.root = std::string(local);
    // Reached only when no field is being read, so the text and depth of an open title survive the
    // markup within it.
    state.text.clear();
    state.fieldDepth = state.depth;
    if (state.itemDepth == 0) {
        if (IsItem(local)) {
            state.itemDepth = state.depth;
            state.current = {};
            state.guid.clear();
            // The id of an RSS 1.0 item; a guid or id element read later replaces it.
            state.current.id = std::string(Attribute(attributes, "rdf:about").substr(0, LongestField));
        } else if (local == "title" && !state.seenFeedTitle && state.depth <= 3) {
            // An Atom feed's title is at depth 2 and an RSS channel's at 3. The title of an image
            // inside an RSS channel is at 4 and is left out.
            state.field = Field::FeedTitle;
        } else if (local == "ttl") {
            state.field = Field::Ttl;
        }
        return;
    }
    // Direct children only: an Atom entry may hold a source element with a title and id of its
    // own, which are not the story's.
    if (state.depth == state.itemDepth + 1) StartItemField(state, local, attributes);
}

// Stores the gathered text in the field that has just closed, then sets field to None so that the
// next element can choose again.
void EndField(FeedState& state) {
    Story& story = state.current;
    switch (state.field) {
    case Field::Title: story.title = state.text; break;
    case Field::Link:
        // The first link wins, whether it came as text or as href.
        if (story.link.empty()) story.link = ResolveUrl(state.bases.back(), state.text);
        break;
    case Field::Guid:
        story.id = std::string(Trimmed(state.text));
        if (state.permalinkGuid) state.guid = ResolveUrl(state.bases.back(), state.text);
        break;
    case Field::Id: story.id = std::string(Trimmed(state.text)); break;
    case Field::Date:
        // The first date given is the story's (pubDate, published, dc:date before updated).
        if (!story.published) story.published = FeedDate(state.text);
        break;
    case Field::FeedTitle:
        state.feed.title = TitleText(state.text);
        state.seenFeedTitle = true;
        break;
    case Field::Ttl: {
        std::string_view minutes = Trimmed(state.text);
        int value = 0;
        auto [end, error] = std::from_chars(minutes.data(), minutes.data() + minutes.size(), value);
        // The whole text must be a positive number. It is capped at a day, so 2000 minutes become
        // 1440; otherwise ttl stays unset.
        if (error == std::errc() && end == minutes.data() + minutes.size() && value > 0)
            state.feed.ttl = std::chrono::minutes(std::min(value, 24 * 60));
        break;
    }
    case Field::None: break;
    }
    state.field = Field::None;
}

void EndItem(FeedState& state) {
    Story& story = state.current;
    // The guid steps in only now, when it is certain that the item gave no link.
    if (story.link.empty()) story.link = state.guid;
    story.title = TitleText(story.title);
    // A story that lacks a title or link, or is over the limit, is dropped here; OnStart resets
    // current for the next one.
    if (!story.title.empty() && !story.link.empty() && state.feed.stories.size() < MaxStoriesPerFeed)
        state.feed.stories.push_back(std::move(story));
    state.itemDepth = 0;
}

void OnEnd(void* data, const XML_Char* name) {
    auto& state = *static_cast<FeedState*>(data);
    // The depth must match, or the end of a "<b>" inside a title would end the title.
    if (state.field != Field::None && state.depth == state.fieldDepth) {
        EndField(state);
    } else if (state.itemDepth != 0 && state.depth == state.itemDepth && IsItem(LocalName(name))) {
        EndItem(state);
    }
    // Popped after the field is stored, so an xml:base on the link element itself still applies to
    // its text.
    state.bases.pop_back();
    --state.depth;
}

void OnText(void* data, const XML_Char* text, int length) {
    auto& state = *static_cast<FeedState*>(data);
    // Expat may deliver one text in several pieces, so they are appended up to the limit: with
    // 4000 bytes held and 200 more coming, 96 are taken.
    if (state.field != Field::None && state.text.size() < LongestField)
        state.text.append(text, std::min<std::size_t>(static_cast<std::size_t>(length), LongestField - state.text.size()));
}

std::optional<NewsFeed> ParseXmlFeed(std::string_view xml, std::string_view url) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) return std::nullopt;
    FeedState state;
    // The feed's own URL is the lowest base, used where no xml:base is given.
    state.bases.emplace_back(url);
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    // Expat loads no external entities unless asked; ours are never needed.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // XML_Parse takes its length as an int, so a larger text is refused before the cast.
    if (xml.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    // The text is passed whole, as the final piece. A syntax error anywhere rejects the feed,
    // including stories already read.
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_ERROR)
        return std::nullopt;
    // A well-formed page (XHTML, an error document) is no feed.
    if (state.root != "rss" && state.root != "RDF" && state.root != "feed") return std::nullopt;
    return std::move(state.feed);
}

// ---- JSON Feed

using nlohmann::json;

// Some feeds give ids as numbers, so an integer is turned into text. A missing key or a value of
// another type gives an empty string, which callers treat as absent.
std::string StringAt(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) return {};
    if (found->is_string()) return found->get<std::string>().substr(0, LongestField);
    if (found->is_number_integer()) return std::to_string(found->get<long long>());
    return {};
}

std::optional<NewsFeed> ParseJsonFeed(std::string_view text, std::string_view url) {
    // With exceptions turned off, bad JSON gives a discarded value, checked on the next line.
    json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    // The version is what tells a feed from other JSON.
    if (!StringAt(document, "version").starts_with("https://jsonfeed.org/version/1")) return std::nullopt;
    NewsFeed feed;
    feed.title = TitleText(StringAt(document, "title"));
    auto items = document.find("items");
    // A feed without items is still a feed, with no stories, and not a failure.
    if (items == document.end() || !items->is_array()) return feed;
    for (const json& item : *items) {
        if (!item.is_object()) continue;
        if (feed.stories.size() == MaxStoriesPerFeed) break;
        Story story;
        story.title = TitleText(StringAt(item, "title"));
        std::string link = StringAt(item, "url");
        if (link.empty()) link = StringAt(item, "external_url");
        // An empty link must not reach ResolveUrl, which would return the feed's own URL. Left
        // empty, it makes the story drop out below.
        story.link = link.empty() ? std::string() : ResolveUrl(url, link);
        story.id = StringAt(item, "id");
        story.published = FeedDate(StringAt(item, "date_published"));
        // The modified date is used when the published one is missing or cannot be read.
        if (!story.published) story.published = FeedDate(StringAt(item, "date_modified"));
        if (!story.title.empty() && !story.link.empty()) feed.stories.push_back(std::move(story));
    }
    return feed;
}

std::string_view WithoutByteOrderMark(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return bytes;
}

// ---- Discovery

// The attributes of one tag's text (after its name), names lower-cased.
std::vector<std::pair<std::string, std::string>> TagAttributes(std::string_view tag) {
    // Takes quoted, unquoted and missing values: the text rel="alternate" hidden gives rel with
    // "alternate" and hidden with an empty value. An unquoted value ends at white space.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t i = 0;
    auto skip_space = [&] { while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i; };
    while (i < tag.size()) {
        skip_space();
        std::size_t name_start = i;
        while (i < tag.size() && tag[i] != '=' && tag[i] != '/' && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        std::string name(tag.substr(name_start, i - name_start));
        std::transform(name.begin(), name.end(), name.begin(), Lower);
        skip_space();
        std::string value;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            skip_space();
            // Steps past the opening quote as it is read; 0 means the value has none.
            char quote = i < tag.size() && (tag[i] == '"' || tag[i] == '\'') ? tag[i++] : 0;
            std::size_t value_start = i;
            while (i < tag.size() && (quote ? tag[i] != quote : !std::isspace(static_cast<unsigned char>(tag[i])))) ++i;
            value = std::string(tag.substr(value_start, i - value_start));
            if (quote && i < tag.size()) ++i;
        } else if (name.empty()) {
            // The name loop stops at "/" without moving, so without this step the outer loop would
            // not end.
            ++i;  // a stray "/"
        }
        if (!name.empty()) attributes.emplace_back(std::move(name), std::move(value));
    }
    return attributes;
}

// rel is a list of words, so "home alternate" matches, while "alternates" does not.
bool HasWord(std::string_view words, std::string_view word) {
    std::size_t i = 0;
    while (i < words.size()) {
        while (i < words.size() && std::isspace(static_cast<unsigned char>(words[i]))) ++i;
        std::size_t start = i;
        while (i < words.size() && !std::isspace(static_cast<unsigned char>(words[i]))) ++i;
        if (SameLetters(words.substr(start, i - start), word)) return true;
    }
    return false;
}

bool IsFeedType(std::string_view type) {
    // Parameters after ";" are cut off, so a type followed by a charset still matches.
    type = Trimmed(type.substr(0, type.find(';')));
    return SameLetters(type, "application/rss+xml") || SameLetters(type, "application/atom+xml") ||
           SameLetters(type, "application/feed+json") || SameLetters(type, "application/rdf+xml");
}

}  // namespace

std::optional<NewsFeed> ParseNewsFeed(std::string_view bytes, std::string_view url) {
    std::string_view text = WithoutByteOrderMark(bytes);
    // Trimmed just to look at the first character past leading white space; the parsers get the
    // text from its start. Without the byte order mark removed, "{" would not be found here.
    std::string_view start = Trimmed(text.substr(0, 64));
    if (start.starts_with('{')) return ParseJsonFeed(text, url);
    return ParseXmlFeed(text, url);
}

// Returns the first alternate link of a feed type, made absolute against the page, or an empty
// string. The search for "&amp;" goes on after each replaced "&", so "&amp;amp;" becomes "&amp;"
// and is not decoded twice.
std::string DiscoverFeedUrl(std::string_view html, std::string_view page_url) {
    constexpr std::size_t Searched = 512 * 1024;  // feeds are named in the head
    html = html.substr(0, Searched);
    for (std::size_t at = 0; (at = html.find('<', at)) != std::string_view::npos; ++at) {
        std::string_view rest = html.substr(at + 1);
        // Five characters are needed because the one after "link" is checked too: it must be white
        // space, so that a longer tag name does not match.
        if (rest.size() < 5 || !SameLetters(rest.substr(0, 4), "link") ||
            !std::isspace(static_cast<unsigned char>(rest[4])))
            continue;
        std::size_t close = rest.find('>');
        // With no ">" in the rest of the text, no later tag can be closed either.
        if (close == std::string_view::npos) break;
        std::string rel, type, href;
        for (auto& [name, value] : TagAttributes(rest.substr(5, close - 5))) {
            if (name == "rel") rel = value;
            else if (name == "type") type = value;
            else if (name == "href") href = value;
        }
        if (!HasWord(rel, "alternate") || !IsFeedType(type) || href.empty()) continue;
        // Attribute values may carry &amp; for "&".
        for (std::size_t amp = href.find("&amp;"); amp != std::string::npos; amp = href.find("&amp;", amp + 1))
            href.replace(amp, 5, "&");
        return ResolveUrl(page_url, href);
    }
    return {};
}

}  // namespace kestrane::service
