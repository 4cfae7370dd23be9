// The HTML pages behind the ticker's other links: the personal page, the search
// over the cached headlines, the sign-up, quote lookup and partner pages. Plain
// HTML; every text that comes from a request or a feed is escaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kestrane/service/answers/content_query.h"
#include "kestrane/service/model/content.h"

namespace kestrane::service {

// user: the user logged in from the browser's address, if any.
std::string PersonalPage(const std::optional<std::string>& user, const std::optional<ContentSelection>& selection,
                         const ContentSnapshot& snapshot);
// Stories whose title holds every word of terms, letter case ignored; at most 100.
std::string SearchPage(std::string_view terms, const ContentSnapshot& snapshot);
std::string SignUpPage();
std::string QuoteLookupPage(const ContentSnapshot& snapshot);
std::string PartnerPage();
std::string IndexPage();

}  // namespace kestrane::service
