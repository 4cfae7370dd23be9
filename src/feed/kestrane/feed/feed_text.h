// BuildFeedText: the feed step of an update cycle. It writes one complete ticker text:
// the sponsor section, then the content, from the cache files or from the service
// (logging in first while the personal page is in use), parsed with its links.
//
// It blocks on the network, so it runs on the UpdateThread only. It reads the store
// for "Login Server", "Data Server" and "Airports" at every request, and the other
// settings from the snapshot the caller took.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "kestrane/display/link_table.h"
#include "kestrane/display/text_metrics.h"
#include "kestrane/feed/feed_buffer.h"
#include "kestrane/feed/feed_request.h"
#include "kestrane/feed/feed_state.h"
#include "kestrane/platform/http.h"
#include "kestrane/platform/program_directory.h"
#include "kestrane/settings/settings_store.h"

namespace kestrane::feed {

// Every answer, list and cached file is read up to this size; the rest is dropped.
inline constexpr size_t MaxAnswerBytes = 100000;

struct FeedContext {
    platform::HttpSession& http;
    // Used when "Login Server" or "Data Server" is empty (and always for a second login).
    std::string builtInLoginUrl = BuiltInLoginUrl();
    std::string builtInDataUrl = BuiltInDataUrl();
    const settings::SettingsStore& store;
    platform::ProgramFiles files;  // the cache files and "sponsor.ini"
    const display::TextMetrics* metrics = nullptr;  // null: no window, so no links are recorded
    std::function<void()> showContacting;           // puts up the "Contacting" notice; may be empty
};

enum class FeedOutcome {
    Parsed,        // the content was parsed, after the sponsor section if any
    BadLogin,      // the output is the bad-login notice
    NoData,        // the output is the no-data notice
    NotReachable,  // the content request could not be opened: the output is the sponsor section or nothing
};

// The content request's URL: "Data Server" (or builtInDataUrl when it is empty) and
// the query, with the stored "Airports".
std::string ContentRequestUrl(const settings::SettingsStore& store, const FeedRequestSettings& settings,
                              std::string_view builtInDataUrl);

// Writes into out (emptied first) and fills links, a copy of the table shown now:
// it is emptied when a new text begins, and a notice leaves it as it was.
// After a parsed answer the text ends with "|".
FeedOutcome BuildFeedText(const FeedContext& context, FeedState& state, const FeedRequestSettings& settings,
                          FeedBuffer& out, display::LinkTable& links);

}  // namespace kestrane::feed
