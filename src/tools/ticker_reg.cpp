// ticker-reg: reads and edits the settings hive from the command line, as a registry
// editor does: list keys, query, add and delete values, export keys as text.
//
// It opens keys without creating them, except `add`, which creates its key. Messages
// go to stderr; the exit code says what went wrong (see ExitCode).
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/base/ascii.h"
#include "kestrane/platform/hive.h"
#include "kestrane/platform/program_info.h"
#include "kestrane/settings/settings_store.h"

namespace {

using kestrane::platform::Hive;
using kestrane::platform::HiveValue;
using kestrane::platform::NamedValue;
using kestrane::base::EqualsNoCase;
using kestrane::platform::ValueType;

// Carries one command from the arguments to the hive and prints the result. main reads the options
// and settles the hive path, Run checks the command and its argument count before it opens the
// hive, and one function per command does the work and returns an ExitCode. Query and Export turn
// stored bytes into text through the same small helpers, while Add parses its text into a value.
// That parsing ends before the write, so bad data leaves the stored value as it was.
enum ExitCode : int {
    Ok = 0,
    Usage = 1,        // unknown command, wrong number of arguments
    BadData = 2,      // a bad type, a number that is not one, bad hex digits
    NotFound = 3,     // a missing key or value
    HiveUnusable = 4, // the hive cannot be opened
    WriteFailed = 5,
};

// The exit codes and the number limits given here must stay in step with ExitCode and ParseDword.
// The raw string lets the backslashes of the key path stand as they are.
constexpr std::string_view UsageText = R"(usage: ticker-reg [--hive FILE] COMMAND [ARGUMENTS]

Reads and edits the settings hive (default: $TICKER_REGISTRY, else
$XDG_CONFIG_HOME/kestrane/registry.sqlite).

options:
  --hive FILE                 the hive file to read and edit
  --help                      show this text and exit
  --version                   show the version and exit

commands:
  list                        every key path
  query KEY [VALUE]           one value, or every value of KEY: name, type, data
  add KEY VALUE TYPE DATA     set a value, creating KEY; TYPE is one of
                                dword   a number, decimal (-2147483648 to 4294967295)
                                        or hexadecimal with 0x (up to 0xffffffff)
                                sz      text, stored with a terminating zero
                                binary  hex digits, two per byte ("" for none)
  delete KEY VALUE            remove a value
  export [KEY]                KEY and its subkeys (default: every key) as text

KEY "Ticker" stands for HKEY_LOCAL_MACHINE\SOFTWARE\Kestrane\Ticker.
Key paths and value names are compared without regard to case.

exit codes: 0 done, 1 usage, 2 bad type or data, 3 key or value not found,
            4 hive cannot be opened, 5 write failed
)";

// Hands the code back, so that a caller can report and return in one statement.
int Fail(int code, std::string_view message) {
    std::cerr << "ticker-reg: " << message << "\n";
    return code;
}

// Only the whole argument is replaced, in any case: "ticker" becomes the full path, but
// "Ticker\Sub" is passed on unchanged.
std::string KeyPathOf(std::string_view argument) {
    return EqualsNoCase(argument, "Ticker") ? std::string(kestrane::settings::TickerKeyPath)
                                            : std::string(argument);
}

// The separator goes between bytes, not at either end: the bytes 0a ff with "," give "0a,ff", and
// no bytes give an empty string.
std::string Hex(std::span<const uint8_t> bytes, std::string_view separator) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += separator;
        out += Digits[bytes[i] >> 4];
        out += Digits[bytes[i] & 0xF];
    }
    return out;
}

// Quotes and backslashes escaped, control and non-ASCII bytes as \xNN, so that any
// stored text prints as one safe line.
std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            // A tab becomes \x09, so the tabs that QueryLine puts between its columns cannot be
            // mistaken for part of a name or text.
            out += "\\x" + Hex(std::span(&byte, 1), "");
        } else {
            out += c;
        }
    }
    return out;
}

// Stops at the first zero byte, so anything stored after it is not shown. Without a zero, find
// gives npos and substr keeps the whole text.
std::string TextOf(const std::vector<uint8_t>& data) {
    std::string text(data.begin(), data.end());
    return text.substr(0, text.find('\0'));
}

// The bytes are stored lowest first: 01 02 00 00 gives 0x0201, or 513. A Dword whose data is not 4
// bytes long gives nullopt, and the callers then print its raw bytes as hex. Each byte is widened
// before its shift, because a plain int could overflow at 24 bits.
std::optional<uint32_t> AsDword(const HiveValue& value) {
    if (value.type != ValueType::Dword || value.data.size() != 4) return std::nullopt;
    return uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 | uint32_t(value.data[2]) << 16 |
           uint32_t(value.data[3]) << 24;
}

std::string TypeName(ValueType type) {
    switch (type) {
        case ValueType::Sz: return "REG_SZ";
        case ValueType::Dword: return "REG_DWORD";
        case ValueType::Binary: return "REG_BINARY";
    }
    // Reached for a stored type number that the switch does not name; the number itself is shown,
    // so 7 prints as REG_TYPE_7.
    return "REG_TYPE_" + std::to_string(uint32_t(type));
}

