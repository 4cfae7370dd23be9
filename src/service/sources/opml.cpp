// OPML over expat.
#include "kestrane/service/sources/opml.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "kestrane/base/ascii.h"
#include "kestrane/base/markup.h"

namespace kestrane::service {
namespace {

// Converts between OPML text and a flat list of feeds filed under topic codes. Reading runs expat
// over the whole text, and its start and end callbacks share one state object holding a stack of
// topics, so nested outlines inherit from the enclosing one. Writing groups the feeds by topic
// under the display names from this table, which reading maps back to codes.
constexpr std::pair<std::string_view, std::string_view> Topics[] = {
    {"rt", "Top Stories"}, {"rw", "World News"}, {"rb", "Business"},     {"rp", "Politics"},
    {"rc", "Technology"},  {"rs", "Sports"},     {"re", "Entertainment"},
};

// Feeds kept from one import at most: a list, not a crawl.
constexpr std::size_t MostFeeds = 1000;

struct OpmlState {
    std::string defaultTopic;
    // One entry per open outline, feeds included, so each closing tag pops what its opening tag
    // pushed.
    std::vector<std::string> topics;  // the topic each open outline gives, or inherits
    std::vector<TopicFeed> feeds;
    bool isOpml = false;
    int depth = 0;
};

std::string_view Attribute(const XML_Char** attributes, std::string_view wanted) {
    // Expat passes names and values alternately, ended by a null name, hence the step of two.
    for (int i = 0; attributes[i]; i += 2)
        if (base::EqualsNoCase(attributes[i], wanted)) return attributes[i + 1];
    return {};
}

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<OpmlState*>(data);
    // Only the root element, at depth 1, decides whether the document counts as OPML.
    if (++state.depth == 1) state.isOpml = std::string_view(name) == "opml";
    if (std::string_view(name) != "outline") return;
    std::string topic = state.topics.empty() ? std::string() : state.topics.back();
    std::string_view url = Attribute(attributes, "xmlUrl");
    // An outline without a URL is a folder; if neither its text nor its title names a topic, it
    // keeps the inherited one.
    if (url.empty()) {
        std::string named = TopicOf(Attribute(attributes, "text"));
        if (named.empty()) named = TopicOf(Attribute(attributes, "title"));
        if (!named.empty()) topic = named;
    } else {
        std::string category = TopicOf(Attribute(attributes, "category"));
        // The enclosing folder wins over the feed's own category: category "Sports" inside a
        // "Business" folder gives "rb". The default comes last.
        std::string chosen = !topic.empty() ? topic : !category.empty() ? category : state.defaultTopic;
        TopicFeed feed{chosen, std::string(url)};
        bool known = std::find(state.feeds.begin(), state.feeds.end(), feed) != state.feeds.end();
        // Feeds with no topic, repeats of the same topic and URL, and those past the limit are
        // dropped without failing the import.
        if (!chosen.empty() && !known && state.feeds.size() < MostFeeds) state.feeds.push_back(std::move(feed));
    }
    state.topics.push_back(topic);
}

void OnEnd(void* data, const XML_Char* name) {
    auto& state = *static_cast<OpmlState*>(data);
    --state.depth;
    if (std::string_view(name) == "outline" && !state.topics.empty()) state.topics.pop_back();
}

}  // namespace

std::string_view TopicName(std::string_view topic) {
    for (const auto& [code, name] : Topics)
        if (code == topic) return name;
    return {};
}

// Accepts either form in any letter case, so "RB" and "business" both give "rb"; unknown text
// gives an empty string.
std::string TopicOf(std::string_view name_or_code) {
    for (const auto& [code, name] : Topics)
        if (base::EqualsNoCase(code, name_or_code) || base::EqualsNoCase(name, name_or_code)) return std::string(code);
    return {};
}

std::string WriteOpml(const std::vector<TopicFeed>& feeds) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n"
                      "  <head><title>News ticker feeds</title></head>\n  <body>\n";
    // Table order sets the output order, and feeds whose topic is not in the table are not
    // written.
    for (const auto& topic : Topics) {
        const std::string_view code = topic.first, name = topic.second;
        bool any = std::any_of(feeds.begin(), feeds.end(), [&](const TopicFeed& feed) { return feed.topic == code; });
        if (!any) continue;
        out += "    <outline text=\"" + base::MarkupEscape(name) + "\" title=\"" + base::MarkupEscape(name) + "\">\n";
        for (const TopicFeed& feed : feeds) {
            if (feed.topic != code) continue;
            out += "      <outline type=\"rss\" text=\"" + base::MarkupEscape(feed.url) + "\" xmlUrl=\"" + base::MarkupEscape(feed.url) + "\"/>\n";
        }
        out += "    </outline>\n";
    }
    out += "  </body>\n</opml>\n";
    return out;
}

std::optional<std::vector<TopicFeed>> ReadOpml(std::string_view text, std::string_view default_topic) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    // XML_Parse takes its length as an int, so longer text is refused before the cast.
    if (!parser || text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    OpmlState state;
    state.defaultTopic = TopicOf(default_topic);
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // XML_TRUE marks this as the final input, so a truncated document is an error and feeds
    // gathered so far are discarded. Valid OPML without feeds yields an empty list instead.
    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_ERROR ||
        !state.isOpml)
        return std::nullopt;
    return std::move(state.feeds);
}

}  // namespace kestrane::service
