// The StatusLine's date and time in a locale's own words, as ticker bytes.
#include "kestrane/feed/update_cycle_locale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace kestrane::feed {
namespace {

// Before anything asks Qt for the system locale: German, and times in UTC.
const bool environmentSet = [] {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
}();

// Saturday 19 December 2026, 13:05:00 UTC.
const auto When = std::chrono::system_clock::time_point(std::chrono::seconds(1797685500));

TEST(UpdateCycleLocaleTest, LongDateAndTimeWithoutSeconds) {
    struct Case {
        const char* locale;
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        {"en_US", "Saturday, December 19, 2026", "1:05 PM"},
        {"de_DE", "Samstag, 19. Dezember 2026", "13:05"},
        {"fr_FR", "samedi 19 d\xE9" "cembre 2026", "13:05"},  // the accent as its code page byte
        {"C", "Saturday, 19 December 2026", "13:05"},         // its short format has seconds
    };
    for (const Case& c : cases) {
        const UpdateTimeText text = LocaleUpdateTime(When, c.locale);
        EXPECT_EQ(text.longDate, c.date) << c.locale;
        EXPECT_EQ(text.time, c.time) << c.locale;
    }
}

TEST(UpdateCycleLocaleTest, SystemLocaleComesFromTheEnvironment) {
    ASSERT_TRUE(environmentSet);
    const UpdateTimeText text = LocaleUpdateTime(When);
    EXPECT_EQ(text.longDate, "Samstag, 19. Dezember 2026");
    EXPECT_EQ(text.time, "13:05");
    EXPECT_EQ(MakeStatusLine(text), "LAST UPDATED: Samstag, 19. Dezember 2026  13:05");
}

}  // namespace
}  // namespace kestrane::feed