// A number is shown both ways: 255 gives "0x000000ff (255)". The longest form takes 23 characters
// and its terminating zero, which the buffer holds.
std::string QueryLine(const NamedValue& named) {
    const HiveValue& value = named.value;
    std::string data;
    if (std::optional<uint32_t> number = AsDword(value)) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "0x%08x (%u)", *number, *number);
        data = buffer;
    } else if (value.type == ValueType::Sz) {
        data = Escaped(TextOf(value.data));
    } else {
        data = Hex(value.data, ",");
    }
    return Escaped(named.name) + "\t" + TypeName(value.type) + "\t" + data;
}

// A name n with the number 255 gives "n"=dword:000000ff. Types without a form of their own, and a
// Dword of the wrong length, reach the last line, which keeps the type number beside the bytes so
// that neither is lost.
std::string ExportLine(const NamedValue& named) {
    const HiveValue& value = named.value;
    std::string line = "\"" + Escaped(named.name) + "\"=";
    if (std::optional<uint32_t> number = AsDword(value)) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%08x", *number);
        return line + "dword:" + buffer;
    }
    if (value.type == ValueType::Sz) return line + "\"" + Escaped(TextOf(value.data)) + "\"";
    if (value.type == ValueType::Binary) return line + "hex:" + Hex(value.data, ",");
    return line + "hex(" + std::to_string(uint32_t(value.type)) + "):" + Hex(value.data, ",");
}

// Succeeds only when the digits fill the text and the value fits Number. "12x" fails because
// parsing stops at the "x"; empty text fails too.
template <typename Number>
bool ParseWhole(std::string_view text, Number& out, int base) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return error == std::errc() && end == text.data() + text.size();
}

// Decimal -2147483648..4294967295 (negative numbers as their 32-bit two's complement),
// or 0x followed by 1 to 8 hex digits.
std::optional<uint32_t> ParseDword(std::string_view text) {
    // A bare "0x" is too short for this branch and fails in the decimal one, where parsing stops
    // at the "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint64_t value = 0;
        // Ten characters are the prefix and 8 digits, so the value always fits 32 bits and the
        // cast below loses nothing.
        if (text.size() > 10 || !ParseWhole(text.substr(2), value, 16)) return std::nullopt;
        return uint32_t(value);
    }
    // 64 bits hold both the negative and the unsigned range, so the limits can be tested before
    // the cast. -1 passes and becomes 4294967295, while 4294967296 is refused.
    int64_t value = 0;
    if (text.empty() || text[0] == '+' || !ParseWhole(text, value, 10)) return std::nullopt;
    if (value < INT32_MIN || value > int64_t(UINT32_MAX)) return std::nullopt;
    return uint32_t(value);
}

// Empty text gives an empty vector, not nullopt, so a binary value may have no bytes. The even
// length makes every pair complete: "0aff" gives 0a and ff, while "1g" fails because its second
// character is no hex digit.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        std::string_view pair = text.substr(i, 2);
        if (pair[0] == '+' || pair[0] == '-' || !ParseWhole(pair, byte, 16)) return std::nullopt;
        bytes.push_back(byte);
    }
    return bytes;
}

int List(Hive& hive) {
    for (const std::string& path : hive.ListKeys()) std::cout << path << "\n";
    return Ok;
}

int Query(Hive& hive, const std::string& key, std::optional<std::string_view> valueName) {
    // Tells a missing key, which gives NotFound, from a key without values, which prints nothing
    // and returns Ok.
    if (!hive.KeyExists(key)) return Fail(NotFound, "no such key: " + key);
    if (!valueName) {
        for (const NamedValue& named : hive.ListValues(key)) std::cout << QueryLine(named) << "\n";
        return Ok;
    }
    // Listed rather than queried, to show the name as it is stored.
    for (const NamedValue& named : hive.ListValues(key)) {
        if (!EqualsNoCase(named.name, *valueName)) continue;
        std::cout << QueryLine(named) << "\n";
        return Ok;
    }
    return Fail(NotFound, "no such value: \"" + std::string(*valueName) + "\" in " + key);
}

int Add(Hive& hive, const std::string& key, std::string_view valueName, std::string_view type,
        std::string_view data) {
    HiveValue value;
    // Type names are matched exactly, so "DWORD" is refused as unknown, unlike key and value
    // names.
    if (type == "dword") {
        std::optional<uint32_t> number = ParseDword(data);
        if (!number) return Fail(BadData, "not a 32-bit number: \"" + std::string(data) + "\"");
        value = HiveValue::Dword(*number);
    } else if (type == "sz") {
        // The length counts the terminating zero: "abc" is given as 4.
        value = HiveValue::Sz(data, data.size() + 1);
    } else if (type == "binary") {
        std::optional<std::vector<uint8_t>> bytes = ParseHex(data);
        if (!bytes) return Fail(BadData, "not an even number of hex digits: \"" + std::string(data) + "\"");
        value = HiveValue::Binary(std::move(*bytes));
    } else {
        return Fail(BadData, "unknown type \"" + std::string(type) + "\" (dword, sz or binary)");
    }
    // There is no KeyExists test here, unlike in Query and Delete, because a missing key is to be
    // created.
    if (!hive.SetValue(key, valueName, value)) return Fail(WriteFailed, "could not write to " + key);
    return Ok;
}

