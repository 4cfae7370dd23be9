// Update archives made here, as tar makes them (ustar), and damaged on purpose.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kestrane::testing {

// Builds a ustar archive in memory from a list of names, contents and types. For each entry
// UstarArchive adds a 512-byte header from UstarHeader and then the bytes, filled up to a whole
// block. Two zero blocks end the archive.
struct ArchiveEntry {
    std::string name;
    std::string bytes;
    char type = '0';  // '0' a file, '2' a symbolic link, '5' a directory
};

inline std::string UstarHeader(const ArchiveEntry& entry) {
    std::string header(512, '\0');
    header.replace(0, entry.name.size(), entry.name);
    auto octal = [&](size_t offset, size_t width, unsigned long long value) {
        char text[24];
        // Leaves the field's last byte as the zero from the fill: size 5 in width 12 becomes
        // "00000000005" and a zero byte.
        std::snprintf(text, sizeof text, "%0*llo", int(width - 1), value);
        header.replace(offset, width - 1, text);
    };
    octal(100, 8, 0755);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, entry.bytes.size());
    octal(136, 12, 1797642123);
    header[156] = entry.type;
    header.replace(257, 6, std::string("ustar\0", 6));
    header.replace(263, 2, "00");
    // The checksum counts its own field as eight spaces, so they must be in place before the sum.
    header.replace(148, 8, std::string(8, ' '));
    unsigned long sum = 0;
    for (unsigned char c : header) sum += c;
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06lo", sum);
    header.replace(148, 7, std::string(checksum, 6) + '\0');
    return header;
}

inline std::string UstarArchive(const std::vector<ArchiveEntry>& entries) {
    std::string archive;
    for (const ArchiveEntry& entry : entries) {
        archive += UstarHeader(entry);
        archive += entry.bytes;
        // The outer remainder avoids a needless block: 5 bytes get 507 zeros, 512 or none get 0.
        archive.append((512 - entry.bytes.size() % 512) % 512, '\0');
    }
    archive.append(1024, '\0');
    return archive;
}

}  // namespace kestrane::testing
