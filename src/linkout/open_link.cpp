// OpenLink: the URL of a click handed to DDE or to the browser command.
#include "kestrane/linkout/open_link.h"

#include <optional>
#include <vector>

#include "kestrane/linkout/browser_command.h"

namespace kestrane::linkout {

LinkOut::LinkOut(platform::Hive* hive, Environment environment, platform::ProgramFiles files, DdeTransport& dde,
                 ProcessStarter& processes, Endpoints endpoints, std::ostream& report)
    : hive_(hive),
      environment_(std::move(environment)),
      files_(std::move(files)),
      dde_(dde),
      processes_(processes),
      endpoints_(std::move(endpoints)),
      report_(report) {}

LinkOutcome LinkOut::OpenLink(int32_t x, int32_t y, const OpenLinkView& view) {
    const std::optional<std::string> url = ChooseUrl(x, y, view, endpoints_, files_);
    return url ? OpenUrl(*url) : LinkOutcome::NothingToOpen;
}

LinkOutcome LinkOut::OpenUrl(const std::string& url) {
    if (url.empty() || url.front() == '-') return LinkOutcome::NothingToOpen;
    // The command is read before DDE is tried, and afresh at every call, so a change
    // of default browser takes effect at the next click.
    const BrowserCommandLine command = BrowserCommand(hive_, environment_);
    if (OpenUrlByDde(dde_, url)) return LinkOutcome::Opened;
    const std::optional<std::vector<std::string>> arguments = BrowserArguments(command, url);
    if (arguments && processes_.Start(*arguments)) return LinkOutcome::Opened;
    ReportNoBrowser(command, url);
    return LinkOutcome::NoBrowser;
}

void LinkOut::ReportNoBrowser(const BrowserCommandLine& command, const std::string& url) {
    report_ << "ticker: no web browser could be started for " << url << " (looked for \"" << command.text
            << "\"); choose one with \"xdg-settings set default-web-browser NAME.desktop\", or install "
               "xdg-utils for xdg-open" << std::endl;
}

}  // namespace kestrane::linkout
