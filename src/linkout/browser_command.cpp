// The default browser's command from the hive or the freedesktop settings.
#include "kestrane/linkout/browser_command.h"

#include <algorithm>

#include "kestrane/platform/hive.h"

namespace kestrane::linkout {
namespace {

// Finds the command that starts the default browser and turns it into an argument vector for one
// URL. BrowserCommand goes from the hive to the desktop entry to "xdg-open", and tries out each of
// the first two by building arguments for "about:blank" before it settles on one. BrowserArguments
// picks the parser by the command's syntax: PlainWords for hive text and "xdg-open", ExpandExec
// for a desktop entry.
bool OnlyBlanks(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// The hive's default value as text: REG_SZ only, ending at its first zero byte.
std::optional<std::string> HiveCommand(platform::Hive& hive) {
    std::optional<platform::HiveValue> value = hive.QueryValue(HttpCommandKey, "");
    if (!value || value->type != platform::ValueType::Sz) return std::nullopt;
    std::string text(value->data.begin(), value->data.end());
    // Without a zero byte find gives npos, and min then keeps the full size.
    text.resize(std::min(text.size(), text.find('\0')));
    // The length is measured before the cut, so a long command is refused even if its cut form
    // would fit.
    if (text.size() > MaxBrowserCommandLength) return std::nullopt;
    std::string cut = CutAtStartPageSwitch(text);
    if (OnlyBlanks(cut)) return std::nullopt;
    return cut;
}

// Quotes are dropped and a backslash is an ordinary character, so Windows paths keep theirs. The
// started flag keeps an empty quoted word: a "" b gives three words, then the URL.
std::optional<std::vector<std::string>> PlainWords(std::string_view text, std::string_view url) {
    std::vector<std::string> words;
    std::string word;
    bool started = false;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (started) words.push_back(std::move(word));
            word.clear();
            started = false;
        } else {
            word += c;
            started = true;
        }
    }
    if (quoted) return std::nullopt;
    if (started) words.push_back(std::move(word));
    if (words.empty() || words.front().empty()) return std::nullopt;
    words.emplace_back(url);
    return words;
}

}  // namespace

std::string CutAtStartPageSwitch(std::string_view command) {
    // "-nohome" is searched through the whole text first, so "x -h y -nohome" becomes "x -h y ".
    // With neither switch, at is npos and substr keeps everything.
    size_t at = command.find("-nohome");
    if (at == std::string_view::npos) at = command.find("-h");
    return std::string(command.substr(0, at));
}

BrowserCommandLine BrowserCommand(platform::Hive* hive, const Environment& environment) {
    // A command that cannot be parsed counts as none, so the next source is tried.
    if (hive != nullptr) {
        if (std::optional<std::string> text = HiveCommand(*hive)) {
            BrowserCommandLine command{std::move(*text), CommandSyntax::Plain, {}};
            if (BrowserArguments(command, "about:blank")) return command;
        }
    }
    if (std::optional<DesktopEntry> entry = DefaultWebBrowserEntry(environment)) {
        BrowserCommandLine command{CutAtStartPageSwitch(entry->exec), CommandSyntax::DesktopExec, entry->fields};
        if (entry->exec.size() <= MaxBrowserCommandLength && BrowserArguments(command, "about:blank"))
            return command;
    }
    return BrowserCommandLine{"xdg-open", CommandSyntax::Plain, {}};
}

std::optional<std::vector<std::string>> BrowserArguments(const BrowserCommandLine& command, std::string_view url) {
    if (command.syntax == CommandSyntax::DesktopExec) return ExpandExec(command.text, command.fields, url);
    return PlainWords(command.text, url);
}

}  // namespace kestrane::linkout
