// Opening the settings of this user: the hive file, its secret box and the store over them.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "kestrane/platform/hive.h"
#include "kestrane/settings/settings_store.h"

namespace kestrane::settings {

// Owns the hive the store reads. Movable: the hive lives on the heap, so the store's
// reference to it stays valid.
struct SettingsContext {
    std::unique_ptr<platform::Hive> hive;  // never null
    SettingsStore store;
    bool hiveOpened = false;  // false: reads give the defaults and what the run wrote; writes fail
    bool readOnly = false;    // opened, but every write fails
    std::string problem;      // why the hive file cannot be read; empty when it was opened
    std::filesystem::path setAsideAs;  // where a broken hive file was moved; empty when none was
};

// The hive at hiveFile, its secrets in SecretBox::KeyFileFor(hiveFile).
SettingsContext OpenSettings(const std::filesystem::path& hiveFile);

// OpenSettings(platform::DefaultHivePath()).
SettingsContext OpenDefaultSettings();

// As OpenSettings, but a file that holds no hive (not a database, damaged) is moved
// aside (platform::SetAsideBrokenHive) and a fresh hive is made in its place, which
// then holds nothing: the program's first run. A file that cannot be moved is left
// as it is, and the settings are then those of a hive that cannot be opened.
SettingsContext OpenSettingsSettingBrokenAside(const std::filesystem::path& hiveFile,
                                               std::chrono::system_clock::time_point now);

}  // namespace kestrane::settings
