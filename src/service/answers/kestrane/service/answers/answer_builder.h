// BuildAnswer: the content answer for a selection, from one snapshot of the sources.
//
// Layout, so that the ticker's parser yields a readable text: one "qt" section with
// a symbol and a quote ("95.50 +0.25", the sign of the change first in the text
// being what colours it; "n/a" while it is being fetched, "not found" for a symbol
// nobody knows, " (stale)" after a value kept from before) per symbol, an index
// under a name that shows ("^DJI" as "DOW"); one "wt" section per airport, caption
// "JFK:" and the report ("not available" for an airport without a station or
// report); one section per topic with its caption ("US News:") and
// at most the requested number of stories, each followed by its link. Every section
// opens with a code marker (or a code reset where the ticker's code table has no
// entry for the topic's colour), which the ticker uses while the personal page
// chooses the content.
//
// Bounds: item texts at most MaxItemText bytes; a story whose link is not http(s)
// or longer than MaxLinkLength is left out; quotes, weather and stories stop once
// the ticker text would pass MaxTickerTextBytes or the answer would carry MaxLinks
// links (the topics then share what is left, story by story; every topic keeps its
// caption), so the ticker's 20000-byte text and 400-entry link table keep room for
// a sponsor section.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "kestrane/service/answers/content_query.h"
#include "kestrane/service/model/content.h"

namespace kestrane::service {

inline constexpr std::size_t MaxItemText = 160;
inline constexpr std::size_t MaxLinkLength = 399;
inline constexpr std::size_t MaxTickerTextBytes = 14000;
inline constexpr std::size_t MaxLinks = 300;

// The caption of a topic ("rt" -> "US News:").
std::string_view TopicCaption(std::string_view topic);

// The configured files' report for an airport code: that of its station (see
// StationForAirport), else one filed under the code as written.
const WeatherReport* FindWeather(const ContentSnapshot& snapshot, std::string_view airport);

// Fills the snapshot's headlinesByTopic from its storiesByTopic, which answers
// then copy: whoever fills or changes the stories calls it before answers are built.
void PrepareHeadlines(ContentSnapshot& snapshot);

std::string BuildAnswer(const ContentSelection& selection, const ContentSnapshot& snapshot);

// The same answer, handed to done once the on-demand items it needs are there or
// their wait has passed. done runs at once on this thread when nothing is to be
// waited for, else later on another, so that no server thread waits for upstreams.
// asker: the client's address (ItemResolver::ResolveLater).
void BuildAnswerLater(const ContentSelection& selection, std::string_view asker,
                      std::shared_ptr<const ContentSnapshot> snapshot, std::function<void(std::string)> done);

// The answer to a personal-page request from a client that has not logged in: the
// ticker logs in again when an answer holds "Please restart", and shows this text
// when that does not help.
std::string BuildLoginNeededAnswer(std::string_view personal_page_url);

// Whether a link may be served: http or https, and short enough for the ticker.
bool IsServableLink(std::string_view url);

}  // namespace kestrane::service
