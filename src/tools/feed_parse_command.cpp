// `ticker-feed parse`: x values are measured in the fonts of a 20-pixel strip with
// "Bold Font" on (the first-run fonts, as `render` draws them).
#include "feed_parse_command.h"

#include <memory>

#include "kestrane/display/ticker_fonts.h"
#include "kestrane/feed/cache_file.h"
#include "kestrane/feed/feed_answer_parser.h"
#include "kestrane/feed/feed_text.h"
#include "tool_gui_application.h"

namespace kestrane::tools {
namespace {

// Turns a saved answer file into ticker text and a list of links, with no request to the service.
// RunParseCommand checks the arguments, reads the file and prepares the fonts; WriteParsedAnswer
// then parses into a buffer while a recorder fills the link table. Exit codes are 0 for printed, 1
// for an unreadable file and 2 for wrong usage.
constexpr const char* Usage = "usage: ticker-feed parse [--my-orvia] ANSWER";
constexpr int StripHeight = 20;

}  // namespace

void WriteParsedAnswer(std::string_view answer, bool myOrvia, const display::TextMetrics& metrics,
                       std::ostream& out) {
    feed::FeedBuffer text;
    display::LinkTable links;
    // The recorder is given the metrics, so the printed x values depend on the fonts the caller
    // chose.
    display::LinkRecorder recorder(&metrics, links);
    feed::ParseFeedAnswer(answer, text, recorder, {myOrvia, false});
    text.Append('|');
    out.write(text.Text().data(), std::streamsize(text.Size()));
    out << '\n';
    for (const display::LinkEntry& link : links.Entries())
        out << (link.topicStart ? 1 : 0) << '\t' << link.x << '\t' << link.url << '\n';
}

int RunParseCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    bool myOrvia = false;
    std::vector<std::string> files;
    for (const std::string& a : args) {
        // The option may stand before or after the file name. A file whose name begins with "--"
        // has to be given as "./--name", while a single dash counts as a file.
        if (a == "--my-orvia") {
            myOrvia = true;
        } else if (a.starts_with("--")) {
            err << "ticker-feed parse: unknown option " << a << "\n" << Usage << "\n";
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 1) {
        err << Usage << "\n";
        return 2;
    }
    const std::optional<std::string> answer = feed::ReadCacheFile(files[0], feed::MaxAnswerBytes);
    if (!answer) {
        err << "ticker-feed parse: cannot read " << files[0] << "\n";
        return 1;
    }
    // Qt needs its application object before fonts are made, and app must stay alive until the
    // measuring is done, though nothing below names it.
    std::unique_ptr<QGuiApplication> app = ToolGuiApplication();
    const auto fonts = display::CreateTickerFonts(StripHeight, true);
    WriteParsedAnswer(*answer, myOrvia, *fonts->metrics, out);
    return 0;
}

}  // namespace kestrane::tools
