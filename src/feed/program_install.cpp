// The updater's part of the self-update: the archive's two files put in place.
#include "kestrane/feed/program_install.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>

#include "kestrane/feed/program_update_file.h"

namespace kestrane::feed {
namespace {

namespace fs = std::filesystem;

constexpr size_t BlockSize = 512;
constexpr std::array<std::string_view, 2> MemberNames = {TickerProgramFile, HttpHelperProgramFile};

// A NUL-terminated field of a header block, at most `size` bytes.
std::string_view Field(std::string_view header, size_t offset, size_t size) {
    std::string_view field = header.substr(offset, size);
    return field.substr(0, field.find('\0'));
}

// An octal number field (digits, then spaces or NULs); nullopt when malformed.
std::optional<uint64_t> OctalField(std::string_view header, size_t offset, size_t size) {
    std::string_view field = header.substr(offset, size);
    uint64_t value = 0;
    size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    const size_t first = i;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (value > (UINT64_MAX >> 3)) return std::nullopt;
        value = value * 8 + uint64_t(field[i] - '0');
    }
    if (i == first) return std::nullopt;
    for (; i < field.size(); ++i) {
        if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
    }
    return value;
}

// The header's checksum: its bytes summed with the checksum field taken as spaces.
bool ChecksumMatches(std::string_view header) {
    const std::optional<uint64_t> stored = OctalField(header, 148, 8);
    uint64_t sum = 0;
    for (size_t i = 0; i < BlockSize; ++i) sum += (i >= 148 && i < 156) ? uint64_t(' ') : uint8_t(header[i]);
    return stored && *stored == sum;
}

bool IsEndBlock(std::string_view block) { return block.find_first_not_of('\0') == std::string_view::npos; }

bool IsMemberName(std::string_view name) {
    for (std::string_view wanted : MemberNames) {
        if (name == wanted) return true;
    }
    return false;
}

fs::path PreviousOf(const fs::path& file) { return file.string() + std::string(PreviousFileSuffix); }

// NAME.previous becomes a second name of the file now at NAME, which so stays in
// place until the new one is renamed over it; no file there, nothing is kept.
bool KeepPrevious(const fs::path& file) {
    std::error_code error;
    fs::remove(PreviousOf(file), error);
    if (error) return false;
    if (!fs::exists(file, error)) return !error;
    return link(file.c_str(), PreviousOf(file).c_str()) == 0;
}

}  // namespace

std::optional<std::vector<UpdateMember>> ReadUpdateArchive(std::string_view archive) {
    std::vector<UpdateMember> members;
    size_t at = 0;
    while (true) {
        if (archive.size() - at < BlockSize) return std::nullopt;  // no end blocks
        const std::string_view header = archive.substr(at, BlockSize);
        at += BlockSize;
        if (IsEndBlock(header)) break;
        if (!ChecksumMatches(header) || Field(header, 257, 5) != "ustar") return std::nullopt;
        const char type = header[156];
        const std::string_view name = Field(header, 0, 100);
        if ((type != '0' && type != '\0') || !Field(header, 345, 155).empty() || !IsMemberName(name))
            return std::nullopt;
        for (const UpdateMember& member : members) {
            if (member.name == name) return std::nullopt;
        }
        const std::optional<uint64_t> size = OctalField(header, 124, 12);
        if (!size || *size > archive.size() - at) return std::nullopt;
        members.push_back({std::string(name), std::string(archive.substr(at, size_t(*size)))});
        const size_t padded = (size_t(*size) + BlockSize - 1) / BlockSize * BlockSize;
        if (padded > archive.size() - at) return std::nullopt;
        at += padded;
    }
    if (members.size() != MemberNames.size()) return std::nullopt;
    if (members.front().name != TickerProgramFile) std::swap(members.front(), members.back());
    return members;
}

bool InstallUpdate(const fs::path& directory, const std::vector<UpdateMember>& members) {
    // Every new file complete on disk before the first one takes its name.
    std::vector<std::unique_ptr<ReplacingFile>> written;
    for (const UpdateMember& member : members) {
        if (!IsMemberName(member.name)) return false;
        auto file = std::make_unique<ReplacingFile>(directory / member.name);
        if (!file->Write(member.bytes) || !file->MakeExecutable()) return false;
        written.push_back(std::move(file));
    }
    // Every file replaced keeps its second name first: a roll-back then puts back
    // this update's previous files, never those of an update before it.
    for (size_t i = 0; i < members.size(); ++i) {
        if (!KeepPrevious(directory / members[i].name)) {
            for (size_t j = 0; j <= i; ++j) {
                std::error_code ignored;
                fs::remove(PreviousOf(directory / members[j].name), ignored);
            }
            return false;
        }
    }
    for (size_t i = 0; i < members.size(); ++i) {
        if (!written[i]->Commit()) {
            RollBackUpdate(directory);
            return false;
        }
    }
    return true;
}

bool RollBackUpdate(const fs::path& directory) {
    bool back = true;
    for (std::string_view name : MemberNames) {
        const fs::path file = directory / name;
        std::error_code error;
        if (!fs::exists(PreviousOf(file), error)) continue;
        fs::rename(PreviousOf(file), file, error);
        back = back && !error;
    }
    return back;
}

}  // namespace kestrane::feed
