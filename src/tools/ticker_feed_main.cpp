// ticker-feed: the admin's tool for the content side of the ticker. Each sub-command
// is one row of the table below.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "feed_fetch_command.h"
#include "feed_parse_command.h"
#include "feed_query_command.h"
#include "feed_render_command.h"
#include "kestrane/platform/program_info.h"

namespace {

// Picks a sub-command by looking up the first argument in one table and calls the function stored
// in its row. The usage text is built from the same table, so a new row is enough to make a
// command both callable and listed. main answers information requests first, then passes on the
// arguments after the command name and returns the function's exit code.
struct Command {
    std::string_view name;
    std::string_view summary;
    int (*run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

constexpr Command Commands[] = {
    {"parse", "[--my-orvia] ANSWER", kestrane::tools::RunParseCommand},
    {"query", "", kestrane::tools::RunQueryCommand},
    {"fetch", "", kestrane::tools::RunFetchCommand},
    {"render", "TEXT OUT.png [--width W] [--height H] [--offset N] [--my-orvia]", kestrane::tools::RunRenderCommand},
};

std::string UsageText() {
    std::string text = "usage: ticker-feed COMMAND ARGS...\n";
    for (const Command& c : Commands) text += "  ticker-feed " + std::string(c.name) + " " + std::string(c.summary) + "\n";
    return text + "  --help     show this text and exit\n  --version  show the version and exit\n";
}

// Goes to the error stream and returns 2, for a missing and an unknown command alike.
int Usage(std::ostream& err) {
    err << UsageText();
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = kestrane::platform::AnswerInformationRequest(argc, argv, "ticker-feed", UsageText()))
        return *answered;
    // Must come before args is built: with no command, argv + 2 would lie past argv + argc.
    if (argc < 2) return Usage(std::cerr);
    const std::string_view name = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : Commands) {
        if (c.name == name) return c.run(args, std::cout, std::cerr);
    }
    std::cerr << "ticker-feed: unknown command \"" << name << "\"\n";
    return Usage(std::cerr);
}
