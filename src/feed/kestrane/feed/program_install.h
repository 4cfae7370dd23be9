// What the updater ("Update.exe") does with the expanded download ("ktrtemp.exe"):
// a ustar archive that carries the ticker and its HTTP helper together, so that the
// two always come from one build. The updater replaces each file by an atomic
// rename, keeps the one it replaced as NAME.previous for one roll-back, and puts the
// previous ones back when the new ticker does not start.
//
// The archive was checked against the maker's signature before the ticker wrote it
// (kestrane/feed/program_update.h); here its form is checked: exactly the two files,
// plain files, each once, nothing outside the program directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::feed {

inline constexpr std::string_view TickerProgramFile = "ticker";
inline constexpr std::string_view HttpHelperProgramFile = "ticker-http";
inline constexpr std::string_view PreviousFileSuffix = ".previous";

struct UpdateMember {
    std::string name;   // TickerProgramFile or HttpHelperProgramFile
    std::string bytes;
};

// The two members of a well-formed update archive, the ticker first; nullopt for
// anything else (another or a missing member, a link, a damaged header or size).
std::optional<std::vector<UpdateMember>> ReadUpdateArchive(std::string_view archive);

// Writes every member beside the others in `directory` (executable, owner-writable),
// keeps each file it replaces as NAME.previous and renames the new one into place.
// false when a step fails; the files replaced by then are put back.
bool InstallUpdate(const std::filesystem::path& directory, const std::vector<UpdateMember>& members);

// Puts every NAME.previous back in place of NAME; true when each one that was kept
// is back.
bool RollBackUpdate(const std::filesystem::path& directory);

}  // namespace kestrane::feed
