// The sponsor face's timeline over upkeep ticks, its tooltip text from
// "sponsor.ini" and the defaults when the file or key is absent.
#include "kestrane/display/sponsor_face.h"

#include <gtest/gtest.h>

#include "kestrane/display/tooltips.h"
#include "support/temp_dir.h"

namespace kestrane::display {
namespace {

using kestrane::testing::TempDir;

// Each face stays up for one tick more than the number it counts down from: 20 lasts 21 ticks and
// 10 lasts 11. The logo has the long count only the first time, so the gaps between the turns run
// 21, 21, 11, 21, 11, 21, 11.
TEST(SponsorFace, LogoThenSponsorFor21Ticks21Ticks11TicksAlternating) {
    TempDir dir;
    dir.Write("sponsor.ini", "[Sponsor]\nToolhelp=Visit our sponsor\n");
    SponsorFace face;
    EXPECT_FALSE(face.ShowingSponsor());
    std::vector<int> changes;
    std::vector<int> announced;  // the owner looks for "sponsor.ini" only before these
    for (int tick = 1; tick <= 120; ++tick) {
        // Has to be asked before Tick, because it speaks of the coming tick. Asked afterwards it
        // would record 20 instead of 21.
        if (face.TurnsAtNextTick()) announced.push_back(tick);
        if (face.Tick(dir.Path())) changes.push_back(tick);
    }
    EXPECT_EQ(changes, (std::vector<int>{21, 42, 53, 74, 85, 106, 117}));
    EXPECT_EQ(announced, changes);
}

TEST(SponsorFace, TipFollowsTheFace) {
    struct Case {
        const char* name;
        const char* ini;  // null: no file
        std::string sponsorTip;
    };
    // The first case spells section and key in lower case, so the lookup must ignore case. A key
    // that is absent gives the default text, but a key present with no value gives an empty tip.
    const Case cases[] = {
        {"Toolhelp given", "[sponsor]\ntoolhelp=Visit our sponsor\n", "Visit our sponsor"},
        {"no sponsor.ini", nullptr, "Go to MyOrvia!"},
        {"no Toolhelp", "[Sponsor]\nURL=http://127.0.0.1/\n", "Go to MyOrvia!"},
        {"empty Toolhelp", "[Sponsor]\nToolhelp=\n", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.ini) dir.Write("sponsor.ini", c.ini);
        SponsorFace face;
        // The capital T in "Go To" marks the table's own text for an empty tip; the face's default
        // is spelt "Go to". A new face therefore has no tip until its first turn.
        EXPECT_EQ(TooltipTable(600, 20, 20, "", face.SponsorTip()).Tools()->at(1).text, "Go To MyOrvia!") << c.name;
        for (int tick = 0; tick < 21; ++tick) face.Tick(dir.Path());
        // After 10.5 seconds: the sponsor's face, its tip and its link.
        EXPECT_TRUE(face.ShowingSponsor()) << c.name;
        EXPECT_EQ(face.SponsorTip(), c.sponsorTip) << c.name;
        EXPECT_EQ(face.Countdown(), 20) << c.name;
        const std::string shown = c.sponsorTip.empty() ? "Go To MyOrvia!" : c.sponsorTip;
        EXPECT_EQ(TooltipTable(600, 20, 20, "", face.SponsorTip()).Tools()->at(1).text, shown) << c.name;
        for (int tick = 0; tick < 21; ++tick) face.Tick(dir.Path());
        EXPECT_FALSE(face.ShowingSponsor()) << c.name;
        // Back on the logo the default returns in every case, even where the file gave a text of
        // its own.
        EXPECT_EQ(face.SponsorTip(), "Go to MyOrvia!") << c.name;
        EXPECT_EQ(face.Countdown(), 10) << c.name;
    }
}

TEST(SponsorFace, ReadsSponsorIniAtEachChange) {
    TempDir dir;
    dir.Write("sponsor.ini", "[Sponsor]\nToolhelp=first\n");
    SponsorFace face;
    for (int tick = 0; tick < 21; ++tick) face.Tick(dir.Path());
    EXPECT_EQ(face.SponsorTip(), "first");
    dir.Write("sponsor.ini", "[Sponsor]\nToolhelp=second\n");
    // The new text is written while the sponsor still shows. 21 ticks end that face and 11 more
    // end the logo, so the next sponsor face is the first to carry it.
    for (int tick = 0; tick < 21 + 11; ++tick) face.Tick(dir.Path());
    EXPECT_EQ(face.SponsorTip(), "second");
    // At most 99 characters of the key.
    dir.Write("sponsor.ini", "[Sponsor]\nToolhelp=" + std::string(150, 'z') + "\n");
    for (int tick = 0; tick < 21 + 11; ++tick) face.Tick(dir.Path());
    EXPECT_EQ(face.SponsorTip(), std::string(MaxTooltipText, 'z'));
}

}  // namespace
}  // namespace kestrane::display
