// The ticker-feed sub-commands parse and query.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "answer_bytes.h"
#include "feed_parse_command.h"
#include "feed_query_command.h"
#include "kestrane/settings/settings_context.h"
#include "support/temp_dir.h"

namespace kestrane::tools {
namespace {

using namespace feed::testing;
using kestrane::testing::TempDir;

std::string FixtureBytes(const std::string& name) {
    std::ifstream in(std::string(KESTRANE_FEED_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ParseCommand, PrintsTextThenTopicStartXAndUrlPerLink) {
    std::ostringstream out;
    WriteParsedAnswer(WorkedAnswer(), false, CountingMetrics(), out);
    EXPECT_EQ(out.str(), WorkedText + "\n1\t98\thttp://news.example/one\n0\t132\thttp://news.example/two\n");
}

// x measured in the real fonts of a 20-pixel strip (Liberation Sans for "Arial").
TEST(ParseCommand, MatchesTheGoldenFileWithRealFonts) {
    std::ostringstream out, err;
    EXPECT_EQ(RunParseCommand({std::string(KESTRANE_FEED_FIXTURES) + "/worked_answer.bin"}, out, err), 0);
    EXPECT_EQ(out.str(), FixtureBytes("worked_answer.parsed"));
}

TEST(ParseCommand, AMissingFileOrBadArgumentsFailClearly) {
    std::ostringstream out, err;
    EXPECT_EQ(RunParseCommand({"/nonexistent/answer"}, out, err), 1);
    EXPECT_NE(err.str().find("cannot read /nonexistent/answer"), std::string::npos);
    EXPECT_EQ(RunParseCommand({}, out, err), 2);
    EXPECT_EQ(RunParseCommand({"--bold", "a"}, out, err), 2);
    EXPECT_TRUE(out.str().empty());
}

TEST(QueryCommand, PrintsTheUrlAndHeadersOfTheStoredSettings) {
    TempDir dir;
    settings::SettingsContext context = settings::OpenSettings(dir.Path() / "registry.sqlite");
    context.store.WriteSetting(settings::SettingId::StockQuotes, 1);
    context.store.WriteStockSymbols("IBM+MSFT");
    context.store.WriteSetting(settings::SettingId::SportsHeadlines, 1);
    context.hive->SetValue(settings::TickerKeyPath, settings::names::DataServer,
                           platform::HiveValue::Sz("http://data.example/ktr/update", 100));
    std::ostringstream out;
    WriteContentQuery(context.store, out);
    EXPECT_EQ(out.str(),
              "http://data.example/ktr/update?stocks=IBM,MSFT&news=10,rs,\nUser-Agent: KTR Ticker V1.0 B5.1\n");
}

}  // namespace
}  // namespace kestrane::tools
