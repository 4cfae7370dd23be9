// An UpdateCycle wired to a content service on loopback, to a private program
// directory and hive, and to call-outs that record what the window would be asked.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "answer_bytes.h"
#include "fake_service.h"
#include "kestrane/feed/update_cycle.h"
#include "kestrane/settings/settings_context.h"
#include "loopback_server.h"
#include "support/temp_dir.h"

namespace kestrane::feed::testing {

using kestrane::testing::TempDir;

inline const std::string FixedStatusLine = "LAST UPDATED: Saturday, December 19, 2026  1:05 PM";

class CycleRig {
public:
    CycleRig() {
        SetDataServer(server.Url("/ktr/update"));
        service.Answer("/ktr/update", WorkedAnswer());
        dir.Write("ticker", "the program");
        metrics.Publish(std::make_shared<const display::TextMetrics>(CountingMetrics()));
        MakeCycle(platform::OpenHttpSession);
    }
    ~CycleRig() {
        service.Release();
        cycle.reset();
    }
    CycleRig(const CycleRig&) = delete;
    CycleRig& operator=(const CycleRig&) = delete;

    // The thread keeps the test's priority: tests run in parallel, and a thread at
    // idle priority could wait long behind them. One test checks the real lowering.
    // The program's files lie beside it in dir unless files says otherwise.
    void MakeCycle(HttpSessionOpener openSession, std::function<void()> lowerThreadPriority = {},
                   std::optional<platform::ProgramFiles> files = {}) {
        cycle.reset();
        UpdateCycleConfig config{.store = settingsContext.store,
                                 .files = files.value_or(platform::ProgramFiles::Beside(dir.Path())),
                                 .programFile = dir.Path() / "ticker",
                                 .openSession = std::move(openSession),
                                 .now = [] { return UpdateTimeText{"Saturday, December 19, 2026", "1:05 PM"}; },
                                 .lowerThreadPriority = std::move(lowerThreadPriority),
                                 .builtInLoginUrl = server.Url("/bin/ktrlogin?login="),
                                 .builtInDataUrl = server.Url("/ktr/update"),
                                 .updateHost = server.Url(""),
                                 .downloadHost = server.Url(""),
                                 .serviceUnreachable = [this](const std::string& url) { Record(unreachable_, url); }};
        UpdateCycleShared shared{feed, programUpdate, fetchInProgress, textReady, scroll, frame, metrics};
        UpdateCycleWindow window{
            .repaint = [this] { RecordShown(); if (onRepaint) onRepaint(); },
            .showStatusLine = [this](const std::string& line) { RecordStatusLine(line); },
            .close = [this] { ++closes; },
            .startUpdater = {},
            .retryAfter = [this](std::chrono::seconds delay) { Record(retries_, delay); }};
        cycle = std::make_unique<UpdateCycle>(std::move(config), shared, std::move(window));
    }

    void SetDataServer(std::string_view url) {
        settingsContext.hive->SetValue(settings::TickerKeyPath, settings::names::DataServer,
                                       platform::HiveValue::Sz(url, 100));
    }

    bool WaitIdle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fetchInProgress && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return !fetchInProgress;
    }

    // One whole cycle, as a window would request it.
    void Start() {
        ASSERT_TRUE(cycle->StartUpdate({}));
        ASSERT_TRUE(WaitIdle());
    }

    // The text of each frame the window was asked to repaint, in order.
    std::vector<std::string> Shown() {
        std::lock_guard lock(recordMutex_);
        return shown_;
    }
    std::vector<std::string> StatusLines() {
        std::lock_guard lock(recordMutex_);
        return statusLines_;
    }
    // The delays the window was asked to try again after, and the URLs found unreachable.
    std::vector<std::chrono::seconds> Retries() {
        std::lock_guard lock(recordMutex_);
        return retries_;
    }
    std::vector<std::string> Unreachable() {
        std::lock_guard lock(recordMutex_);
        return unreachable_;
    }

    FakeService service;
    LoopbackServer server{[this](httplib::Server& s) {
        for (const std::string path : {"/ktr/update", "/bin/ktrlogin", "/ion/ticker.ex_"})
            s.Get(path, [this, path](const httplib::Request&, httplib::Response& res) { service.Handle(path, res); });
    }};
    TempDir dir;
    settings::SettingsContext settingsContext = settings::OpenSettings(dir.Path() / "registry.sqlite");
    FeedState feed;
    ProgramUpdateState programUpdate;
    std::atomic<bool> fetchInProgress{false};
    std::atomic<bool> textReady{false};
    display::ScrollState scroll;
    display::TickerFrameSlot frame;
    display::TextMetricsSlot metrics;
    std::atomic<int> closes{0};
    std::function<void()> onRepaint;  // also called on the UpdateThread at each repaint

private:
    void RecordShown() {
        const auto latest = frame.Latest();
        std::lock_guard lock(recordMutex_);
        shown_.push_back(latest ? latest->text : std::string());
    }
    void RecordStatusLine(const std::string& line) {
        std::lock_guard lock(recordMutex_);
        statusLines_.push_back(line);
    }

    template <typename T>
    void Record(std::vector<T>& list, T value) {
        std::lock_guard lock(recordMutex_);
        list.push_back(std::move(value));
    }

    std::mutex recordMutex_;
    std::vector<std::string> shown_;
    std::vector<std::string> statusLines_;
    std::vector<std::chrono::seconds> retries_;
    std::vector<std::string> unreachable_;

public:
    std::unique_ptr<UpdateCycle> cycle;  // last: it goes first, while all it uses is there
};

class CycleFixture : public ::testing::Test, public CycleRig {};

}  // namespace kestrane::feed::testing
