// The "+"-joined stock symbol string; see symbol_list.h.
#include "kestrane/prefs/symbol_list.h"

namespace kestrane::prefs {

// Keeps a list of stock symbols in one "+"-joined string, which is split into rows, searched for a
// whole entry, and rebuilt with one entry added or taken out. The edits return new strings and
// leave the caller's text as it was. AppendEntry does not look for duplicates, so StocksPage::Add
// asks FindEntry first.
std::vector<std::string> SplitSymbols(std::string_view symbols) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= symbols.size()) {
        size_t end = symbols.find('+', start);
        if (end == std::string_view::npos) end = symbols.size();
        if (end > start) pieces.emplace_back(symbols.substr(start, end - start));
        // After the last piece this is size() + 1, which ends the loop; "A++B" gives just "A" and
        // "B".
        start = end + 1;
    }
    return pieces;
}

std::optional<size_t> FindEntry(std::string_view symbols, std::string_view symbol) {
    if (symbol.empty()) return std::nullopt;
    // A hit inside a longer entry is passed over: in "AA+A", "A" is rejected at 0 and 1 and
    // accepted at 3.
    for (size_t at = symbols.find(symbol); at != std::string_view::npos; at = symbols.find(symbol, at + 1)) {
        size_t end = at + symbol.size();
        bool startsEntry = at == 0 || symbols[at - 1] == '+';
        bool endsEntry = end == symbols.size() || symbols[end] == '+';
        if (startsEntry && endsEntry) return at;
    }
    return std::nullopt;
}

std::string AppendEntry(std::string_view symbols, std::string_view symbol) {
    std::string joined(symbols);
    if (!joined.empty()) joined += '+';
    joined += symbol;
    return joined;
}

std::optional<std::string> RemoveEntry(std::string_view symbols, std::string_view symbol) {
    std::optional<size_t> at = FindEntry(symbols, symbol);
    if (!at) return std::nullopt;
    std::string rest(symbols);
    size_t end = *at + symbol.size();
    if (end < rest.size()) {
        rest.erase(*at, symbol.size() + 1);  // with the "+" after it
    } else if (*at > 0) {
        rest.erase(*at - 1, symbol.size() + 1);  // the last entry, with the "+" before it
    } else {
        rest.clear();  // the only entry
    }
    return rest;
}

}  // namespace kestrane::prefs
