// `ticker-feed render`: its arguments, and the PNG it writes.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <sstream>

#include "feed_render_command.h"

namespace kestrane::tools {
namespace {

TEST(FeedRender, Arguments) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        const char* why;
    };
    // The second entry is parsed again after the loop, so it has to stay second. Its "-5" also
    // shows that a value may begin with a dash without being taken for an option. 4294967296 is
    // 2^32, which would turn into a harmless-looking 0 if it were cut to 32 bits.
    const std::vector<Case> cases = {
        {{"a|b|", "out.png"}, true, "defaults"},
        {{"a|b|", "out.png", "--width", "800", "--height", "24", "--offset", "-5", "--my-orvia"}, true, "all options"},
        {{"a|b|"}, false, "no output"},
        {{"a|b|", "out.png", "extra"}, false, "too many"},
        {{"a|b|", "out.png", "--width"}, false, "missing number"},
        {{"a|b|", "out.png", "--width", "0"}, false, "width below 1"},
        {{"a|b|", "out.png", "--height", "1025"}, false, "height above the bound"},
        {{"a|b|", "out.png", "--offset", "12x"}, false, "not a number"},
        {{"a|b|", "out.png", "--offset", "4294967296"}, false, "offset beyond 32 bits"},
        {{"a|b|", "out.png", "--colour"}, false, "unknown option"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(ParseRenderArguments(c.args, error).has_value(), c.ok) << c.why << ": " << error;
    }
    std::string error;
    // The loop checks only acceptance; this pass checks that each value reaches its own field.
    auto all = ParseRenderArguments(cases[1].args, error);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->width, 800);
    EXPECT_EQ(all->height, 24);
    EXPECT_EQ(all->offset, -5);
    EXPECT_TRUE(all->myOrvia);
}

TEST(FeedRender, WritesTheWholeSurface) {
    // The process id in the name keeps test runs at the same time from sharing, and deleting, one
    // directory.
    const auto dir = std::filesystem::path(::testing::TempDir()) /
                     ("feed_render_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string png = (dir / "frame.png").string();
    std::ostringstream out, err;
    const int rc = RunRenderCommand({"MSFT|+95 1/2 +1/4|  ", png, "--width", "400", "--height", "24"}, out, err);
    ASSERT_EQ(rc, 0) << err.str();
    EXPECT_NE(out.str().find(png), std::string::npos) << out.str();
    QImage image(QString::fromStdString(png));
    ASSERT_EQ(image.size(), QSize(400, 24));
    EXPECT_EQ(image.pixel(399, 0), 0xFF000000u) << "background where the step never paints";
    bool green = false;
    // Looks for one pixel of exactly opaque green, so blended glyph edges do not count. The scan
    // leaves out the top and bottom rows and ends after the first column with a hit.
    for (int x = 10; x < 323 && !green; ++x) {
        for (int y = 1; y < 23; ++y) green = green || image.pixel(x, y) == 0xFF00FF00u;
    }
    EXPECT_TRUE(green) << "the quote in \"Quote UP Color\"";

    std::ostringstream out2, err2;
    // The parent directories do not exist, so the arguments are fine and only the writing fails:
    // exit code 1 and a message on the error stream.
    EXPECT_EQ(RunRenderCommand({"a|", (dir / "no" / "such" / "dir.png").string()}, out2, err2), 1);
    EXPECT_NE(err2.str().find("cannot write"), std::string::npos);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrane::tools
