// libcurl transfers for the sources.
#include "kestrane/service/sources/url_fetcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <memory>

namespace kestrane::service {
namespace {

// What a publisher may ask of us at most: a day between fetches.
constexpr std::chrono::seconds LongestWait = std::chrono::hours(24);

// Shared between OnData, which fills it during the transfer, and the caller, which reads it
// afterwards.
struct Download {
    std::string bytes;
    bool tooLarge = false;
};

// Called by libcurl for each piece of the body, after decompression, so the limit holds for the
// unpacked size and a small compressed answer cannot grow past it.
std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& download = *static_cast<Download*>(user);
    std::size_t length = size * count;
    if (download.bytes.size() + length > MaxSourceBytes) {
        download.tooLarge = true;
        // libcurl takes any count other than length as a write error, which is why tooLarge has to
        // record the real reason.
        return 0;  // ends the transfer
    }
    download.bytes.append(data, length);
    return length;
}

// curl_global_init is not thread-safe before 7.84; doing it once here, before the
// first handle, keeps every later use safe.
void InitCurlOnce() {
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

bool StartsWithHttps(const std::string& url) {
    if (url.size() < 8) return false;
    std::string scheme = url.substr(0, 8);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "https://";
}

// Sets up a handle without starting it. The handle keeps pointers to download and error, so both
// must stay in place until the transfer is over; error needs CURL_ERROR_SIZE bytes. The result is
// null when libcurl gives no handle.
CurlHandle Transfer(const std::string& url, std::chrono::milliseconds time_limit, Download& download, char* error) {
    InitCurlOnce();
    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return curl;
    static const std::string agent(ServiceUserAgent());
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "file,http,https");
    // A feed asked for over https is never read over plain http.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, StartsWithHttps(url) ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, MaxRedirects);
    // Keeps libcurl from using signals for its timeouts, which is needed in a program with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit.count()));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(time_limit.count()));
    // Stops early when the server announces too large a size; OnData covers answers that announce
    // none.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxSourceBytes));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    return curl;
}

// A header of the last answer (after redirects), or empty.
std::string_view Header(CURL* handle, const char* name) {
    curl_header* header = nullptr;
    // The -1 picks the last request of a redirect chain. The value belongs to the handle, so
    // callers copy what they keep.
    if (curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header) return {};
    return header->value;
}

// Reads leading digits and allows text after them, so "600, public" gives 600. Negative numbers
// and text without a leading digit give nullopt.
std::optional<long long> WholeNumber(std::string_view text) {
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || value < 0) return std::nullopt;
    return value;
}

std::chrono::seconds Bounded(long long seconds) {
    // A time already past comes in negative and becomes 0; anything over a day becomes 86400.
    return std::chrono::seconds(std::clamp<long long>(seconds, 0, LongestWait.count()));
}

// An HTTP date as seconds since the epoch, or nullopt.
std::optional<long long> HttpDate(std::string_view text) {
    if (text.empty()) return std::nullopt;
    time_t when = curl_getdate(std::string(text).c_str(), nullptr);
    if (when == -1) return std::nullopt;
    return static_cast<long long>(when);
}

// "Cache-Control: max-age=600" (no-cache and no-store: 0), else Expires against Date.
std::optional<std::chrono::seconds> Freshness(CURL* handle) {
    std::string control(Header(handle, "Cache-Control"));
    std::transform(control.begin(), control.end(), control.begin(), [](unsigned char c) { return std::tolower(c); });
    // These win over a max-age in the same header, wherever they stand.
    if (control.find("no-cache") != std::string::npos || control.find("no-store") != std::string::npos)
        return std::chrono::seconds(0);
    for (std::size_t at = control.find("max-age="); at != std::string::npos; at = control.find("max-age=", at + 1)) {
        bool whole_word = at == 0 || control[at - 1] == ' ' || control[at - 1] == ',';
        if (!whole_word) continue;  // s-max-age and the like
        // In "public, max-age=600" the match is at 8 after a space, and the number starts eight
        // characters on. If it cannot be read, the loop looks for a later max-age.
        if (auto seconds = WholeNumber(std::string_view(control).substr(at + 8))) return Bounded(*seconds);
    }
    std::string_view expires = Header(handle, "Expires");
    // No statement at all is nullopt, which the caller can tell from 0, "stale at once".
    if (expires.empty()) return std::nullopt;
    auto expiry = HttpDate(expires);
    if (!expiry) return std::chrono::seconds(0);  // an invalid Expires means already expired
    auto date = HttpDate(Header(handle, "Date"));
    // Measured against the server's own Date, so a wrong clock on either side does not matter:
    // Expires ten minutes after Date gives 600. The local clock serves only when Date is missing
    // or unreadable.
    return Bounded(*expiry - (date ? *date : static_cast<long long>(std::time(nullptr))));
}

