// OpenLink: the URL of a click handed to DDE or to the browser command.
#include "kestrane/linkout/open_link.h"

#include <optional>
#include <vector>

#include "kestrane/linkout/browser_command.h"

namespace kestrane::linkout {

LinkOut::LinkOut(platform::Hive* hive, Environment environment, std::string programDirectory, DdeTransport& dde,
                 ProcessStarter& processes, Endpoints endpoints)
    : hive_(hive),
      environment_(std::move(environment)),
      programDirectory_(std::move(programDirectory)),
      dde_(dde),
      processes_(processes),
      endpoints_(std::move(endpoints)) {}

void LinkOut::OpenLink(int32_t x, int32_t y, const OpenLinkView& view) {
    if (std::optional<std::string> url = ChooseUrl(x, y, view, endpoints_, programDirectory_)) OpenUrl(*url);
}

void LinkOut::OpenUrl(const std::string& url) {
    if (url.empty() || url.front() == '-') return;
    // The command is read before DDE is tried, and afresh at every call, so a change
    // of default browser takes effect at the next click.
    const BrowserCommandLine command = BrowserCommand(hive_, environment_);
    if (OpenUrlByDde(dde_, url)) return;
    if (std::optional<std::vector<std::string>> arguments = BrowserArguments(command, url))
        processes_.Start(*arguments);
}

}  // namespace kestrane::linkout
