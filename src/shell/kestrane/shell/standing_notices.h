// The notices the ticker text ends with while something of the program's own is
// amiss, so the user is told in the strip itself: settings that could not be read or
// were moved aside as broken, settings that can no longer be stored, a program file
// that is missing, a link that no web browser could be started for. They do not
// replace the content; they follow it.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/platform/hive.h"
#include "kestrane/platform/program_directory.h"

namespace kestrane::shell {

// A caption and an error-coloured body, then the two-space tail. The body keeps at
// most MaxStandingNoticeBody bytes (start_up.h) and a "|" or control byte in it
// becomes "?", so a file name cannot change the text's segments.
std::string ErrorNotice(std::string_view caption, std::string_view body);

// A broken settings file was moved aside and the ticker starts afresh.
std::string SetAsideNotice(const std::filesystem::path& aside);
// The settings file stopped taking writes.
std::string UnsavedSettingsNotice(const std::filesystem::path& hiveFile);
// A program file the ticker needs is in none of the places looked at.
std::string MissingFileNotice(const std::vector<std::filesystem::path>& lookedAt);
// The last link clicked could be handed to no web browser.
std::string NoBrowserNotice();

// What the ticker text ends with, asked afresh for each text (from the UpdateThread;
// the hive must outlive the function): `atStart` (what opening the settings came
// to), then UnsavedSettingsNotice once `watchedHive` (null: none) keeps writes in
// memory, then MissingFileNotice while no HTTP helper is found (each is said once
// on stderr too), then NoBrowserNotice while `browserMissing` (null: none) is set
// (the link-out has said it on stderr).
std::function<std::string()> StandingNotices(std::string atStart, const platform::Hive* watchedHive,
                                             std::filesystem::path hiveFile, platform::ProgramFiles files,
                                             const std::atomic<bool>* browserMissing = nullptr);

}  // namespace kestrane::shell
