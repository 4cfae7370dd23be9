// RSS and Atom item extraction over expat's streaming parser.
#include "kestrane/service/sources/feed_parser.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace kestrane::service {
namespace {

// The element name without its namespace prefix or (with namespace processing
// off) its "prefix:" part.
std::string_view LocalName(const XML_Char* name) {
    std::string_view full(name);
    std::size_t colon = full.rfind(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

struct FeedState {
    std::vector<Story> stories;
    int itemDepth = 0;    // depth of the open <item>/<entry>, 0 when none
    int depth = 0;
    bool inTitle = false;
    bool inLink = false;  // RSS <link> text
    bool inGuid = false;  // RSS <guid isPermaLink="true"> text, used when <link> is missing
    Story current;
    std::string guid;
    std::string text;
};

bool IsItem(std::string_view name) { return name == "item" || name == "entry"; }

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<FeedState*>(data);
    ++state.depth;
    std::string_view local = LocalName(name);
    if (state.itemDepth == 0) {
        if (IsItem(local)) {
            state.itemDepth = state.depth;
            state.current = {};
            state.guid.clear();
        }
        return;
    }
    if (state.depth != state.itemDepth + 1) return;
    state.text.clear();
    if (local == "title") {
        state.inTitle = true;
    } else if (local == "link") {
        std::string_view href, rel;
        for (int i = 0; attributes[i]; i += 2) {
            std::string_view key(attributes[i]);
            if (key == "href") href = attributes[i + 1];
            if (key == "rel") rel = attributes[i + 1];
        }
        if (!href.empty()) {
            // Atom: the alternate link (rel absent means alternate) is the story's page.
            if ((rel.empty() || rel == "alternate") && state.current.link.empty())
                state.current.link = std::string(href);
        } else {
            state.inLink = true;
        }
    } else if (local == "guid") {
        state.inGuid = true;
        for (int i = 0; attributes[i]; i += 2) {
            if (std::string_view(attributes[i]) == "isPermaLink" &&
                std::string_view(attributes[i + 1]) == "false")
                state.inGuid = false;
        }
    }
}

void OnEnd(void* data, const XML_Char* name) {
    auto& state = *static_cast<FeedState*>(data);
    std::string_view local = LocalName(name);
    if (state.itemDepth != 0 && state.depth == state.itemDepth + 1) {
        if (state.inTitle) state.current.title = state.text;
        if (state.inLink && state.current.link.empty()) state.current.link = state.text;
        if (state.inGuid) state.guid = state.text;
        state.inTitle = state.inLink = state.inGuid = false;
    } else if (state.itemDepth != 0 && state.depth == state.itemDepth && IsItem(local)) {
        if (state.current.link.empty()) state.current.link = state.guid;
        auto trim = [](std::string& s) {
            std::size_t first = s.find_first_not_of(" \t\r\n");
            std::size_t last = s.find_last_not_of(" \t\r\n");
            s = first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
        };
        trim(state.current.title);
        trim(state.current.link);
        if (!state.current.title.empty() && !state.current.link.empty() &&
            state.stories.size() < MaxStoriesPerFeed)
            state.stories.push_back(std::move(state.current));
        state.itemDepth = 0;
    }
    --state.depth;
}

void OnText(void* data, const XML_Char* text, int length) {
    auto& state = *static_cast<FeedState*>(data);
    constexpr std::size_t LongestField = 4096;  // titles and links longer than this are cut
    if ((state.inTitle || state.inLink || state.inGuid) && state.text.size() < LongestField)
        state.text.append(text, std::min<std::size_t>(length, LongestField - state.text.size()));
}

}  // namespace

std::optional<std::vector<Story>> ParseNewsFeed(std::string_view xml) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) return std::nullopt;
    FeedState state;
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    // Expat loads no external entities unless asked; ours are never needed.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    if (xml.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) ==
        XML_STATUS_ERROR)
        return std::nullopt;
    return std::move(state.stories);
}

}  // namespace kestrane::service
