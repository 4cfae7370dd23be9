// The browser DDE protocol: services, topics and items.
#include "kestrane/linkout/dde_browser.h"

#include <array>
#include <string>

namespace kestrane::linkout {

// Hands a URL to a running browser in two short DDE conversations, one to open it and one to
// activate the window. DdeBrowser tracks in connected_ whether a conversation is open, so a new
// Connect closes the old one first and a repeated Disconnect does not reach the transport.
bool DdeBrowser::Connect(std::string_view topic) {
    Disconnect();
    static constexpr std::array<std::string_view, 2> Services = {"NETSCAPE", "Iexplore"};
    for (std::string_view service : Services) {
        if (transport_.Connect(service, topic)) {
            connected_ = true;
            return true;
        }
    }
    return false;
}

bool DdeBrowser::Request(std::string_view item) {
    return connected_ && transport_.Request(item, RequestTimeout);
}

void DdeBrowser::Disconnect() {
    if (!connected_) return;
    transport_.Disconnect();
    connected_ = false;
}

bool OpenUrlByDde(DdeTransport& transport, std::string_view url) {
    DdeBrowser browser(transport);
    if (!browser.Connect("WWW_OpenURL")) return false;
    browser.Request(std::string(url) + ",,0xFFFFFFFF,0x03");
    browser.Disconnect();
    if (browser.Connect("WWW_Activate")) {
        browser.Request("\"0xFFFFFFFF\",\"0\"");
        browser.Disconnect();
    }
    // A failed "WWW_Activate" does not change the result, since the URL has been requested by
    // then.
    return true;
}

}  // namespace kestrane::linkout
