// libcurl transfers for the sources.
#include "kestrane/service/sources/url_fetcher.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

namespace kestrane::service {
namespace {

struct Download {
    std::string bytes;
    bool tooLarge = false;
    std::optional<std::chrono::seconds> retryAfter;
};

std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& download = *static_cast<Download*>(user);
    std::size_t length = size * count;
    if (download.bytes.size() + length > MaxSourceBytes) {
        download.tooLarge = true;
        return 0;  // ends the transfer
    }
    download.bytes.append(data, length);
    return length;
}

// "Retry-After: 120"; the date form is rare from APIs and is treated as absent.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& download = *static_cast<Download*>(user);
    std::string_view line(data, size * count);
    constexpr std::string_view Name = "retry-after:";
    if (line.size() > Name.size()) {
        bool same = true;
        for (std::size_t i = 0; i < Name.size() && same; ++i) {
            char c = line[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == Name[i];
        }
        std::string_view value = line.substr(Name.size());
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        long seconds = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (same && error == std::errc() && end != value.data() && seconds >= 0 && seconds <= 86400)
            download.retryAfter = std::chrono::seconds(seconds);
    }
    return size * count;
}

// curl_global_init is not thread-safe before 7.84; doing it once here, before the
// first handle, keeps every later use safe.
void InitCurlOnce() {
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

CurlHandle Transfer(const std::string& url, std::chrono::milliseconds time_limit, Download& download, char* error) {
    InitCurlOnce();
    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return curl;
    static const std::string agent(ServiceUserAgent());
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "file,http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit.count()));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(time_limit.count()));
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxSourceBytes));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &download);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    return curl;
}

}  // namespace

std::string_view ServiceUserAgent() { return "ticker-service/" KESTRANE_SERVICE_VERSION; }

std::variant<std::string, FetchError> FetchUrl(const std::string& url, std::chrono::milliseconds time_limit) {
    Download download;
    char error[CURL_ERROR_SIZE] = {};
    CurlHandle curl = Transfer(url, time_limit, download, error);
    if (!curl) return FetchError{"cannot start a transfer"};
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    CURLcode result = curl_easy_perform(curl.get());
    if (download.tooLarge) return FetchError{"larger than 4 MB"};
    if (result != CURLE_OK) return FetchError{error[0] ? error : curl_easy_strerror(result)};
    return std::move(download.bytes);
}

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
    if (download.tooLarge) {
        reply.error = "larger than 4 MB";
    } else if (result != CURLE_OK) {
        reply.error = error[0] ? error : curl_easy_strerror(result);
    } else if (reply.status < 200 || reply.status > 299) {
        reply.error = "HTTP status " + std::to_string(reply.status);
        reply.retryAfter = download.retryAfter;
    } else {
        reply.body = std::move(download.bytes);
    }
    return reply;
}

std::string WithoutCredentials(std::string_view url) {
    std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    std::size_t authority = scheme + 3;
    std::size_t end = url.find_first_of("/?#", authority);
    std::size_t at = url.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < authority) return std::string(url);
    return std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
}

}  // namespace kestrane::service
