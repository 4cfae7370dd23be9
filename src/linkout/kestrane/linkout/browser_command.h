// BrowserCommand: the command line that starts the default web browser, cut before
// its start-page switch, and the argument vector that opens one URL with it.
//
// Sources, first found wins, read afresh at every call: the hive's command for "http"
// URLs; the freedesktop default browser (mimeapps lists and its desktop entry); and
// "xdg-open" as the last resort, so there is always a command. A command is never run
// through a shell: its words become the argument vector and the URL is one argument
// of its own, whatever characters it holds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/linkout/desktop_entry.h"
#include "kestrane/linkout/environment.h"

namespace kestrane::platform {
class Hive;
}

namespace kestrane::linkout {

inline constexpr std::string_view HttpCommandKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\http\\shell\\open\\command";

// The command field's room: a longer command is not used (a cut command could start
// something else), and the next source is tried.
inline constexpr size_t MaxBrowserCommandLength = 259;

enum class CommandSyntax {
    Plain,        // words split at blanks, double quotes group; the URL is appended
    DesktopExec,  // a desktop entry's Exec line with its quoting and field codes
};

struct BrowserCommandLine {
    std::string text;  // cut before the start-page switch
    CommandSyntax syntax = CommandSyntax::Plain;
    ExecFields fields;  // for DesktopExec
};

// Ends the text at the first "-nohome", or else at the first "-h"; case-sensitive,
// anywhere in the text (even inside a path).
std::string CutAtStartPageSwitch(std::string_view command);

// hive may be null (no hive could be opened): the freedesktop sources are used.
BrowserCommandLine BrowserCommand(platform::Hive* hive, const Environment& environment);

// The argument vector that opens `url`; nullopt when the command has no program word
// or cannot be parsed.
std::optional<std::vector<std::string>> BrowserArguments(const BrowserCommandLine& command, std::string_view url);

}  // namespace kestrane::linkout
