// The requests of the feed step: the settings they are built from, their URLs and
// their header texts. Plain values in, text out; nothing here touches the network.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane::feed {

// The live settings one pass of the feed step reads, taken by the caller in one
// consistent step so that the UI thread may change its own copies meanwhile.
struct FeedRequestSettings {
    bool useMyOrvia = false;       // "My Orvia!": the personal page chooses the content
    bool serviceBranding = false;  // "My Orvia! Only"
    bool stockQuotes = false;
    bool weather = false;
    int32_t temperatureSystem = 1;  // 1 Fahrenheit, 0 Celsius
    int32_t storiesPerTopic = 10;
    bool usHeadlines = false;
    bool worldHeadlines = false;
    bool businessHeadlines = false;
    bool politicsHeadlines = false;
    bool technologyHeadlines = false;
    bool sportsHeadlines = false;
    bool entertainmentHeadlines = false;
    std::string stockSymbols;  // joined by "+"
    std::string userId;        // query form: every space already "+"
    std::string password;      // query form
};

// Sent with the sponsor list and the login. The doubled slashes are what the
// service has always been sent.
inline constexpr std::string_view AcceptHeaders = "Accept: text//plain\r\nAccept: text//html\r\n";

// Sent with the content request instead of the Accept lines.
std::string_view ContentHeaders(bool serviceBranding);
// What this ticker sends instead: the same, and a line saying that it reads answers
// in UTF-8. A service that knows nothing of it ignores the line, as HTTP servers do
// with headers they do not use, and answers in Windows-1252 as ever.
std::string_view AnnouncingContentHeaders(bool serviceBranding);
inline constexpr std::string_view ReadsUtf8Header = "Accept-Charset: utf-8";

// The login URL used when "Login Server" is empty, ending in the key of the user id.
std::string BuiltInLoginUrl();
// The content URL used when "Data Server" is empty.
std::string BuiltInDataUrl();

// A user id or password byte by byte: letters and digits stay, a space or "+" is
// "+", any other byte is "%" and two upper-case hex digits.
std::string EncodeLoginValue(std::string_view value);

// loginBase ("Login Server", or BuiltInLoginUrl() when that is empty) completed
// with the encoded user id and password.
std::string LoginUrl(std::string_view loginBase, std::string_view userId, std::string_view password);

// dataBase ("Data Server", or BuiltInDataUrl()) with the query the settings ask
// for; no query at all while the personal page chooses. airports: the stored text.
std::string ContentUrl(std::string_view dataBase, const FeedRequestSettings& settings, std::string_view airports);

}  // namespace kestrane::feed
