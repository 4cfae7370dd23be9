// `ticker-feed parse`: x values are measured in the fonts of a 20-pixel strip with
// "Bold Font" on (the first-run fonts, as `render` draws them).
#include "feed_parse_command.h"

#include <QGuiApplication>
#include <memory>

#include "kestrane/display/ticker_fonts.h"
#include "kestrane/feed/cache_file.h"
#include "kestrane/feed/feed_answer_parser.h"
#include "kestrane/feed/feed_text.h"

namespace kestrane::tools {
namespace {

constexpr const char* Usage = "usage: ticker-feed parse [--my-orvia] ANSWER";
constexpr int StripHeight = 20;

// The fonts need a Qt application; off an X display it runs on the offscreen platform.
std::unique_ptr<QGuiApplication> GuiApplicationForFonts() {
    if (QGuiApplication::instance()) return nullptr;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ticker-feed";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

void WriteParsedAnswer(std::string_view answer, bool myOrvia, const display::TextMetrics& metrics,
                       std::ostream& out) {
    feed::FeedBuffer text;
    display::LinkTable links;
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
    std::unique_ptr<QGuiApplication> app = GuiApplicationForFonts();
    const auto fonts = display::CreateTickerFonts(StripHeight, true);
    WriteParsedAnswer(*answer, myOrvia, *fonts->metrics, out);
    return 0;
}

}  // namespace kestrane::tools
