// OpenLink: every way out of the ticker into the web. A click or an action code
// becomes one URL (link_target.h), which goes to a browser that answers DDE, or else
// to the default browser's command, started with the URL as one argument of its own.
//
// The URL never passes through a shell, so no character of a headline's URL (";",
// "$(...)", quotes, spaces) can run a command. A URL that begins with "-" is not
// opened: the browser would read it as an option of its own. Runs on the UI thread;
// it waits only for the browser process to be started, never for it to end.
//
// When no browser starts, one line on the report stream names the browser command
// looked for and how to set one, and the caller is told, so the strip can say so.
#pragma once

#include <cstdint>
#include <iostream>
#include <string>

#include "kestrane/linkout/browser_command.h"
#include "kestrane/linkout/dde_browser.h"
#include "kestrane/linkout/environment.h"
#include "kestrane/linkout/link_target.h"
#include "kestrane/linkout/process_starter.h"

namespace kestrane::platform {
class Hive;
}

namespace kestrane::linkout {

// What became of a click: no URL there, handed to a browser, or no browser started.
enum class LinkOutcome { NothingToOpen, Opened, NoBrowser };

class LinkOut {
public:
    // hive may be null (no hive could be opened).
    LinkOut(platform::Hive* hive, Environment environment, platform::ProgramFiles files, DdeTransport& dde,
            ProcessStarter& processes, Endpoints endpoints = Endpoints::FromBuild(), std::ostream& report = std::cerr);

    // (x, y) is a point of the TickerWindow's client area, or a pair of action codes.
    // The caller repaints the window afterwards (the pressed sponsor button).
    LinkOutcome OpenLink(int32_t x, int32_t y, const OpenLinkView& view);

private:
    // Hands one URL or file path to the browser: DDE first, then the browser command.
    LinkOutcome OpenUrl(const std::string& url);
    void ReportNoBrowser(const BrowserCommandLine& command, const std::string& url);

    platform::Hive* hive_;
    Environment environment_;
    platform::ProgramFiles files_;
    DdeTransport& dde_;
    ProcessStarter& processes_;
    Endpoints endpoints_;
    std::ostream& report_;
};

}  // namespace kestrane::linkout
