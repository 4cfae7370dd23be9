// The DDE client that hands a URL to a running web browser: the conversation layer
// (DdeTransport, one implementation per platform, a recording double in the tests)
// and the browser protocol over it (DdeBrowser: "NETSCAPE" tried before "Iexplore",
// the "WWW_OpenURL" and "WWW_Activate" items).
//
// Linux has no DDE: NoDdeTransport never gets a conversation, so OpenLink always goes
// on to the browser command.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace kestrane::linkout {

class DdeTransport {
public:
    virtual ~DdeTransport() = default;
    // Opens a conversation with `service` on `topic`; false when no server answers.
    virtual bool Connect(std::string_view service, std::string_view topic) = 0;
    // A request for `item` in the open conversation; true when data came back.
    virtual bool Request(std::string_view item, std::chrono::milliseconds timeout) = 0;
    // Ends the open conversation.
    virtual void Disconnect() = 0;
};

class NoDdeTransport final : public DdeTransport {
public:
    bool Connect(std::string_view, std::string_view) override { return false; }
    bool Request(std::string_view, std::chrono::milliseconds) override { return false; }
    void Disconnect() override {}
};

// One conversation at a time with whichever browser answers first.
class DdeBrowser {
public:
    static constexpr std::chrono::milliseconds RequestTimeout{10000};

    explicit DdeBrowser(DdeTransport& transport) : transport_(transport) {}

    bool Connect(std::string_view topic);
    bool Request(std::string_view item);  // false without a conversation
    void Disconnect();                    // nothing without a conversation

private:
    DdeTransport& transport_;
    bool connected_ = false;
};

// Opens `url` in a browser that answers DDE and brings it to the front; false when
// none answered "WWW_OpenURL" (the answers to the requests are not looked at).
bool OpenUrlByDde(DdeTransport& transport, std::string_view url);

}  // namespace kestrane::linkout
