// The freedesktop side of finding the web browser: which desktop entry handles "http"
// URLs (the mimeapps lists), what its Exec line is, and how that line becomes an
// argument vector with the URL in place of its field code.
//
// It reads files only; it runs nothing. Files are read up to MaxDesktopFileBytes, so a
// huge or endless file (a FIFO, /dev/zero) costs a bounded amount.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/linkout/environment.h"

namespace kestrane::linkout {

inline constexpr size_t MaxDesktopFileBytes = 256 * 1024;

// What the Exec field codes other than the URL's stand for.
struct ExecFields {
    std::string name;  // %c
    std::string icon;  // %i gives "--icon" and this, when it is not empty
    std::string file;  // %k: the desktop file itself
};

struct DesktopEntry {
    std::string exec;  // string escapes (\s, \n, \t, \r, \\) already resolved
    ExecFields fields;
};

// The value of `key` in `[group]` of a desktop-file-style text; the first match wins.
std::optional<std::string> DesktopFileValue(std::string_view text, std::string_view group, std::string_view key);

// Resolves a desktop file value's string escapes.
std::string UnescapeDesktopValue(std::string_view raw);

// An application entry with an Exec line; nullopt for a file that cannot be read, is
// Hidden, or is not an application.
std::optional<DesktopEntry> ReadDesktopEntry(const std::filesystem::path& file);

// The words of an Exec line with `target` (one URL or path) as the %u/%U/%f/%F argument,
// or appended as the last argument when the line has none of those codes. Deprecated
// codes vanish; an unknown code, an unclosed quote, a field code in the program word or
// a line without a program word makes the line unusable (nullopt). Field codes are
// expanded outside quotes only.
std::optional<std::vector<std::string>> ExpandExec(std::string_view exec, const ExecFields& fields,
                                                   std::string_view target);

// The desktop entry of the default handler of "x-scheme-handler/http": the first
// installed entry named in the first mimeapps list that names one, the lists taken in
// the freedesktop order (config home, config dirs, data home, data dirs; in each the
// current desktop's list before the common one).
std::optional<DesktopEntry> DefaultWebBrowserEntry(const Environment& environment);

}  // namespace kestrane::linkout
