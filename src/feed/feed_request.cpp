// Building the login and content requests from the settings.
#include "kestrane/feed/feed_request.h"

#include <algorithm>

#include "kestrane/build_settings.h"

namespace kestrane::feed {

// The second line break closes the header block, so a further header would have to go before it.
std::string_view ContentHeaders(bool serviceBranding) {
    return serviceBranding ? "User-Agent: OVT Ticker V1.0 B5.1\r\n\r\n" : "User-Agent: KTR Ticker V1.0 B5.1\r\n\r\n";
}

std::string_view AnnouncingContentHeaders(bool serviceBranding) {
    return serviceBranding ? "User-Agent: OVT Ticker V1.0 B5.1\r\nAccept-Charset: utf-8\r\n\r\n"
                           : "User-Agent: KTR Ticker V1.0 B5.1\r\nAccept-Charset: utf-8\r\n\r\n";
}

// Ends in "login=" because LoginUrl appends the encoded user id directly to its base.
std::string BuiltInLoginUrl() { return std::string(build::LoginHost) + "/bin/ktrlogin?login="; }

std::string BuiltInDataUrl() { return std::string(build::DataHost) + "/ktr/update"; }

std::string EncodeLoginValue(std::string_view value) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size() * 3);
    for (const char c : value) {
        // Unsigned, so that b >> 4 stays within 0 to 15 for bytes above 0x7F and indexes Hex
        // correctly. For example, "a b&" becomes "a+b%26".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
            encoded += c;
        } else if (b == ' ' || b == '+') {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += Hex[b >> 4];
            encoded += Hex[b & 0x0F];
        }
    }
    return encoded;
}

std::string LoginUrl(std::string_view loginBase, std::string_view userId, std::string_view password) {
    return std::string(loginBase) + EncodeLoginValue(userId) + "&passwd=" + EncodeLoginValue(password);
}

std::string ContentUrl(std::string_view dataBase, const FeedRequestSettings& s, std::string_view airports) {
    std::string url(dataBase);
    // In this mode the base address is the whole request; no setting is added to it.
    if (s.useMyOrvia) return url;
    url += '?';
    if (s.stockQuotes) {
        url += "stocks=";
        url += s.stockSymbols;
        // Turns "AAA+BBB" into "AAA,BBB". It runs before the airports are appended, so a plus sign
        // in those stays.
        std::replace(url.begin(), url.end(), '+', ',');
        url += '&';
    }
    if (s.weather) {
        url += "weather=";
        url += s.temperatureSystem == 1 ? "f," : "c,";
        url += airports;
        url += '&';
    }
    // The story count is sent even with no topic chosen. Topics follow in fixed order, each but
    // the last with its own comma: five stories with US and sports headlines give "news=5,rt,rs,".
    url += "news=" + std::to_string(s.storiesPerTopic) + ",";
    if (s.usHeadlines) url += "rt,";
    if (s.worldHeadlines) url += "rw,";
    if (s.businessHeadlines) url += "rb,";
    if (s.politicsHeadlines) url += "rp,";
    if (s.technologyHeadlines) url += "rc,";
    if (s.sportsHeadlines) url += "rs,";
    if (s.entertainmentHeadlines) url += "re";
    return url;
}

}  // namespace kestrane::feed
