// The state that the program's windows share, owned by main() and passed by
// reference: the settings store, the live settings, the scroll state and the frame
// text slot, the mode chosen at start, the Preferences' own state and the platform
// services.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "kestrane/display/ticker_frame.h"
#include "kestrane/feed/feed_state.h"
#include "kestrane/feed/program_update.h"
#include "kestrane/platform/instance_messages.h"
#include "kestrane/platform/priority.h"
#include "kestrane/platform/screen_saver.h"
#include "kestrane/platform/tray_dock.h"
#include "kestrane/prefs/preferences_state.h"
#include "kestrane/settings/settings_context.h"
#include "kestrane/settings/live_settings.h"
#include "kestrane/shell/presentation_mode.h"

namespace kestrane::shell {

struct PlatformServices {
    std::unique_ptr<platform::InstanceMessages> messages;  // never null once running
    std::unique_ptr<platform::TrayDock> dock;              // null without an X display for it
    std::unique_ptr<platform::ScreenSaver> saver;          // null without MIT-SCREEN-SAVER
    platform::LinuxThreadPriority priority;
};

// main() makes it before the windows and drops it after them, so nothing that a
// window or the UpdateThread touches is freed while they run. The TickerWindow's
// update cycle joins the UpdateThread before this state goes, aborting its transfer
// first, so that join is prompt; a thread that does not end within a bound (stuck
// in a file system call) is left to end with the process, which then exits without
// dropping this state.
struct ProgramState {
    explicit ProgramState(settings::SettingsContext opened) : settings(std::move(opened)) {}

    settings::SettingsContext settings;
    settings::LiveSettings live;
    display::ScrollState scroll;
    display::TickerFrameSlot frame;
    PresentationMode mode = PresentationMode::Floating;
    bool dockedAtEdge = false;              // Docked in a strip of our own, not in a tray
    bool inSaverMode = false;               // "Screen Saver Mode" at start
    platform::XWindowId saverWindow = 0;    // SaverWindow: the running saver's window, or 0
    bool leavingSaver = false;              // LeavingSaver
    feed::FeedState feed;                   // RebuildFromCache, FirstCycle and the login flags
    feed::ProgramUpdateState programUpdate;
    display::TextMetricsSlot metrics;       // the current fonts' widths, for the UpdateThread
    std::atomic<bool> fetchInProgress{false};
    std::atomic<bool> textReady{false};
    // The last link clicked could be handed to no browser: the strip says so until one opens.
    std::atomic<bool> browserMissing{false};
    int sizeDivisor = 3;
    prefs::PreferencesState preferences;  // across the openings of the Preferences sheet
    std::function<std::string()> standingNotices;  // what the ticker text ends with (standing_notices.h)

    const settings::SettingsStore& Store() const { return settings.store; }
};

}  // namespace kestrane::shell
