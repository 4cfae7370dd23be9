// The shell's platform parts that run without a display: the one-ticker lock,
// starting a program without a shell, the idle and raised priorities, and the live
// settings' login snapshot over a real hive.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kestrane/platform/instance_lock.h"
#include "kestrane/platform/priority.h"
#include "kestrane/platform/process_spawn.h"
#include "kestrane/settings/settings_context.h"
#include "kestrane/settings/live_settings.h"
#include "ticker_harness.h"

namespace kestrane {
namespace {

using namespace std::chrono_literals;

// Looks up to 200 times, 10 ms apart, so it gives up after about two seconds. True means only that
// the file exists; its content may not be written yet.
bool WaitForFile(const std::filesystem::path& file) {
    for (int i = 0; i < 200 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(10ms);
    return std::filesystem::exists(file);
}

using platform::InstanceLock;

// The screen number after the display is dropped, and ":", "." and "/" become "_". So "../../x:3"
// turns into six underscores, "x", "_" and "3", a single file name that cannot climb out of the
// directory.
TEST(InstanceLock, FileNamesOneDisplayWhateverTheScreen) {
    struct Case { const char* display; const char* file; const char* why; };
    const Case cases[] = {
        {":0", "ticker-_0.lock", "the local display"},
        {":0.1", "ticker-_0.lock", "another screen of the same server"},
        {"host.example:12.0", "ticker-host_example_12.lock", "a remote display"},
        {"../../x:3", "ticker-______x_3.lock", "no separator reaches the name"},
        {"", "ticker-.lock", "no display named"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::InstanceLockFileName(c.display), c.file) << c.why;
}

// Processes that all try at once: exactly one takes the lock; the others find it held.
TEST(InstanceLock, OfManyAtOnceExactlyOneTakesItAndItDiesWithItsHolder) {
    testing::TempDir dir;
    const std::filesystem::path runtime = dir / "kestrane";
    // `go` is the starting gate: the children block reading it until the parent writes one byte
    // for each of them. `results` carries one byte back from each child.
    int go[2];
    int results[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(results), 0);
    constexpr int Starts = 6;
    std::vector<pid_t> children;
    for (int i = 0; i < Starts; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child leaves only through _exit or a signal, so it never runs on into the parent's
        // checks or the destructor of `dir`, which would act on the directory both share.
        if (child == 0) {
            char c;
            if (read(go[0], &c, 1) != 1) _exit(2);
            InstanceLock lock = InstanceLock::Take(runtime, ":5", 0ms);
            // The outcome travels as a single digit character, so answers from several children
            // cannot mix within one write.
            const char outcome = char('0' + int(lock.outcome()));
            if (write(results[1], &outcome, 1) != 1) _exit(2);
            // `lock` stays in scope here, so the winner still holds it while the parent counts the
            // outcomes and tries for itself.
            pause();  // holds what it has until killed
            _exit(0);
        }
        children.push_back(child);
    }
    const std::string all(Starts, 'g');
    // One write releases all six children together, which makes them compete for the lock.
    ASSERT_EQ(write(go[1], all.data(), all.size()), ssize_t(all.size()));
    std::string outcomes;
    // Each read blocks until another child has answered, so the counts below cover all six
    // attempts.
    while (outcomes.size() < size_t(Starts)) {
        char c;
        ASSERT_EQ(read(results[0], &c, 1), 1);
        outcomes += c;
    }
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), '0' + int(InstanceLock::Outcome::Taken)), 1) << outcomes;
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), '0' + int(InstanceLock::Outcome::HeldElsewhere)),
              Starts - 1)
        << outcomes;
    // The children are still paused, so the parent is refused too. The lock for ":6" is a
    // different file in the same directory and is free.
    EXPECT_EQ(InstanceLock::Take(runtime, ":5", 0ms).outcome(), InstanceLock::Outcome::HeldElsewhere);
    EXPECT_EQ(InstanceLock::Take(runtime, ":6", 0ms).outcome(), InstanceLock::Outcome::Taken) << "another display";
    // SIGKILL gives the holder no chance to tidy up. waitpid makes sure each child is gone before
    // the lock is tried again; without it the next Take could still find the lock held.
    for (pid_t child : children) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(InstanceLock::Take(runtime, ":5", 0ms).outcome(), InstanceLock::Outcome::Taken)
        << "a killed holder holds nothing";
    struct stat info {};
    ASSERT_EQ(stat(runtime.c_str(), &info), 0);
    // The test never created `runtime`, so this directory and its owner-only mode come from Take.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (int fd : {go[0], go[1], results[0], results[1]}) close(fd);
}

TEST(InstanceLock, ReleasedAtOnceAndWaitedFor) {
    testing::TempDir dir;
    InstanceLock first = InstanceLock::Take(dir.Path(), ":1", 0ms);
    ASSERT_EQ(first.outcome(), InstanceLock::Outcome::Taken);
    // The thread uses `first` by reference, so it is joined before `first` goes out of scope. Its
    // 100 ms delay is far shorter than the 10 s Take may wait, so Take has to succeed by waiting
    // rather than at the first try.
    std::thread releaser([&first] {
        std::this_thread::sleep_for(100ms);
        first.Release();
    });
    EXPECT_EQ(InstanceLock::Take(dir.Path(), ":1", 10s).outcome(), InstanceLock::Outcome::Taken)
        << "taken once the holder lets go, within the wait";
    releaser.join();
}

// A directory someone else could write, or a link in its place, decides nothing.
TEST(InstanceLock, APlaceOthersCouldWriteIsRefused) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "open");
    // The mode is set by chmod because the umask would trim it at creation. The parent directory
    // is made owner-only below, so a refusal comes from the entry itself and not from what
    // surrounds it.
    ASSERT_EQ(chmod((dir / "open").c_str(), 0777), 0);
    std::filesystem::create_directory_symlink(dir / "open", dir / "link");
    ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
    for (const char* name : {"open", "link"}) {
        EXPECT_EQ(InstanceLock::Take(dir / name, ":1", 0ms).outcome(), InstanceLock::Outcome::Unavailable) << name;
    }
}

