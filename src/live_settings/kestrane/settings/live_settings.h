// The live copies of the settings that the TickerWindow loads when it is created,
// and the first-run defaults. One LiveSettings is owned by the application and
// passed by reference; nothing here is global.
//
// The UI thread owns every plain member. The login strings and the stock symbols
// are also read by the UpdateThread, so they sit behind a mutex and are handed out
// as one consistent LoginSnapshot.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "kestrane/display/ticker_colors.h"
#include "kestrane/settings/settings_store.h"

namespace kestrane::settings {

struct ContentFlags {
    bool usHeadlines = false, worldHeadlines = false, businessHeadlines = false;
    bool politicsHeadlines = false, technologyHeadlines = false, sportsHeadlines = false;
    bool entertainmentHeadlines = false, stockQuotes = false, weather = false;
};

struct LoginSnapshot {
    std::string userId;    // spaces already "+", as the login request wants them
    std::string password;  // likewise
    std::string stockSymbols;
};

class LiveSettings {
public:
    bool useMyOrvia = false;
    ContentFlags content;
    bool showInSaver = false;
    bool undocked = false;  // "Dock in Taskbar" 1: Floating
    int32_t storiesPerTopic = 10;
    int32_t temperatureUnit = 0;
    std::string airports;
    bool serviceBranding = false;
    int32_t refreshMinutes = 15;
    std::string statusLine;
    bool autoRefresh = true;
    int32_t tickerSpeed = 2;
    bool alwaysOnTop = false;
    bool pauseOnMouseOver = false;
    MotionChoice motion = MotionChoice::AsDesktop;
    // The desktop asks for less motion; the program reads it at start.
    bool desktopReducesMotion = false;
    // Step, by the stored choice or, unset, by the desktop.
    bool Steps() const;
    display::TickerColors colors;

    LoginSnapshot Login() const;
    void SetLogin(std::string userId, std::string password);
    void SetStockSymbols(std::string symbols);

private:
    mutable std::mutex loginMutex_;
    LoginSnapshot login_;
};

// What the creation asks of the window besides the values.
struct LoadOutcome {
    bool openSignUpPage = false;  // "Register for MyOrvia" was set (and is now stored 0)
    bool firstRun = false;        // the first-run defaults were applied and stored
};

// Loads every live value in the creation order (sign-up request, colours, flags,
// login, the "My Orvia!" check, stories, unit, airports, first run, branding,
// symbols, refresh, StatusLine, "Auto Update", speed, "Always On Top").
LoadOutcome LoadLiveSettings(const SettingsStore& store, LiveSettings& live);

// The stored "Motion"; a value other than Scroll or Step reads as AsDesktop.
MotionChoice ReadMotionChoice(const SettingsStore& store);

}  // namespace kestrane::settings
