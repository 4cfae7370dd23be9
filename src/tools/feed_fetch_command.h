// `ticker-feed fetch`: one feed step against the configured service, as the ticker's
// first cycle makes it (logging in while "My Orvia!" is on), and the text it gives.
// Like the ticker, it refreshes "News.Dat" and "Sponsor.Dat" beside the program.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrane::tools {

// Exit codes: 0 text parsed, 1 the service could not be reached (or no hive),
// 2 usage, 3 the service's answer was a notice (bad login, no data).
int RunFetchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kestrane::tools
