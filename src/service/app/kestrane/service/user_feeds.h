// The reader's own feeds, kept in the user's configuration (UserConfigFile) and
// changed from the command line:
//
//   ticker-service feeds list                 the feeds in use, "TOPIC URL" a line
//   ticker-service feeds add TOPIC URL        a feed, or a site whose page names one
//   ticker-service feeds remove TOPIC URL
//   ticker-service feeds import FILE [TOPIC]  an OPML list (TOPIC: for feeds of none)
//   ticker-service feeds export               the feeds in use as OPML
//   ticker-service feeds test URL             fetch it now: its title and story count, or why not
//   ticker-service feeds reset                the default's feeds again, the other lines kept
//
// The first change writes the user's configuration from the one in use (the
// default's settings, every path absolute); later changes edit its feed lines and
// leave every other line, comments included, as the user wrote it. A running local
// service reads the file again when it changes (see ConfigWatcher).
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kestrane/service/service_config.h"
#include "kestrane/service/sources/opml.h"

namespace kestrane::service {

// The news sources of a configuration, in order.
std::vector<TopicFeed> ConfiguredFeeds(const ServiceConfig& config);

// Why a feed cannot be added (an unknown topic, a URL that is none or would break
// its line), or empty.
std::string FeedProblem(const TopicFeed& feed);

// The configuration text with the feed's line added after its last feed line (or
// at its end); the text unchanged when it has the feed already.
std::string WithFeedAdded(std::string_view text, const TopicFeed& feed, const std::filesystem::path& base_dir);

// The text without the feed's lines; nullopt when it has none.
std::optional<std::string> WithFeedRemoved(std::string_view text, const TopicFeed& feed,
                                           const std::filesystem::path& base_dir);

// Runs "feeds ..." (args: what follows "feeds"); in_use: the configuration file the
// service reads when the user has none of their own. The exit status: 0 done,
// 1 a file or feed problem, 2 usage.
int RunFeedsCommand(const std::vector<std::string>& args, const std::filesystem::path& in_use, std::ostream& out,
                    std::ostream& err);

}  // namespace kestrane::service
