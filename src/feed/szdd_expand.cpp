// SZDD expansion with libmspack, reading from memory and writing one output file.
//
// libmspack reaches files only through an mspack_system of the caller's; ours serves
// the input from the caller's bytes and counts what goes out, refusing any byte past
// the header's length. The output is a ReplacingFile, so it takes its name only when
// complete and never writes through a link.
#include "kestrane/feed/szdd_expand.h"

#include "kestrane/feed/program_update_file.h"

#include <mspack.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <type_traits>

namespace kestrane::feed {
namespace {

// One expansion: where its bytes come from and go, and what reached the output.
struct ExpandJob {
    std::string_view input;
    ReplacingFile& output;
    uint64_t outputLimit = 0;  // the header's length, set before extraction
    uint64_t written = 0;      // bytes that reached the output file
    bool writeFailed = false;
};

// What one open "file" of the expander is: the input bytes or the output file.
struct ExpandHandle {
    ExpandJob* job = nullptr;
    bool isInput = true;
    size_t position = 0;  // input only
};

// mspack_system first, so libmspack's pointer to it is a pointer to the whole.
struct ExpandSystem {
    mspack_system base;
    ExpandJob* job;
};
static_assert(std::is_standard_layout_v<ExpandSystem>);

ExpandHandle* HandleOf(mspack_file* file) { return reinterpret_cast<ExpandHandle*>(file); }

mspack_file* Open(mspack_system* self, const char*, int mode) {
    ExpandJob& job = *reinterpret_cast<ExpandSystem*>(self)->job;
    // No exception may cross libmspack's C frames.
    auto* handle = new (std::nothrow) ExpandHandle{&job};
    if (handle == nullptr) return nullptr;
    if (mode == MSPACK_SYS_OPEN_WRITE) {
        handle->isInput = false;
        if (!job.output.IsOpen()) {
            delete handle;
            return nullptr;
        }
    } else if (mode != MSPACK_SYS_OPEN_READ) {
        delete handle;
        return nullptr;
    }
    return reinterpret_cast<mspack_file*>(handle);
}

void Close(mspack_file* file) { delete HandleOf(file); }

int Read(mspack_file* file, void* buffer, int bytes) {
    ExpandHandle* handle = HandleOf(file);
    if (!handle->isInput || bytes < 0) return -1;
    const std::string_view input = handle->job->input;
    const size_t count = std::min(size_t(bytes), input.size() - handle->position);
    std::memcpy(buffer, input.data() + handle->position, count);
    handle->position += count;
    return int(count);
}

int Write(mspack_file* file, void* buffer, int bytes) {
    ExpandHandle* handle = HandleOf(file);
    if (handle->isInput || bytes < 0) return -1;
    ExpandJob& job = *handle->job;
    if (uint64_t(bytes) > job.outputLimit - job.written) return -1;  // more than the header said
    if (!job.output.Write(std::string_view(static_cast<const char*>(buffer), size_t(bytes)))) {
        job.writeFailed = true;
        return -1;
    }
    job.written += uint64_t(bytes);
    return bytes;
}

int Seek(mspack_file* file, off_t offset, int mode) {
    ExpandHandle* handle = HandleOf(file);
    if (!handle->isInput) return -1;  // the expander only seeks in its input
    const int64_t size = int64_t(handle->job->input.size());
    int64_t base = 0;
    if (mode == MSPACK_SYS_SEEK_CUR) base = int64_t(handle->position);
    else if (mode == MSPACK_SYS_SEEK_END) base = size;
    else if (mode != MSPACK_SYS_SEEK_START) return -1;
    const int64_t target = base + int64_t(offset);
    if (target < 0 || target > size) return -1;
    handle->position = size_t(target);
    return 0;
}

off_t Tell(mspack_file* file) {
    ExpandHandle* handle = HandleOf(file);
    return off_t(handle->isInput ? handle->position : handle->job->written);
}

void Message(mspack_file*, const char*, ...) {}  // failures are silent
void* Alloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void Free(void* pointer) { std::free(pointer); }
void Copy(void* source, void* destination, size_t bytes) { std::memmove(destination, source, bytes); }

// Closes the header and destroys the decompressor on every way out.
class SzddReader {
public:
    explicit SzddReader(mspack_system* system) : decompressor_(mspack_create_szdd_decompressor(system)) {}
    ~SzddReader() {
        if (header_ != nullptr) decompressor_->close(decompressor_, header_);
        if (decompressor_ != nullptr) mspack_destroy_szdd_decompressor(decompressor_);
    }
    SzddReader(const SzddReader&) = delete;
    SzddReader& operator=(const SzddReader&) = delete;

    msszddd_header* Open() {
        if (decompressor_ != nullptr) header_ = decompressor_->open(decompressor_, "input");
        return header_;
    }
    bool Extract() { return decompressor_->extract(decompressor_, header_, "output") == MSPACK_ERR_OK; }

private:
    msszdd_decompressor* decompressor_;
    msszddd_header* header_ = nullptr;
};

bool ExtractInto(ExpandJob& job, mspack_system* system) {
    SzddReader reader(system);
    msszddd_header* header = reader.Open();
    if (header == nullptr || header->length <= 0 || uint64_t(header->length) > MaxExpandedBytes) return false;
    job.outputLimit = uint64_t(header->length);
    return reader.Extract();
}

}  // namespace

std::optional<uint64_t> ExpandSzdd(std::string_view compressed, const std::filesystem::path& output) {
    ReplacingFile file(output);
    ExpandJob job{compressed, file};
    ExpandSystem system{{Open, Close, Read, Write, Seek, Tell, Message, Alloc, Free, Copy, nullptr}, &job};
    // The expander's own result is not enough: a cut-off input still "succeeds".
    const bool extracted = ExtractInto(job, &system.base);
    if (!extracted || job.writeFailed || job.written != job.outputLimit || !file.Commit()) {
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        return std::nullopt;
    }
    return job.written;
}

}  // namespace kestrane::feed
