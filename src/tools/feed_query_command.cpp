// `ticker-feed query` over the user's hive ($TICKER_REGISTRY when set).
#include "feed_query_command.h"

#include "kestrane/feed/feed_settings.h"
#include "kestrane/feed/feed_text.h"
#include "kestrane/platform/http.h"
#include "kestrane/settings/settings_context.h"

namespace kestrane::tools {

// Reads the request settings from the store and prints the URL built from them, then the header
// block split into separate lines. The command entry turns away stray arguments before it touches
// the settings, and prints the request only when the hive has opened.
void WriteContentQuery(const settings::SettingsStore& store, std::ostream& out) {
    const feed::FeedRequestSettings request = feed::ReadFeedRequestSettings(store);
    out << feed::ContentRequestUrl(store, request, feed::BuiltInDataUrl()) << '\n';
    for (const std::string& line : platform::SplitHeaderLines(feed::AnnouncingContentHeaders(request.serviceBranding)))
        out << line << '\n';
}

int RunQueryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!args.empty()) {
        err << "usage: ticker-feed query\n";
        return 2;
    }
    const settings::SettingsContext context = settings::OpenDefaultSettings();
    // Tested before anything is written to out, so a failed run leaves that stream empty and
    // returns 1.
    if (!context.hiveOpened) {
        err << "ticker-feed query: cannot open the settings hive " << platform::DefaultHivePath() << "\n";
        return 1;
    }
    WriteContentQuery(context.store, out);
    return 0;
}

}  // namespace kestrane::tools
