// `ticker-feed query`: the content request that the stored settings make, its URL
// and its header lines, without sending it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "kestrane/settings/settings_store.h"

namespace kestrane::tools {

// The URL on the first line, then each header line.
void WriteContentQuery(const settings::SettingsStore& store, std::ostream& out);

// args: the arguments after "query" (none). Returns the exit code.
int RunQueryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kestrane::tools
