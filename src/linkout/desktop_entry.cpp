// Desktop entries, mimeapps lists and Exec lines, read by the freedesktop rules.
#include "kestrane/linkout/desktop_entry.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include "kestrane/base/file_read.h"
#include "kestrane/base/trim.h"

namespace kestrane::linkout {
namespace {

// Finds the desktop entry of the default web browser and turns an entry's Exec line into an
// argument list. The search walks the mimeapps lists in order of precedence, takes the http
// handler ids from each and returns the first one with a usable installed entry. DesktopFileValue
// parses both kinds of file. String escapes in Exec are undone when the entry is read, and
// ExpandExec then applies the quoting rules to the result, so the two steps must keep that order.
// Nothing is kept between calls: each lookup reads the environment and the files again.
constexpr std::string_view HttpHandlerKey = "x-scheme-handler/http";

// Blanks before a key or value; a CRLF line's "\r" after it too.
std::string_view TrimBlanks(std::string_view text) { return base::TrimEnd(base::TrimStart(text), " \t\r"); }

std::optional<std::string> ReadBoundedFile(const std::filesystem::path& file) {
    std::error_code error;
    // The error_code form reports a missing or unreadable path as false instead of throwing, so
    // callers just move on to the next candidate.
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return base::ReadFileStart(file, MaxDesktopFileBytes);
}

// A list variable of absolute directories; relative entries are ignored, as the
// base-directory rules require.
std::vector<std::filesystem::path> DirectoryList(std::string_view value, std::string_view fallback) {
    // The fallback stands in only for an empty value: "/a::b:/c" gives /a and /c, while "b" alone
    // gives an empty list.
    if (value.empty()) value = fallback;
    std::vector<std::filesystem::path> dirs;
    while (!value.empty()) {
        size_t colon = value.find(':');
        std::string_view entry = value.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') dirs.emplace_back(entry);
        if (colon == std::string_view::npos) break;
        value.remove_prefix(colon + 1);
    }
    return dirs;
}

std::optional<std::filesystem::path> HomeDirectory(const Environment& environment, std::string_view variable,
                                                   std::string_view belowHome) {
    std::string value = environment.Get(variable);
    // A relative value counts as unset. With HOME=/home/u and no XDG_DATA_HOME, the data directory
    // is /home/u/.local/share; without an absolute HOME there is none.
    if (!value.empty() && value.front() == '/') return std::filesystem::path(value);
    std::string home = environment.Get("HOME");
    if (home.empty() || home.front() != '/') return std::nullopt;
    return std::filesystem::path(home) / belowHome;
}

std::vector<std::filesystem::path> ApplicationDirectories(const Environment& environment) {
    std::vector<std::filesystem::path> dirs;
    // The user's directory goes first because InstalledEntry stops at the first directory that has
    // the id, which lets a user's entry override the system's.
    if (auto home = HomeDirectory(environment, "XDG_DATA_HOME", ".local/share")) dirs.push_back(*home / "applications");
    for (const auto& dir : DirectoryList(environment.Get("XDG_DATA_DIRS"), "/usr/local/share/:/usr/share/"))
        dirs.push_back(dir / "applications");
    return dirs;
}

std::vector<std::filesystem::path> MimeappsLists(const Environment& environment) {
    std::vector<std::filesystem::path> bases;
    if (auto home = HomeDirectory(environment, "XDG_CONFIG_HOME", ".config")) bases.push_back(*home);
    for (const auto& dir : DirectoryList(environment.Get("XDG_CONFIG_DIRS"), "/etc/xdg")) bases.push_back(dir);
    for (const auto& dir : ApplicationDirectories(environment)) bases.push_back(dir);

    std::vector<std::string> desktops;
    std::string current = environment.Get("XDG_CURRENT_DESKTOP");
    for (std::string_view rest = current; !rest.empty();) {
        size_t colon = rest.find(':');
        std::string name(rest.substr(0, colon));
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        // The name becomes part of a file name, so one with a slash would point into another
        // directory.
        if (!name.empty() && name.find('/') == std::string::npos) desktops.push_back(name);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    std::vector<std::filesystem::path> lists;
    for (const auto& base : bases) {
        // Desktop-specific lists come before the plain one of the same base. "Foo:Bar" gives
        // foo-mimeapps.list, bar-mimeapps.list and mimeapps.list in each base, and the next base
        // follows only then.
        for (const auto& desktop : desktops) lists.push_back(base / (desktop + "-mimeapps.list"));
        lists.push_back(base / "mimeapps.list");
    }
    return lists;
}

// A desktop id names a file directly in an applications directory; anything with a
// path separator or that is not a ".desktop" name is not one.
bool IsDesktopId(std::string_view id) {
    constexpr std::string_view Suffix = ".desktop";
    // The size test comes first: it keeps the subtraction from wrapping, makes front() valid and
    // refuses a bare ".desktop".
    return id.size() > Suffix.size() && id.substr(id.size() - Suffix.size()) == Suffix &&
           id.find('/') == std::string_view::npos && id.front() != '.';
}

std::optional<DesktopEntry> InstalledEntry(std::string_view id, const Environment& environment) {
    if (!IsDesktopId(id)) return std::nullopt;
    for (const auto& dir : ApplicationDirectories(environment)) {
        std::error_code error;
        if (!std::filesystem::exists(dir / id, error)) continue;
        // The first directory that has the id decides, even when its entry is hidden.
        return ReadDesktopEntry(dir / id);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> DesktopFileValue(std::string_view text, std::string_view group, std::string_view key) {
    bool inGroup = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = TrimBlanks(text.substr(0, end));
        // A last line without a line feed uses up the rest, so the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // The size test makes the match exact: "[Desktop Entry]" has 15 characters, 13 for the
            // name and 2 for the brackets. A group that appears twice is searched in both places.
            inGroup = line.size() == group.size() + 2 && line.back() == ']' && line.substr(1, group.size()) == group;
            continue;
        }
        if (!inGroup) continue;
        size_t equals = line.find('=');
        // Keys are compared whole, so a translated "Name[de]" does not answer for "Name". The
        // split is at the first equals sign, so "Exec=app --x=y" keeps "app --x=y"; "Exec=" gives
        // an empty string, not nullopt.
        if (equals == std::string_view::npos || TrimBlanks(line.substr(0, equals)) != key) continue;
        return std::string(TrimBlanks(line.substr(equals + 1)));
    }
    return std::nullopt;
}

std::string UnescapeDesktopValue(std::string_view raw) {
    std::string value;
    for (size_t i = 0; i < raw.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            value += raw[i];
            continue;
        }
        switch (raw[++i]) {
            case 's': value += ' '; break;
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case '\\': value += '\\'; break;
            default:  // not a string escape: left for the Exec quoting rules
                value += '\\';
                value += raw[i];
        }
    }
    return value;
}

std::optional<DesktopEntry> ReadDesktopEntry(const std::filesystem::path& file) {
    std::optional<std::string> text = ReadBoundedFile(file);
    if (!text) return std::nullopt;
    constexpr std::string_view Group = "Desktop Entry";
    if (DesktopFileValue(*text, Group, "Hidden") == "true") return std::nullopt;
    // An entry without a Type is accepted as an application; one that names another type is not.
    if (DesktopFileValue(*text, Group, "Type").value_or("Application") != "Application") return std::nullopt;
    std::optional<std::string> exec = DesktopFileValue(*text, Group, "Exec");
    if (!exec || exec->empty()) return std::nullopt;
    DesktopEntry entry;
    entry.exec = UnescapeDesktopValue(*exec);
    entry.fields.name = UnescapeDesktopValue(DesktopFileValue(*text, Group, "Name").value_or(""));
    entry.fields.icon = UnescapeDesktopValue(DesktopFileValue(*text, Group, "Icon").value_or(""));
    entry.fields.file = file.string();
    return entry;
}

std::optional<std::vector<std::string>> ExpandExec(std::string_view exec, const ExecFields& fields,
                                                   std::string_view target) {
    std::vector<std::string> words;
    std::string word;
    bool wordStarted = false;  // a quote or a character was seen: keep even when empty
    bool targetPlaced = false;
    // Closes the current word, if one was started. The clear is needed because a moved-from string
    // has no specified content.
    auto endWord = [&] {
        if (wordStarted) words.push_back(std::move(word));
        word.clear();
        wordStarted = false;
    };
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            endWord();
        } else if (c == '"') {
            wordStarted = true;
            // Quotes may sit inside a word: a"b c"d becomes the single word ab cd. Percent signs
            // in quotes are taken literally, as this loop does not look at field codes.
            for (++i;; ++i) {
                if (i == exec.size()) return std::nullopt;  // the quote never closes
                if (exec[i] == '"') break;
                // Only these four characters lose their backslash; before others it stays, so
                // "\$a\b" in quotes reads as $a\b.
                if (exec[i] == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
                    ++i;
                word += exec[i];
            }
        } else if (c == '%') {
            if (++i == exec.size()) return std::nullopt;
            // The program word is the entry's own: a code there could make the URL the program.
            if (words.empty() && exec[i] != '%') return std::nullopt;
            switch (exec[i]) {
                case '%': word += '%'; wordStarted = true; break;
                case 'u': case 'U': case 'f': case 'F':
                    // The target is added without being scanned again, so blanks, quotes or
                    // percent signs in it stay within one argument.
                    word += target;
                    wordStarted = true;
                    targetPlaced = true;
                    break;
                case 'c': word += fields.name; wordStarted = true; break;
                case 'k': word += fields.file; wordStarted = true; break;
                case 'i':
                    if (!fields.icon.empty()) {
                        // The icon code makes two arguments, so what stands before it is closed
                        // first: "a%i" gives a, --icon and the icon's name. Without an icon it
                        // adds nothing.
                        endWord();
                        words.emplace_back("--icon");
                        word = fields.icon;
                        wordStarted = true;
                    }
                    break;
                // wordStarted is left alone, so "app %d x" gives app and x with no empty argument
                // between them.
                case 'd': case 'D': case 'n': case 'N': case 'v': case 'm': break;  // deprecated
                default: return std::nullopt;
            }
        } else {
            word += c;
            wordStarted = true;
        }
    }
    endWord();
    // Quotes start a word even when empty, so '"" %u' arrives here with an empty program name and
    // is refused.
    if (words.empty() || words.front().empty()) return std::nullopt;
    // An Exec line without a target code still gets the target, as its last argument: "app --new"
    // becomes app, --new and the target.
    if (!targetPlaced) words.emplace_back(target);
    return words;
}

std::optional<DesktopEntry> DefaultWebBrowserEntry(const Environment& environment) {
    for (const auto& list : MimeappsLists(environment)) {
        std::optional<std::string> text = ReadBoundedFile(list);
        if (!text) continue;
        std::optional<std::string> ids = DesktopFileValue(*text, "Default Applications", HttpHandlerKey);
        if (!ids) continue;
        for (std::string_view rest = *ids; !rest.empty();) {
            size_t semicolon = rest.find(';');
            // An id that is not installed, or whose entry is hidden or has no Exec, passes the
            // turn to the next id and then to the next list. In "a.desktop;b.desktop;" the closing
            // semicolon leaves nothing behind and ends the loop.
            if (auto entry = InstalledEntry(TrimBlanks(rest.substr(0, semicolon)), environment)) return entry;
            if (semicolon == std::string_view::npos) break;
            rest.remove_prefix(semicolon + 1);
        }
    }
    return std::nullopt;
}

}  // namespace kestrane::linkout
