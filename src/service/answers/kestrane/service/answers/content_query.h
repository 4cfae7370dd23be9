// The query of a content request, read into a ContentSelection and written from one.
//
// The ticker sends "stocks=IBM,MSFT&weather=f,JFK,SFO,LAX&news=10,rt,rb,rc,":
// symbols joined by ",", the temperature unit ("f" or "c") before the airport
// codes, and the number of stories before the topics. Items may be separated by
// "," or spaces; empty items (a trailing ",") are ignored. Unknown keys are
// ignored, so that a newer ticker can send more; anything malformed in the known
// keys is an error with a message for the 400 answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kestrane/service/model/content_selection.h"

namespace kestrane::service {

inline constexpr std::size_t MaxQueryLength = 2000;

struct QueryError {
    std::string message;
};

using QueryParameters = std::vector<std::pair<std::string, std::string>>;

// Splits "a=1&b=2" into decoded pairs: "+" is a space, "%XX" a byte.
QueryParameters ParseQueryString(std::string_view query);

std::variant<ContentSelection, QueryError> ParseContentSelection(const QueryParameters& parameters);

// The query text of a selection, in the ticker's form; ParseContentSelection of its
// ParseQueryString gives the selection back.
std::string FormatContentSelection(const ContentSelection& selection);

// What the ticker asks for on its first run.
ContentSelection FirstRunSelection();

// Whether an Accept-Charset header value names "utf-8" (in any letter case) with a
// weight above 0: the ticker that can read UTF-8 answers sends "utf-8".
bool AcceptsUtf8(std::string_view acceptCharset);

}  // namespace kestrane::service
