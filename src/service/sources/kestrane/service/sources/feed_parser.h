// Reads the stories of a news feed: RSS 0.9x/2.0, RSS 1.0 (RDF) and Atom with expat,
// JSON Feed 1.0/1.1 with nlohmann::json. It returns the feed's title, its items'
// titles, links, ids and dates, and how long the feed says it stays current (an RSS
// <ttl>). Items without a title or a link are left out. Titles lose their HTML
// markup; links are made absolute against the feed's URL and any xml:base. A
// document that is no feed (not well-formed, or an HTML page) yields nothing.
//
// DiscoverFeedUrl finds the feed an HTML page names in its <link rel="alternate">.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/service/model/content.h"

namespace kestrane::service {

inline constexpr std::size_t MaxStoriesPerFeed = 100;

struct NewsFeed {
    std::string title;
    std::vector<Story> stories;
    std::optional<std::chrono::minutes> ttl;
};

// url: where the bytes came from, against which relative links resolve.
std::optional<NewsFeed> ParseNewsFeed(std::string_view bytes, std::string_view url = {});

// The absolute URL of the first RSS, Atom or JSON feed an HTML page links to as an
// alternate, or empty.
std::string DiscoverFeedUrl(std::string_view html, std::string_view page_url);

// A reference made absolute against a base URL; the reference as it is when the
// base has no scheme.
std::string ResolveUrl(std::string_view base, std::string_view reference);

// Markup of the common HTML elements removed from a title, white space collapsed.
std::string TitleText(std::string_view title);

// An RFC 822 (RSS) or RFC 3339 (Atom, JSON Feed) date as seconds since 1970 UTC.
std::optional<long long> FeedDate(std::string_view text);

}  // namespace kestrane::service
