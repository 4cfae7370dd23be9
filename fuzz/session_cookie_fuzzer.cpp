// Fuzzes the service's reading of a Cookie header: no header the input makes up logs
// anyone in, a good session cookie after it still counts, and a cookie issued for a
// user named by the input gives that user back or nobody.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kestrane/service/auth/session_cookie.h"

namespace {

using kestrane::service::SessionCookies;
using kestrane::service::SessionKey;

// A fresh key per run, which the input cannot know.
const SessionCookies& Cookies() {
    static const SessionCookies cookies = [] {
        if (sodium_init() < 0) std::abort();
        std::array<unsigned char, SessionKey::Size> bytes{};
        randombytes_buf(bytes.data(), bytes.size());
        return SessionCookies(SessionKey(bytes));
    }();
    return cookies;
}

// The name=value pair of a Set-Cookie value, as a client sends it back.
std::string CookiePair(const std::string& setCookie) { return setCookie.substr(0, setCookie.find(';')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const SessionCookies& cookies = Cookies();
    if (cookies.UserOf(input)) std::abort();

    static const std::string alice = CookiePair(cookies.Issue("alice"));
    if (cookies.UserOf(std::string(input) + "; " + alice) != "alice") std::abort();

    const std::string_view user = input.substr(0, std::min<size_t>(input.find('\n'), 64));
    const auto back = cookies.UserOf(CookiePair(cookies.Issue(user)));
    if (back && *back != user) std::abort();
    return 0;
}
