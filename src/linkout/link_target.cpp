// Choosing the URL of a click or an action code.
#include "kestrane/linkout/link_target.h"

#include "kestrane/base/percent.h"
#include "kestrane/build_settings.h"
#include "kestrane/display/text_encoding.h"
#include "kestrane/settings/ini_file.h"

namespace kestrane::linkout {
namespace {

// Later choices override earlier ones: the sponsor's own URL while a sponsor shows, the personal
// page when that is missing or empty, and a search whenever the search box is shown with words in
// it.
std::string SponsorZoneUrl(const OpenLinkView& view, const Endpoints& endpoints, const platform::ProgramFiles& files) {
    std::string url;
    if (view.showingSponsor)
        url = settings::ReadIniText(files.Path(platform::ProgramFile::SponsorIni), "Sponsor", "URL", "", MaxSponsorUrl);
    if (url.empty()) url = endpoints.personalPageUrl;
    std::string_view words = view.searchText;
    // Cut by characters, not bytes, so a multi-byte UTF-8 character at the limit is not split
    // before SearchUrl encodes it.
    words = words.substr(0, display::CharacterPrefixBytes(words, display::TextEncoding::Utf8, MaxSearchText));
    if (view.searchBoxShown && !words.empty()) url = SearchUrl(endpoints.searchHost, words);
    return url;
}

// Both coordinates must carry the same code; every other pair, such as (-1, -1) or (-2, 5), falls
// through to the quote lookup.
std::string ActionCodeUrl(int32_t x, int32_t y, const Endpoints& endpoints, const platform::ProgramFiles& files) {
    if (x == HelpCode && y == HelpCode) return files.Path(platform::ProgramFile::HelpPage).string();
    if (x == PartnerSiteCode && y == PartnerSiteCode) return endpoints.partnerSiteUrl;
    if (x == SignUpCode && y == SignUpCode) return endpoints.signUpUrl;
    return endpoints.quoteLookupUrl;
}

// The text position under window column x: position p is drawn at column
// origin + p - ScrollOffset, so the click is taken back the same way. The text repeats
// from CycleWidth on, so a point on a repetition stands for the same point of the cycle.
int64_t TextPosition(int32_t x, const OpenLinkView& view) {
    // With origin 11, scroll offset 500 and cycle width 400, column 50 gives 50 - 11 + 500 = 539,
    // which wraps to 139. A point left of the text can stay negative, which LinkAt refuses.
    int64_t position = int64_t(x) - view.textOrigin + view.scrollOffset;
    if (view.cycleWidth > 0 && position >= view.cycleWidth) position %= view.cycleWidth;
    return position;
}

}  // namespace

Endpoints Endpoints::FromBuild() {
    // Filled by position, and every field is a string, so the order must follow the struct's
    // declaration: a swapped pair would still compile.
    return Endpoints{std::string(build::PersonalPageUrl), std::string(build::SearchHost),
                     std::string(build::PartnerSiteUrl), std::string(build::SignUpUrl),
                     std::string(build::QuoteLookupUrl)};
}

namespace {

using base::AppendPercentEscape;

}  // namespace

std::string PercentEncodeIri(std::string_view iri) {
    std::string uri;
    uri.reserve(iri.size());
    for (char c : iri) {
        const auto byte = static_cast<unsigned char>(c);
        // Only bytes beyond ASCII change. An existing "%20" keeps its "%", so a link that is
        // already encoded is not encoded twice.
        if (byte >= 0x80) {
            AppendPercentEscape(uri, byte);
        } else {
            uri += c;
        }
    }
    return uri;
}

std::string SearchUrl(std::string_view searchHost, std::string_view words) {
    std::string url(searchHost);
    url += "/bin/search?p=";
    for (char c : words) {
        // Compared as unsigned, since a signed char would put bytes from 0x80 up below 0x20 and
        // end the search at the first accented letter.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) break;
        if (byte >= 0x80) {
            AppendPercentEscape(url, byte);
            continue;
        }
        switch (c) {
            case ' ': url += '+'; break;
            case '&': url += "%26"; break;
            case '#': url += "%23"; break;
            case '%': url += "%25"; break;
            case '+': url += "%2B"; break;
            case '=': url += "%3D"; break;
            default: url += c;
        }
    }
    url += "&a=i";
    return url;
}

std::optional<std::string> LinkAt(const display::LinkTable& links, int64_t textPosition) {
    if (textPosition < 0) return std::nullopt;
    for (const display::LinkEntry& entry : links.Entries()) {
        // The edge is exclusive: with edges 120 and 260, position 119 is the first entry and 120
        // the second. Taking the first match relies on entries in ascending order of x.
        if (int64_t(entry.x) > textPosition) {
            if (entry.url.empty()) return std::nullopt;
            return PercentEncodeIri(entry.url);
        }
    }
    return std::nullopt;
}

std::optional<std::string> ChooseUrl(int32_t x, int32_t y, const OpenLinkView& view, const Endpoints& endpoints,
                                     const platform::ProgramFiles& files) {
    // Action codes come from menus and pages, so they mean the same in a window of any width.
    std::optional<std::string> url;
    // Tested before the sponsor zone: in a window of width 0 the zone starts at -65, and code -2
    // would otherwise count as a click on the button.
    if (x < 0) {
        url = ActionCodeUrl(x, y, endpoints, files);
    } else if (int64_t(x) >= int64_t(view.clientWidth) - SponsorZoneWidth) {
        url = SponsorZoneUrl(view, endpoints, files);
    } else if (view.links != nullptr) {
        url = LinkAt(*view.links, TextPosition(x, view));
    }
    // An endpoint set to an empty string ends here as nothing to open.
    if (url && (url->empty() || url->size() > MaxOpenedUrlLength)) return std::nullopt;
    return url;
}

}  // namespace kestrane::linkout
