// Which URL a click or an action code stands for: the sponsor button's zone (the
// sponsor's or the service's page, or a search), the headline under a point of the
// text (a walk over the LinkTable), or one of the fixed pages of the action codes.
// Plain values in, a URL out; nothing is opened here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kestrane/display/link_table.h"
#include "kestrane/platform/program_directory.h"

namespace kestrane::linkout {

// The endpoints that links lead to; FromBuild() gives the build's settings.
struct Endpoints {
    std::string personalPageUrl;
    std::string searchHost;  // scheme and host, no trailing "/"
    std::string partnerSiteUrl;
    std::string signUpUrl;
    std::string quoteLookupUrl;

    static Endpoints FromBuild();
};

// What the TickerWindow knows at the moment of the click.
struct OpenLinkView {
    int32_t clientWidth = 0;   // W, the right edge of the client area
    int32_t textOrigin = 11;   // where text position 0 - ScrollOffset is drawn: 11, or 0 under a saver
    int32_t scrollOffset = 0;
    int32_t cycleWidth = 0;    // of the snapshot on screen; the text repeats from here on
    bool showingSponsor = false;
    bool searchBoxShown = false;
    std::string searchText;    // the search box's words in UTF-8
    const display::LinkTable* links = nullptr;  // the snapshot on screen; null: no text yet
};

// Action codes of the callers.
inline constexpr int32_t HelpCode = -2;
inline constexpr int32_t PartnerSiteCode = -3;
inline constexpr int32_t SignUpCode = -4;
inline constexpr int32_t QuoteLookupCode = -1;

// The sponsor button's zone: x >= Z, Z = W - 65. The column Z itself belongs to the
// button, whose release rectangle begins there; no text is drawn that far right.
inline constexpr int32_t SponsorZoneWidth = 65;
// Bounds of what is read: the search box (characters) and the sponsor's "URL".
inline constexpr size_t MaxSearchText = 255;
inline constexpr size_t MaxSponsorUrl = 99;
// URLs are not cut to a fixed field: a cut URL opens a wrong page. Each source has its
// own bound (a LinkTable URL 399 characters, the sponsor's 99, the search words 255
// before encoding); a URL longer than this, which only a very deep program
// data directory could give, opens nothing.
inline constexpr size_t MaxOpenedUrlLength = 4096;

// "/bin/search?p=" URL of the UTF-8 search words: cut at the first control byte,
// spaces as "+", and "&", "#", "%", "+", "=" and every byte from 0x80 up
// percent-encoded, so they stay words and a word in any script arrives whole.
std::string SearchUrl(std::string_view searchHost, std::string_view words);

// A URL that may hold characters beyond ASCII (an IRI, as a UTF-8 headline link
// can) in the form a browser is handed: each such byte percent-encoded.
std::string PercentEncodeIri(std::string_view iri);

// The URL of the first entry whose right edge is greater than textPosition (edges as
// unsigned numbers), IRI percent-encoded; nullopt before the text's start, past the
// last entry, or on an entry without a URL.
std::optional<std::string> LinkAt(const display::LinkTable& links, int64_t textPosition);

// The URL or file path for OpenLink(x, y); nullopt when nothing belongs to the point.
// Negative x are action codes whatever the window's width.
// files tells where "sponsor.ini" and "ktrhelp.html" are.
std::optional<std::string> ChooseUrl(int32_t x, int32_t y, const OpenLinkView& view, const Endpoints& endpoints,
                                     const platform::ProgramFiles& files);

}  // namespace kestrane::linkout
