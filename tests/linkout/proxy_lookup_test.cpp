// FindProxy: the Netscape Navigator settings in the hive, and the proxy environment.
#include "kestrane/linkout/proxy_lookup.h"

#include <gtest/gtest.h>

#include "kestrane/linkout/browser_command.h"
#include "kestrane/platform/hive.h"
#include "support/temp_dir.h"

namespace kestrane::linkout {
namespace {

using kestrane::testing::TempDir;

using platform::HiveValue;

class NetscapeProxyTest : public ::testing::Test {
protected:
    NetscapeProxyTest() {
        environment_.Set("HOME", (dir_.Path() / "home").string());
        environment_.Set("XDG_DATA_DIRS", (dir_.Path() / "share").string());
        environment_.Set("XDG_CONFIG_DIRS", (dir_.Path() / "xdg").string());
        environment_.Set("http_proxy", "http://from-environment:8080");
        hive_ = platform::OpenHive(dir_.Path() / "registry.sqlite");
    }
    void Set(std::string_view key, std::string_view name, const HiveValue& value) {
        ASSERT_TRUE(hive_->SetValue(key, name, value));
    }
    static HiveValue Text(std::string_view text) { return HiveValue::Sz(text, text.size() + 1); }
    std::optional<std::string> Find() { return FindProxy(hive_.get(), environment_, "http://data.example/ktr/update"); }

