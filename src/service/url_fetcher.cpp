// libcurl transfers for the sources.
#include "kestrane/service/url_fetcher.h"

#include <curl/curl.h>

#include <memory>

namespace kestrane::service {
namespace {

// Filled by OnData while the transfer runs and read by FetchUrl once it has ended.
struct Download {
    std::string bytes;
    bool too_large = false;
};

std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& download = *static_cast<Download*>(user);
    std::size_t length = size * count;
    // Checked before appending, so bytes does not grow past the limit. The pieces arrive already
    // decompressed, which makes this a limit on the unpacked size.
    if (download.bytes.size() + length > MaxSourceBytes) {
        download.too_large = true;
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

}  // namespace

// Gives the body, or a FetchError with words for the reason. It blocks until the transfer ends or
// time_limit has passed.
std::variant<std::string, FetchError> FetchUrl(const std::string& url, std::chrono::milliseconds time_limit) {
    InitCurlOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return FetchError{"cannot start a transfer"};
    Download download;
    char error[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "file,http,https");
    // A file: URL may be the starting point but not the target of a redirect, so a web server
    // cannot point the fetch at local files.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 3L);
    // Turns HTTP statuses of 400 and above into a failed result, so an error page is not returned
    // as the body.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit.count()));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(time_limit.count()));
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxSourceBytes));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "ticker-service");
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    CURLcode result = curl_easy_perform(handle);
    // Looked at before result: when OnData ends the transfer, libcurl reports only a write error.
    if (download.too_large) return FetchError{"larger than 4 MB"};
    if (result != CURLE_OK) return FetchError{error[0] ? error : curl_easy_strerror(result)};
    // The move picks the variant's string alternative without copying the body.
    return std::move(download.bytes);
}

}  // namespace kestrane::service
