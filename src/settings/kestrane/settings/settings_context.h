// Opening the settings of this user: the hive file, its secret box and the store over them.
#pragma once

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
    bool hiveOpened = false;  // false: reads give the defaults and writes do nothing
    bool readOnly = false;    // opened, but every write fails
    std::string problem;      // why the hive file cannot be read; empty when it was opened
};

// The hive at hiveFile, its secrets in SecretBox::KeyFileFor(hiveFile).
SettingsContext OpenSettings(const std::filesystem::path& hiveFile);

// OpenSettings(platform::DefaultHivePath()).
SettingsContext OpenDefaultSettings();

}  // namespace kestrane::settings