    TempDir dir_;
    Environment environment_;
    std::unique_ptr<platform::Hive> hive_;
};

TEST_F(NetscapeProxyTest, ManualProxyOfTheDefaultNetscapeBrowser) {
    ASSERT_TRUE(hive_);
    Set(HttpCommandKey, "", Text("C:\\Program Files\\Netscape\\Program\\netscape.exe -h \"%1\""));
    Set(NetscapeProxyKey, "Proxy Type", HiveValue::Dword(1));
    Set(NetscapeProxyKey, "HTTP_Proxy", Text("proxy.corp"));
    Set(NetscapeProxyKey, "http_ProxyPort", HiveValue::Dword(4294967295u));
    EXPECT_EQ(Find(), "proxy.corp:4294967295") << "host, colon, the port in decimal";

    Set(NetscapeProxyKey, "HTTP_Proxy", Text(""));
    EXPECT_EQ(Find(), std::nullopt) << "empty host: no proxy";
    Set(NetscapeProxyKey, "HTTP_Proxy", Text(std::string(MaxProxyHostLength + 1, 'h')));
    EXPECT_EQ(Find(), std::nullopt) << "host beyond the field";
    Set(NetscapeProxyKey, "HTTP_Proxy", Text("proxy.corp"));
    Set(NetscapeProxyKey, "Proxy Type", HiveValue::Dword(0));
    EXPECT_EQ(Find(), std::nullopt) << "not a manual configuration";
    Set(NetscapeProxyKey, "Proxy Type", HiveValue::Dword(1));
    hive_->DeleteValue(NetscapeProxyKey, "http_ProxyPort");
    EXPECT_EQ(Find(), std::nullopt) << "port cannot be read";
}

TEST_F(NetscapeProxyTest, NoProxyUnlessTheDefaultBrowserIsNetscape) {
    ASSERT_TRUE(hive_);
    Set(NetscapeProxyKey, "Proxy Type", HiveValue::Dword(1));
    Set(NetscapeProxyKey, "HTTP_Proxy", Text("proxy.corp"));
    Set(NetscapeProxyKey, "http_ProxyPort", HiveValue::Dword(3128));
    Set(HttpCommandKey, "", Text("/usr/bin/other-browser -nohome"));
    EXPECT_EQ(Find(), std::nullopt) << "the key decides, not the environment";
    Set(HttpCommandKey, "", Text("/opt/NetScape/navigator"));
    EXPECT_EQ(Find(), "proxy.corp:3128") << "NETSCAPE in any letter case";
}

TEST_F(NetscapeProxyTest, WithoutTheKeyTheEnvironmentDecides) {
    ASSERT_TRUE(hive_);
    Set(HttpCommandKey, "", Text("/opt/netscape/navigator"));
    EXPECT_EQ(Find(), "from-environment:8080");
    EXPECT_EQ(FindProxy(nullptr, environment_, "http://data.example/"), "from-environment:8080") << "no hive";
}

TEST(ProxyFromVariableTest, HostPortForm) {
    struct Case {
        std::string value;
        std::optional<std::string> expected;
        const char* why;
    } cases[] = {
        {"http://proxy.example:3128/", "proxy.example:3128", "URL form"},
        {"HTTP://proxy.example:3128", "proxy.example:3128", "scheme in capitals"},
        {"proxy.example:3128", "proxy.example:3128", "bare host and port"},
        {"proxy.example", "proxy.example:1080", "no port: the HTTP library's default"},
        {"  proxy.example:80  ", "proxy.example:80", "blanks around"},
        {"http://user:secret@proxy.example:8080", "user:secret@proxy.example:8080", "credentials kept"},
        {"http://[::1]:3128", "[::1]:3128", "IPv6 address"},
        {"[::1]", "[::1]:1080", "IPv6 without port"},
        {"socks5://proxy.example:1080", "socks5://proxy.example:1080", "another protocol kept whole"},
        {"http://proxy.example:0", std::nullopt, "port 0"},
        {"http://proxy.example:65536", std::nullopt, "port beyond 65535"},
        {"http://proxy.example:80a", std::nullopt, "port not a number"},
        {"http://:3128", std::nullopt, "no host"},
        {"http://[::1", std::nullopt, "unclosed bracket"},
        {"prox y:1", std::nullopt, "blank inside the host"},
        {std::string(MaxProxyHostLength + 1, 'h'), std::nullopt, "host beyond the field"},
        {"", std::nullopt, "empty"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProxyFromVariable(c.value), c.expected) << c.why;
}

TEST(FindProxyTest, EnvironmentVariablePerSchemeAndNoProxyList) {
    Environment environment;
    environment.Set("HTTP_PROXY", "http://upper:1");
    environment.Set("https_proxy", "http://secure:2");
    environment.Set("no_proxy", "localhost, .internal.example,127.0.0.1:8421,[::1]");
    struct Case {
        std::string url;
        std::optional<std::string> expected;
        const char* why;
    } cases[] = {
        {"http://data.example/ktr/update", "upper:1", "http uses HTTP_PROXY when http_proxy is unset"},
        {"https://data.example/", "secure:2", "https uses https_proxy"},
        {"HTTPS://data.example/", "secure:2", "scheme in capitals"},
        {"http://localhost:8421/", std::nullopt, "listed host"},
        {"http://LocalHost/", std::nullopt, "host in another case"},
        {"http://a.internal.example/", std::nullopt, "domain with a leading dot"},
        {"http://internal.example/", std::nullopt, "the domain itself"},
        {"http://notinternal.example/", "upper:1", "only whole labels match"},
        {"http://127.0.0.1:8421/ktr/", std::nullopt, "entry with a port"},
        {"http://user@[::1]:8421/", std::nullopt, "IPv6 host with user information"},
    };
    for (const Case& c : cases) EXPECT_EQ(FindProxy(nullptr, environment, c.url), c.expected) << c.why;

    environment.Set("http_proxy", "lower:3");
    EXPECT_EQ(FindProxy(nullptr, environment, "http://data.example/"), "lower:3") << "lower case first";
    environment.Set("no_proxy", "*");
    EXPECT_EQ(FindProxy(nullptr, environment, "http://data.example/"), std::nullopt) << "* exempts every host";
    EXPECT_EQ(FindProxy(nullptr, Environment{}, "http://data.example/"), std::nullopt) << "no variables";
}

}  // namespace
}  // namespace kestrane::linkout
