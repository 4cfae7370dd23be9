// `ticker-feed parse [--my-orvia] ANSWER`: the ticker text and links that an answer
// file gives, exactly as the feed step makes them without a sponsor section.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/display/text_metrics.h"

namespace kestrane::tools {

// The parsed text with its closing "|", a newline, then one line per link:
// topic start, x and URL, separated by tabs.
void WriteParsedAnswer(std::string_view answer, bool myOrvia, const display::TextMetrics& metrics,
                       std::ostream& out);

// args: the arguments after "parse". Returns the exit code.
int RunParseCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kestrane::tools