TEST(SpawnDetached, ArgumentsReachTheProgramAsTheyAre) {
    testing::TempDir dir;
    // A shell would split this at the space and run what follows the ";".
    const std::filesystem::path file = dir.Path() / "a b;touch injected";
    ASSERT_TRUE(platform::SpawnDetached("/usr/bin/touch", {file.string()}));
    // The program runs on its own after SpawnDetached returns, so its effect has to be waited for.
    // Only then does the absence of "injected" mean anything.
    EXPECT_TRUE(WaitForFile(file));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "injected"));
}

// A program that cannot be started is reported through the return value, so the caller learns of
// it at once.
TEST(SpawnDetached, MissingProgramIsAFailure) {
    EXPECT_FALSE(platform::SpawnDetached("/nonexistent/ticker", {"R"}));
}

// The fields of /proc/PID/stat after the command's closing parenthesis, from field 3 on.
std::vector<std::string> StatFields(const std::string& stat) {
    // The command may itself hold spaces or parentheses, so the split starts after the last ")".
    // Field n of the file is then index n - 3 here: field 19 is index 16 and field 41 is index 38.
    // An empty line gives no fields.
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

TEST(SpawnDetached, TheChildRunsAtNormalPriorityWhileTheSpawningThreadIsIdle) {
    testing::TempDir dir;
    const std::filesystem::path stat = dir.Path() / "stat";
    // A thread of its own takes the lowered priority, because an unprivileged thread may be unable
    // to raise itself again. A failing ASSERT returns from this lambda only; the test then goes on
    // to wait for the file.
    std::thread([&] {
        platform::LowerThreadToIdle();
        const int policyBefore = sched_getscheduler(0);
        // /proc/self is the cat process, which inherits its policy and nice value from the shell
        // that SpawnDetached started, so the file shows what the spawned program was given.
        ASSERT_TRUE(platform::SpawnDetached("/bin/sh", {"-c", "cat /proc/self/stat > '" + stat.string() + "'"}));
        EXPECT_EQ(sched_getscheduler(0), policyBefore) << "the spawning thread is left as it was";
        // Linux keeps the nice value per thread, so it is asked for by thread id.
        EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))), 19);
    }).join();
    ASSERT_TRUE(WaitForFile(stat));
    std::string line;
    // Tries for up to about a second, opening the file anew each time, until a first line can be
    // read.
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
    // RLIMIT_NICE allows nice values down to 20 minus the limit, so a limit of 20 is just enough
    // to return to 0. Without that right the nice value is not checked.
    if (geteuid() == 0 || limit.rlim_cur >= 20) {
        EXPECT_EQ(fields[16], "0") << "field 19, the nice value";
    }
}

TEST(ThreadPriority, WorkerThreadsGoIdleForGood) {
    // On a thread of its own, so the test's main thread keeps its priority.
    std::thread([] {
        platform::LowerThreadToIdle();
        // Both measures are checked: the weakest nice value, 19, and the idle scheduling class.
        EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))), 19);
        EXPECT_EQ(sched_getscheduler(0), SCHED_IDLE);
    }).join();
}

TEST(ThreadPriority, TheUiThreadStaysNormalAndRisesAsFarAsPermitted) {
    std::thread([] {
        const id_t self = id_t(syscall(SYS_gettid));
        // Measured rather than taken as 0, because the thread inherits whatever nice value the
        // test was started with.
        const int normal = getpriority(PRIO_PROCESS, self);
        platform::LinuxThreadPriority priority;
        EXPECT_EQ(getpriority(PRIO_PROCESS, self), normal) << "creating it lowers nothing";
        priority.Raise();
        const int raised = getpriority(PRIO_PROCESS, self);
        if (priority.MayRaise()) {
            // Raising lowers the nice value by 5 but not below -20: from 0 it gives -5, and from
            // -18 it gives -20. Where it is not permitted, Raise() changes nothing.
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
    // These writes come before the load, which therefore reports no first run. Symbols and refresh
    // interval are not written here, so the values expected for them below are the ones used when
    // nothing is stored.
    s.store.WriteSetting(settings::SettingId::Weather, 1);
    s.store.WriteSetting(settings::SettingId::MyOrvia, 1);
    s.store.WriteText(settings::names::UserId, "jo ann smith");
    s.store.WriteText(settings::names::Password, "open sesame");
    settings::LiveSettings live;
    const settings::LoadOutcome outcome = settings::LoadLiveSettings(s.store, live);
    EXPECT_FALSE(outcome.firstRun);
    EXPECT_TRUE(live.useMyOrvia) << "both login strings are there";
    const settings::LoginSnapshot login = live.Login();
    // Spaces become "+", in the snapshot only; the store was given the plain text.
    EXPECT_EQ(login.userId, "jo+ann+smith");
    EXPECT_EQ(login.password, "open+sesame");
    EXPECT_EQ(login.stockSymbols, "^DJI+^SPC+^IXIC+^XAM+IBM+INTC+MSFT");
    EXPECT_EQ(live.refreshMinutes, 15);
}

TEST(LiveSettings, FirstRunLiveValues) {
    testing::TempDir dir;
    settings::SettingsContext s = settings::OpenSettings(dir.Path() / "registry.sqlite");
    settings::LiveSettings live;
    // Nothing has been written to this hive, which makes the load a first run. The refresh
    // interval is then 30 minutes, against 15 in the test above, where settings were stored but no
    // interval.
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
