// The standing notices of the ticker text.
#include "kestrane/shell/standing_notices.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "kestrane/shell/start_up.h"

namespace kestrane::shell {

namespace fs = std::filesystem;

// Builds the notices that follow the ticker's content and decides which of them apply at the
// moment. The single notices only word a caption and body; ErrorNotice clips the body, neutralises
// it and adds the segment marks. StandingNotices returns a function that checks the conditions
// anew on each call and joins the notices in a fixed order, so a notice disappears once its cause
// does, except for the text given at the start.
std::string ErrorNotice(std::string_view caption, std::string_view body) {
    std::string kept(body.substr(0, MaxStandingNoticeBody));
    for (char& c : kept) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // names would turn into question marks.
        if (c == '|' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return " " + std::string(caption) + "  |!" + kept + "  |  ";
}

std::string SetAsideNotice(const fs::path& aside) {
    return ErrorNotice("Settings Reset", "The settings file could not be read; it is kept as " + aside.string() +
                                             " and the ticker starts afresh");
}

std::string UnsavedSettingsNotice(const fs::path& hiveFile) {
    return ErrorNotice("Settings Not Saved", hiveFile.string() +
                                                 " cannot be written; changes are kept until the ticker ends");
}

std::string MissingFileNotice(const std::vector<fs::path>& lookedAt) {
    std::string places;
    for (const fs::path& place : lookedAt) {
        if (!places.empty()) places += " nor ";
        places += place.string();
    }
    return ErrorNotice("Program File Missing", "Cannot reach the news without " + places);
}

std::string NoBrowserNotice() {
    return ErrorNotice("No Web Browser", "Links cannot be opened: install xdg-utils, or choose a browser with "
                                         "\"xdg-settings set default-web-browser NAME.desktop\"");
}

// Both pointers are captured as they are, so the flag behind browserMissing must outlive the
// returned function just as the hive must.
std::function<std::string()> StandingNotices(std::string atStart, const platform::Hive* watchedHive,
                                             fs::path hiveFile, platform::ProgramFiles files,
                                             const std::atomic<bool>* browserMissing) {
    struct Told {
        std::atomic<bool> unsaved{false}, missing{false};
    };
    // Shared because std::function needs a copyable target and atomics cannot be copied; copies of
    // the function thus also share what has been said.
    auto told = std::make_shared<Told>();
    return [atStart = std::move(atStart), watchedHive, hiveFile = std::move(hiveFile), files = std::move(files), told,
            browserMissing] {
        std::string notices = atStart;
        if (watchedHive != nullptr && watchedHive->WritesKeptInMemory()) {
            // exchange hands back the old value, so just one call prints, even if two run at once.
            if (!told->unsaved.exchange(true)) {
                std::fprintf(stderr, "ticker: settings not saved: %s cannot be written\n", hiveFile.c_str());
            }
            notices += UnsavedSettingsNotice(hiveFile);
        }
        if (!files.Present(platform::ProgramFile::HttpHelper)) {
            const std::vector<fs::path> places = files.Candidates(platform::ProgramFile::HttpHelper);
            if (!told->missing.exchange(true)) {
                // stderr names the first candidate only, the notice all of them; the list must not
                // be empty here.
                std::fprintf(stderr, "ticker: missing %s\n", places.front().c_str());
            }
            notices += MissingFileNotice(places);
        }
        if (browserMissing != nullptr && browserMissing->load()) notices += NoBrowserNotice();
        return notices;
    };
}

}  // namespace kestrane::shell
