// The shell's platform parts that run without a display: starting a program
// without a shell, the idle and raised priorities, and the live settings' login
// snapshot over a real hive.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// The fields of /proc/PID/stat after the command's closing parenthesis, from field 3 on.
std::vector<std::string> StatFields(const std::string& stat) {
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

TEST(SpawnDetached, TheChildRunsAtNormalPriorityWhileTheSpawningThreadIsIdle) {
    testing::TempDir dir;
    const std::filesystem::path stat = dir.Path() / "stat";
    std::thread([&] {
        platform::LowerThreadToIdle();
        const int policyBefore = sched_getscheduler(0);
        ASSERT_TRUE(platform::SpawnDetached("/bin/sh", {"-c", "cat /proc/self/stat > '" + stat.string() + "'"}));
        EXPECT_EQ(sched_getscheduler(0), policyBefore) << "the spawning thread is left as it was";
        EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))), 19);
    }).join();
    ASSERT_TRUE(WaitForFile(stat));
    std::string line;
    for (int i = 0; i < 100 && line.empty(); ++i) {  // the file exists before cat has written it
        std::this_thread::sleep_for(10ms);
        std::ifstream in(stat);
        std::getline(in, line);
    }
    const std::vector<std::string> fields = StatFields(line);
    ASSERT_GT(fields.size(), 38u) << line;
    EXPECT_EQ(fields[38], std::to_string(SCHED_OTHER)) << "field 41, the scheduling policy";
    // Nice 0 again needs the right to raise a thread's priority (root has it here).
    rlimit limit{};
    getrlimit(RLIMIT_NICE, &limit);
    if (geteuid() == 0 || limit.rlim_cur >= 20) {
        EXPECT_EQ(fields[16], "0") << "field 19, the nice value";
    }
}

TEST(ThreadPriority, WorkerThreadsGoIdleForGood) {
    // On a thread of its own, so the test's main thread keeps its priority.
    std::thread([] {
        platform::LowerThreadToIdle();
        EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))), 19);
        EXPECT_EQ(sched_getscheduler(0), SCHED_IDLE);
    }).join();
}

TEST(ThreadPriority, TheUiThreadStaysNormalAndRisesAsFarAsPermitted) {
    std::thread([] {
        const id_t self = id_t(syscall(SYS_gettid));
        const int normal = getpriority(PRIO_PROCESS, self);
        platform::LinuxThreadPriority priority;
        EXPECT_EQ(getpriority(PRIO_PROCESS, self), normal) << "creating it lowers nothing";
        priority.Raise();
        const int raised = getpriority(PRIO_PROCESS, self);
        if (priority.MayRaise()) {
            EXPECT_EQ(raised, std::max(normal - 5, -20));
        } else {
            EXPECT_EQ(raised, normal);
        }
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
        priority.Restore();
        EXPECT_EQ(getpriority(PRIO_PROCESS, self), normal);
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "never in the idle class";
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
