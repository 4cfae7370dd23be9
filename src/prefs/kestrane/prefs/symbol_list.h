// The stock symbol string: entries joined by single "+" characters, in the order they
// were added, e.g. "^DJI+IBM+MSFT". Entries compare exactly, letter case included.
// Plain functions over the string; the Stocks page owns when they are applied.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::prefs {

inline constexpr size_t TypedSymbolLength = 9;
// What the store keeps of the string (its 200-byte field less the terminating zero):
// Add refuses an entry that would make the string longer, so it always reads back whole.
inline constexpr size_t StoredSymbolsLength = 199;

// The non-empty pieces between "+" characters.
std::vector<std::string> SplitSymbols(std::string_view symbols);

// Where symbol starts as a whole entry (not inside a longer one), or nullopt.
std::optional<size_t> FindEntry(std::string_view symbols, std::string_view symbol);

// The string with symbol appended, "+" first unless the string is empty.
std::string AppendEntry(std::string_view symbols, std::string_view symbol);

// The string without the whole entry symbol and the "+" after it (before it, when it
// is the last entry); nullopt when symbol is not an entry.
std::optional<std::string> RemoveEntry(std::string_view symbols, std::string_view symbol);

}  // namespace kestrane::prefs
