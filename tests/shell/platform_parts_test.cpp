// The shell's platform parts that run without a display: starting a program
// without a shell, the idle and raised priorities, and the live settings' login
// snapshot over a real hive.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "kestrane/platform/priority.h"
#include "kestrane/platform/process_spawn.h"
#include "kestrane/settings/settings_context.h"
#include "kestrane/settings/live_settings.h"
#include "ticker_harness.h"

namespace kestrane {
namespace {

using namespace std::chrono_literals;

bool WaitForFile(const std::filesystem::path& file) {
    for (int i = 0; i < 200 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(10ms);
    return std::filesystem::exists(file);
}

TEST(SpawnDetached, ArgumentsReachTheProgramAsTheyAre) {
    testing::TempDir dir;
    // A shell would split this at the space and run what follows the ";".
    const std::filesystem::path file = dir.Path() / "a b;touch injected";
    ASSERT_TRUE(platform::SpawnDetached("/usr/bin/touch", {file.string()}));
    EXPECT_TRUE(WaitForFile(file));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "injected"));
}

TEST(SpawnDetached, MissingProgramIsAFailure) {
    EXPECT_FALSE(platform::SpawnDetached("/nonexistent/ticker", {"R"}));
}

TEST(ThreadPriority, IdleThenRaisedAsFarAsPermitted) {
    // On a thread of its own, so the test's main thread keeps its priority.
    std::thread([] {
        platform::LinuxThreadPriority priority;
        const id_t self = id_t(syscall(SYS_gettid));
        priority.LowerToIdle();
        EXPECT_EQ(getpriority(PRIO_PROCESS, self), 19);
        if (priority.UsesIdleScheduling()) {
            EXPECT_EQ(sched_getscheduler(0), SCHED_IDLE);
        }
        priority.Raise();
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "never stuck in SCHED_IDLE";
        priority.LowerToIdle();
        EXPECT_EQ(getpriority(PRIO_PROCESS, self), 19);
    }).join();
}

TEST(LiveSettings, LoginInQueryFormAndMyOrviaCheck) {
    testing::TempDir dir;
    settings::SettingsContext s = settings::OpenSettings(dir.Path() / "registry.sqlite");
    s.store.WriteSetting(settings::SettingId::Weather, 1);
    s.store.WriteSetting(settings::SettingId::MyOrvia, 1);
    s.store.WriteText(settings::names::UserId, "jo ann smith");
    s.store.WriteText(settings::names::Password, "open sesame");
    settings::LiveSettings live;
    const settings::LoadOutcome outcome = settings::LoadLiveSettings(s.store, live);
    EXPECT_FALSE(outcome.firstRun);
    EXPECT_TRUE(live.useMyOrvia) << "both login strings are there";
    const settings::LoginSnapshot login = live.Login();
    EXPECT_EQ(login.userId, "jo+ann+smith");
    EXPECT_EQ(login.password, "open+sesame");
    EXPECT_EQ(login.stockSymbols, "^DJI+^SPC+^IXIC+^XAM+IBM+INTC+MSFT");
    EXPECT_EQ(live.refreshMinutes, 15);
}

TEST(LiveSettings, FirstRunLiveValues) {
    testing::TempDir dir;
    settings::SettingsContext s = settings::OpenSettings(dir.Path() / "registry.sqlite");
    settings::LiveSettings live;
    ASSERT_TRUE(settings::LoadLiveSettings(s.store, live).firstRun);
    EXPECT_FALSE(live.undocked) << "a first run docks";
    EXPECT_TRUE(live.content.usHeadlines && live.content.businessHeadlines && live.content.technologyHeadlines);
    EXPECT_TRUE(live.content.stockQuotes && live.content.weather);
    EXPECT_FALSE(live.content.worldHeadlines || live.content.sportsHeadlines);
    EXPECT_EQ(live.tickerSpeed, 2);
    EXPECT_EQ(live.refreshMinutes, 30);
    EXPECT_TRUE(live.autoRefresh);
    EXPECT_EQ(live.airports, "") << "the live list stays as read before the defaults";
}

}  // namespace
}  // namespace kestrane
