// Text put inside an HTML or XML element or a quoted attribute: the five
// characters that could end or start markup there are written as references.
#pragma once

#include <string>
#include <string_view>

namespace kestrane::base {

inline std::string MarkupEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace kestrane::base
