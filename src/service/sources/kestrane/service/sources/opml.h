// The reader's feeds as OPML, the outline format feed readers import and export:
// one outline a topic (its text the topic's name), and in it an outline of type
// "rss" for each of the topic's feeds.
//
// ReadOpml takes any reader's list: a feed's topic is the outline it sits in (by
// the topic's name or code) or its category attribute, else the default topic;
// feeds of no topic are left out when there is none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::service {

struct TopicFeed {
    std::string topic;  // "rt", "rw", ...
    std::string url;

    bool operator==(const TopicFeed&) const = default;
};

// "Top Stories" for "rt", ...; empty for what is no topic.
std::string_view TopicName(std::string_view topic);

// "rt" for "Top Stories" (or "rt", in any case), ...; empty for no topic.
std::string TopicOf(std::string_view name_or_code);

std::string WriteOpml(const std::vector<TopicFeed>& feeds);

// nullopt when the text is not OPML.
std::optional<std::vector<TopicFeed>> ReadOpml(std::string_view text, std::string_view default_topic = {});

}  // namespace kestrane::service