// "Retry-After: 120" or "Retry-After: Fri, 01 Jan 2027 00:10:00 GMT".
std::optional<std::chrono::seconds> RetryAfter(CURL* handle) {
    std::string_view value = Header(handle, "Retry-After");
    if (value.empty()) return std::nullopt;
    // The number is tried first; a date begins with a weekday, fails there and goes on to
    // HttpDate.
    if (auto seconds = WholeNumber(value)) return Bounded(*seconds);
    if (auto when = HttpDate(value)) return Bounded(*when - static_cast<long long>(std::time(nullptr)));
    return std::nullopt;
}

// Why a transfer gave no body, in words; empty when it completed.
std::string TransferFailure(const Download& download, CURLcode result, const char* error) {
    // Comes before the general case, as a transfer ended by OnData would otherwise be reported as
    // a mere write error.
    if (download.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        return "larger than " + std::to_string(MaxSourceBytes / (1024 * 1024)) + " MB";
    }
    // libcurl does not fill the error buffer for each failure; the generic text for the code
    // stands in then.
    if (result != CURLE_OK) return error[0] ? error : curl_easy_strerror(result);
    return {};
}

}  // namespace

std::string_view ServiceUserAgent() {
    return "ticker-service/" KESTRANE_SERVICE_VERSION " (+" KESTRANE_SERVICE_HOME_PAGE ")";
}

// Fetches a source, asking only for changes when last holds validators. A non-empty error means
// failure; otherwise either notModified is set or body holds the content.
SourceReply FetchSource(const std::string& url, const Validators& last, std::chrono::milliseconds time_limit) {
    Download download;
    char error[CURL_ERROR_SIZE] = {};
    SourceReply reply;
    CurlHandle curl = Transfer(url, time_limit, download, error);
    if (!curl) {
        reply.error = "cannot start a transfer";
        return reply;
    }
    HeaderList headers(nullptr, &curl_slist_free_all);
    auto add = [&](const std::string& line) {
        // On success the returned list includes the old one, so the old pointer is released, not
        // freed, before reset takes the new one. On failure null comes back and the old list stays
        // owned.
        if (curl_slist* more = curl_slist_append(headers.get(), line.c_str())) {
            (void)headers.release();
            headers.reset(more);
        }
    };
    // Validators come from the publisher: a line break in one would add headers of its own.
    auto clean = [](const std::string& value) { return value.find_first_of("\r\n") == std::string::npos; };
    if (!last.etag.empty() && clean(last.etag)) add("If-None-Match: " + last.etag);
    if (!last.lastModified.empty() && clean(last.lastModified)) add("If-Modified-Since: " + last.lastModified);
    // libcurl does not copy the list, so headers must live until the transfer is done. A null list
    // leaves the default headers.
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    CURLcode result = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    reply.error = TransferFailure(download, result, error);
    if (!reply.error.empty()) return reply;
    // A 304 has no body: the caller keeps the copy it has, for as long as the new headers allow.
    if (reply.status == 304) {
        reply.notModified = true;
        reply.freshFor = Freshness(curl.get());
    } else if (reply.status == 0 || reply.status == 200) {
        // Status 0 is a file: URL, which has no HTTP status and so no validators or freshness
        // either.
        reply.body = std::move(download.bytes);
        if (reply.status == 200) {
            reply.validators = {std::string(Header(curl.get(), "ETag")), std::string(Header(curl.get(), "Last-Modified"))};
            reply.freshFor = Freshness(curl.get());
        }
    } else {
        // Any other status is an error, even another 2xx such as 204, unlike in FetchUpstream.
        reply.error = "HTTP status " + std::to_string(reply.status);
        reply.retryAfter = RetryAfter(curl.get());
    }
    return reply;
}

// As FetchSource, but sends no validators and reports neither freshness nor new ones; each call
// asks for the full answer.
UpstreamReply FetchUpstream(const std::string& url, std::chrono::milliseconds time_limit) {
    Download download;
    char error[CURL_ERROR_SIZE] = {};
    CurlHandle curl = Transfer(url, time_limit, download, error);
    UpstreamReply reply;
    if (!curl) {
        reply.error = "cannot start a transfer";
        return reply;
    }
    CURLcode result = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    reply.error = TransferFailure(download, result, error);
    if (!reply.error.empty()) return reply;
    // Any 2xx will do. Status 0 falls outside the range, so a file: URL is an error here.
    if (reply.status < 200 || reply.status > 299) {
        reply.error = "HTTP status " + std::to_string(reply.status);
        reply.retryAfter = RetryAfter(curl.get());
    } else {
        reply.body = std::move(download.bytes);
    }
    return reply;
}

// For showing a URL without its user part: user:word@host/path behind the scheme becomes
// host/path. Text without "://" comes back unchanged.
std::string WithoutCredentials(std::string_view url) {
    std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    std::size_t authority = scheme + 3;
    // The authority ends at the first of these, so an '@' in a path or query is left alone.
    std::size_t end = url.find_first_of("/?#", authority);
    // The last '@' is taken, so a password that itself holds an '@' is removed whole.
    std::size_t at = url.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < authority) return std::string(url);
    return std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
}

}  // namespace kestrane::service
