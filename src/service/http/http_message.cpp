// Header lookup of HttpRequest; files held open for an answer.
#include "kestrane/service/http/http_message.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane::service {

std::string HttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    }
    return {};
}

// Opened first and examined through the descriptor, so what is checked is what is sent.
std::shared_ptr<const OpenFile> OpenFile::Open(const std::filesystem::path& path, std::uint64_t limit) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) > limit) {
        close(fd);
        return nullptr;
    }
    auto modified = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
    return std::shared_ptr<const OpenFile>(new OpenFile(fd, static_cast<std::uint64_t>(status.st_size), modified));
}

OpenFile::~OpenFile() { close(fd_); }

}  // namespace kestrane::service
