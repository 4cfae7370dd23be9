// The moment of an update as the system locale writes it, for the StatusLine: the
// locale's long date and its short time (hours and minutes), converted to ticker
// bytes. Qt's locale data does the formatting, so this lives in a library of its
// own and the update cycle itself stays free of Qt.
#pragma once

#include <chrono>
#include <string>

#include "kestrane/feed/update_cycle.h"

namespace kestrane::feed {

// `when` in the local time zone. localeName empty: the system locale (LC_ALL,
// LC_TIME, LANG); otherwise a name such as "de_DE". Spaces of every kind become
// plain spaces; a character the code page cannot hold becomes "?".
UpdateTimeText LocaleUpdateTime(std::chrono::system_clock::time_point when, const std::string& localeName = {});

}  // namespace kestrane::feed
