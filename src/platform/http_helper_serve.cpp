// The helper's side of a session: requests in, libcurl's answers and the run's
// cookies out, one at a time, until the program closes the socket.
#include "kestrane/platform/http_helper.h"

#include "http_wire.h"

namespace kestrane::platform {

int ServeHttpHelper(int fd) {
    const std::optional<std::string> helloFrame = wire::ReadFrame(fd, wire::MaxFrameBytes);
    const std::optional<wire::Hello> hello = helloFrame ? wire::DecodeHello(*helloFrame) : std::nullopt;
    if (!hello) return 2;
    AddRunCookies(hello->cookies);
    const std::unique_ptr<HttpSession> session = OpenHttpSession(hello->options);
    for (;;) {
        const std::optional<std::string> frame = wire::ReadFrame(fd, wire::MaxFrameBytes);
        if (!frame) return 0;  // the session is over
        std::string headers;
        const std::optional<HttpRequest> request = wire::DecodeRequest(*frame, headers);
        if (!request) return 2;
        wire::Answer answer;
        if (session) {
            answer.response = session->Get(*request);
        } else {
            answer.response.error = "the HTTP library cannot be initialised";
        }
        answer.cookies = RunCookies();
        if (answer.cookies.size() > wire::MaxCookieLines) answer.cookies.resize(wire::MaxCookieLines);
        if (!wire::WriteFrame(fd, wire::EncodeAnswer(answer))) return 0;
    }
}

}  // namespace kestrane::platform