int Delete(Hive& hive, const std::string& key, std::string_view valueName) {
    // Both lookups come before the deletion, so a missing key or value returns NotFound and
    // WriteFailed is left for a deletion that itself fails.
    if (!hive.KeyExists(key)) return Fail(NotFound, "no such key: " + key);
    if (!hive.QueryValue(key, valueName))
        return Fail(NotFound, "no such value: \"" + std::string(valueName) + "\" in " + key);
    if (!hive.DeleteValue(key, valueName)) return Fail(WriteFailed, "could not delete from " + key);
    return Ok;
}

// After the shared start, the path must end or go on with a backslash. The key "A\Tick" therefore
// takes in "A\Tick\Sub" but not "A\Ticker".
bool IsSameOrBelow(std::string_view path, std::string_view key) {
    if (path.size() < key.size() || !EqualsNoCase(path.substr(0, key.size()), key)) return false;
    return path.size() == key.size() || path[key.size()] == '\\';
}

int Export(Hive& hive, std::optional<std::string> key) {
    if (key && !hive.KeyExists(*key)) return Fail(NotFound, "no such key: " + *key);
    // The text is gathered here and reaches stdout in one piece, after the last key has been read.
    std::ostringstream out;
    for (const std::string& path : hive.ListKeys()) {
        if (key && !IsSameOrBelow(path, *key)) continue;
        out << "[" << path << "]\n";
        for (const NamedValue& named : hive.ListValues(path)) out << ExportLine(named) << "\n";
        out << "\n";
    }
    std::cout << out.str();
    return Ok;
}

int Run(std::span<const std::string_view> args, const std::filesystem::path& hiveFile) {
    if (args.empty()) return Fail(Usage, "no command; see ticker-reg --help");
    std::string_view command = args[0];
    std::span<const std::string_view> rest = args.subspan(1);
    auto wrongCount = [&] { return Fail(Usage, "wrong arguments for " + std::string(command) + "; see --help"); };
    bool known = command == "list" || command == "query" || command == "add" || command == "delete" ||
                 command == "export";
    // Unknown names must be turned away here, because the dispatch at the end treats whatever is
    // left as "export".
    if (!known) return Fail(Usage, "unknown command \"" + std::string(command) + "\"; see --help");

    // Check the arguments first, so that a mistyped command never creates a hive file.
    if ((command == "list" && !rest.empty()) || (command == "query" && (rest.empty() || rest.size() > 2)) ||
        (command == "add" && rest.size() != 4) || (command == "delete" && rest.size() != 2) ||
        (command == "export" && rest.size() > 1))
        return wrongCount();

    std::unique_ptr<Hive> hive = kestrane::platform::OpenHive(hiveFile);
    if (!hive) return Fail(HiveUnusable, "cannot open the hive " + hiveFile.string());

    if (command == "list") return List(*hive);
    if (command == "query")
        return Query(*hive, KeyPathOf(rest[0]), rest.size() == 2 ? std::optional(rest[1]) : std::nullopt);
    if (command == "add") return Add(*hive, KeyPathOf(rest[0]), rest[1], rest[2], rest[3]);
    if (command == "delete") return Delete(*hive, KeyPathOf(rest[0]), rest[1]);
    return Export(*hive, rest.empty() ? std::nullopt : std::optional(KeyPathOf(rest[0])));
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = kestrane::platform::AnswerInformationRequest(argc, argv, "ticker-reg", UsageText))
        return *answered;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    std::filesystem::path hiveFile;
    size_t first = 0;
    // Options count only before the command. The loop ends at the first argument without a dash,
    // so the -5 in "add KEY VALUE dword -5" reaches ParseDword as data.
    for (; first < args.size() && args[first].starts_with("-"); ++first) {
        if (args[first] == "--help" || args[first] == "-h") {
            std::cout << UsageText;
            return Ok;
        }
        if (args[first] != "--hive")
            return Fail(Usage, "unknown option \"" + std::string(args[first]) + "\"; see --help");
        // An empty name is refused, because an empty hiveFile means below that no file was given.
        if (first + 1 >= args.size() || args[first + 1].empty()) return Fail(Usage, "--hive needs a file");
        // Steps over the file name as well; when the option is repeated, the last file wins.
        hiveFile = args[++first];
    }
    if (hiveFile.empty()) hiveFile = kestrane::platform::DefaultHivePath();
    // With nothing after the options the span is empty, and Run reports the missing command.
    return Run(std::span(args).subspan(first), hiveFile);
}
