// `ticker-feed fetch`: no window, so no links are measured; the text is printed as bytes.
#include "feed_fetch_command.h"

#include "kestrane/feed/feed_settings.h"
#include "kestrane/feed/feed_text.h"
#include "kestrane/platform/local_service.h"
#include "kestrane/platform/program_directory.h"
#include "kestrane/settings/settings_context.h"

namespace kestrane::tools {

// Builds the feed text once from the user's settings and writes it to out, with messages going to
// err. The settings must open before the HTTP session and the request are set up, and each failure
// ends the run there. The exit status is 0 for a parsed feed, 1 when settings, HTTP or the network
// fail, 2 for wrong usage and 3 for any other outcome.
int RunFetchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!args.empty()) {
        err << "usage: ticker-feed fetch\n";
        return 2;
    }
    const settings::SettingsContext settings = settings::OpenDefaultSettings();
    if (!settings.hiveOpened) {
        err << "ticker-feed fetch: cannot open the settings hive " << platform::DefaultHivePath() << "\n";
        return 1;
    }
    const platform::ProgramFiles files = platform::CurrentProgramFiles();
    std::unique_ptr<platform::HttpSession> http = platform::OpenHttpSession(platform::WithLocalService({}, files));
    // Has to come before the context is built, which dereferences the session.
    if (!http) {
        err << "ticker-feed fetch: the HTTP library cannot be initialised\n";
        return 1;
    }
    files.MakeCacheDirectory();  // an answer that cannot be kept is printed all the same
    const feed::FeedRequestSettings request = feed::ReadFeedRequestSettings(settings.store);
    const feed::FeedContext context{.http = *http,
                                    .store = settings.store,
                                    .files = files,
                                    .showContacting = {}};  // nobody to show a notice to
    // A fresh state for each run: nothing carries over from an earlier fetch in memory.
    feed::FeedState state;
    feed::FeedBuffer text;
    display::LinkTable links;
    const feed::FeedOutcome outcome = feed::BuildFeedText(context, state, request, text, links);
    if (outcome == feed::FeedOutcome::NotReachable) {
        err << "ticker-feed fetch: cannot reach "
            << feed::ContentRequestUrl(settings.store, request, context.builtInDataUrl) << "\n";
        return 1;
    }
    // Written by length, so a zero byte in the text would not cut it short.
    out.write(text.Text().data(), std::streamsize(text.Size()));
    out << '\n';
    // With status 3 the text has still been printed, so a script must check the status and not
    // just for output.
    return outcome == feed::FeedOutcome::Parsed ? 0 : 3;
}

}  // namespace kestrane::tools
