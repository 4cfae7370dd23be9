// Frames and fields between the program and its HTTP helper; see http_wire.h.
#include "http_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kestrane::platform::wire {
namespace {

// Packs the structs exchanged with the helper into tagged byte payloads, unpacks them again, and
// moves payloads as length-prefixed frames. The encoders append fields through Writer and the
// decoders take them back through Reader. Nothing on the wire names a field, so a change of order,
// type or unit has to be made in both halves of a pair. A decoder reads to its end and then yields
// its struct or nullopt.
constexpr std::string_view HelloTag = "KH1";
constexpr std::string_view RequestTag = "KQ1";
constexpr std::string_view AnswerTag = "KA1";

class Writer {
public:
    explicit Writer(std::string_view tag) : out_(tag) {}
    void Text(std::string_view text) {
        Number32(uint32_t(text.size()));
        out_.append(text);
    }
    void Number(int64_t value) {
        // Lowest byte first: 300 (0x12C) goes out as 2C 01 and six zero bytes. A negative value
        // travels as its two's complement bits, which Reader::Number casts back.
        for (int i = 0; i < 8; ++i) out_ += char(uint64_t(value) >> (8 * i) & 0xFF);
    }
    void Texts(const std::vector<std::string>& texts) {
        Number(int64_t(texts.size()));
        for (const std::string& text : texts) Text(text);
    }
    // Moves the buffer out, so a Writer is good for one payload.
    std::string Done() { return std::move(out_); }

private:
    void Number32(uint32_t value) {
        for (int i = 0; i < 4; ++i) out_ += char(value >> (8 * i) & 0xFF);
    }
    std::string out_;
};

// Reads fields in order; after the first short or malformed field every later read
// fails too, so a decoder checks once at its end.
class Reader {
public:
    Reader(std::string_view payload, std::string_view tag) : in_(payload) {
        // A payload of another kind fails here, before a field is read.
        ok_ = in_.substr(0, tag.size()) == tag;
        if (ok_) in_.remove_prefix(tag.size());
    }
    std::string Text() {
        const uint64_t size = Unsigned(4);
        // The claimed size is held against the bytes really left before anything is allocated for
        // it.
        if (!ok_ || size > in_.size()) return Fail();
        std::string text(in_.substr(0, size));
        in_.remove_prefix(size);
        return text;
    }
    int64_t Number() { return int64_t(Unsigned(8)); }
    bool Flag() { return Number() != 0; }
    std::vector<std::string> Texts(size_t maxCount) {
        const int64_t count = Number();
        std::vector<std::string> texts;
        if (count < 0 || uint64_t(count) > maxCount) {
            Fail();
            return texts;
        }
        // Stops at the first bad text. The list may then end in an empty string, which does not
        // matter because Complete() is false and the decoder drops the whole result.
        for (int64_t i = 0; i < count && ok_; ++i) texts.push_back(Text());
        return texts;
    }
    // True when every field was whole and nothing is left over.
    bool Complete() const { return ok_ && in_.empty(); }

private:
    uint64_t Unsigned(size_t bytes) {
        if (!ok_ || in_.size() < bytes) {
            Fail();
            return 0;
        }
        uint64_t value = 0;
        // The step through uint8_t keeps a byte such as 0xFF at 255; a signed char would widen to
        // all ones and spoil the higher bytes.
        for (size_t i = 0; i < bytes; ++i) value |= uint64_t(uint8_t(in_[i])) << (8 * i);
        in_.remove_prefix(bytes);
        return value;
    }
    std::string Fail() {
        ok_ = false;
        return {};
    }

    std::string_view in_;
    bool ok_ = false;
};

// A send may take only part of the data, so this goes on from where the last one stopped. With
// MSG_NOSIGNAL a closed peer shows up as a false result.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// Waits until fd is readable; false when keepWaiting gives up or poll fails.
bool AwaitReadable(int fd, const std::function<bool()>& keepWaiting) {
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        // Without keepWaiting the poll blocks for as long as it takes; with it, it wakes every 200
        // ms to ask. A hangup also counts as ready, and the read that follows then reports the
        // end.
        const int ready = poll(&entry, 1, keepWaiting ? 200 : -1);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
        if (keepWaiting && !keepWaiting()) return false;
    }
}

// False when the stream ends early, even if some bytes have already landed in data. A size of 0
// succeeds without touching the socket, which is how an empty payload passes.
bool ReadAll(int fd, char* data, size_t size, const std::function<bool()>& keepWaiting) {
    while (size > 0) {
        if (!AwaitReadable(fd, keepWaiting)) return false;
        const ssize_t got = read(fd, data, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

}  // namespace

std::string EncodeHello(const Hello& hello) {
    Writer out(HelloTag);
    const HttpSessionOptions& o = hello.options;
    out.Text(o.agent);
    out.Text(o.proxy);
    // Durations travel as bare counts; DecodeHello puts the units back, seconds for stallTimeout
    // and milliseconds for the other two.
    out.Number(o.connectTimeout.count());
    out.Number(o.connectRetries);
    out.Number(o.stallTimeout.count());
    out.Number(o.transferTimeout.count());
    out.Text(o.localServiceOrigin);
    out.Text(o.localServiceSocket);
    out.Texts(hello.cookies);
    return out.Done();
}

std::optional<Hello> DecodeHello(std::string_view payload) {
    Reader in(payload, HelloTag);
    Hello hello;
    HttpSessionOptions& o = hello.options;
    o.agent = in.Text();
    o.proxy = in.Text();
    o.connectTimeout = std::chrono::milliseconds(std::max<int64_t>(0, in.Number()));
    // Clamped before the narrowing to int: 250 becomes 100 and -1 becomes 0.
    o.connectRetries = int(std::clamp<int64_t>(in.Number(), 0, 100));
    o.stallTimeout = std::chrono::seconds(std::max<int64_t>(0, in.Number()));
    o.transferTimeout = std::chrono::milliseconds(std::max<int64_t>(0, in.Number()));
    o.localServiceOrigin = in.Text();
    o.localServiceSocket = in.Text();
    hello.cookies = in.Texts(MaxCookieLines);
    if (!in.Complete()) return std::nullopt;
    return hello;
}

std::string EncodeRequest(const HttpRequest& request) {
    Writer out(RequestTag);
    out.Text(request.url);
    out.Text(request.headers);
    out.Number(request.http10);
    out.Number(int64_t(request.maxBodyBytes));
    return out.Done();
}

std::optional<HttpRequest> DecodeRequest(std::string_view payload, std::string& headerStore) {
    Reader in(payload, RequestTag);
    HttpRequest request;
    request.url = in.Text();
    headerStore = in.Text();
    // The view is taken only after headerStore has its final text, and the caller must keep that
    // string alive and unchanged while it uses the request.
    request.headers = headerStore;
    request.http10 = in.Flag();
    const int64_t maxBody = in.Number();
    // The sign is tested before the cast to size_t, where -1 would turn into a huge bound.
    // 16777216 still passes, 16777217 does not.
    if (!in.Complete() || maxBody < 0 || uint64_t(maxBody) > MaxBodyBytes) return std::nullopt;
    request.maxBodyBytes = size_t(maxBody);
    return request;
}

std::string EncodeAnswer(const Answer& answer) {
    Writer out(AnswerTag);
    const HttpResponse& r = answer.response;
    out.Number(r.opened);
    out.Number(r.status);
    out.Text(r.body);
    out.Number(r.bodyCut);
    // A flag and a value are both sent, whether or not there is a time, so the field count stays
    // fixed and a real time of 0 differs from none.
    out.Number(r.lastModified.has_value());
    out.Number(r.lastModified.value_or(0));
    out.Text(r.error);
    out.Texts(answer.cookies);
    return out.Done();
}

std::optional<Answer> DecodeAnswer(std::string_view payload) {
    Reader in(payload, AnswerTag);
    Answer answer;
    HttpResponse& r = answer.response;
    r.opened = in.Flag();
    r.status = long(in.Number());
    r.body = in.Text();
    r.bodyCut = in.Flag();
    const bool hasLastModified = in.Flag();
    const int64_t lastModified = in.Number();
    if (hasLastModified) r.lastModified = lastModified;
    r.error = in.Text();
    // More than MaxCookieLines fails the whole answer, so ServeHttpHelper cuts its list to that
    // length before encoding.
    answer.cookies = in.Texts(MaxCookieLines);
    if (!in.Complete()) return std::nullopt;
    return answer;
}

// An oversized payload is refused before a byte is sent. After any other failure part of a frame
// may be out, and the stream can't be used further; HelperSession kills the helper then.
bool WriteFrame(int fd, std::string_view payload) {
    if (payload.size() > MaxFrameBytes) return false;
    char length[4];
    for (int i = 0; i < 4; ++i) length[i] = char(uint32_t(payload.size()) >> (8 * i) & 0xFF);
    return WriteAll(fd, length, sizeof length) && WriteAll(fd, payload.data(), payload.size());
}

std::optional<std::string> ReadFrame(int fd, size_t maxBytes, const std::function<bool()>& keepWaiting) {
    unsigned char length[4];
    if (!ReadAll(fd, reinterpret_cast<char*>(length), sizeof length, keepWaiting)) return std::nullopt;
    const size_t size = size_t(length[0]) | size_t(length[1]) << 8 | size_t(length[2]) << 16 | size_t(length[3]) << 24;
    // Checked before the buffer is made. The refused payload stays unread, so the next read would
    // start in the middle of it; both callers end the session on nullopt.
    if (size > maxBytes) return std::nullopt;
    std::string payload(size, '\0');
    if (!ReadAll(fd, payload.data(), size, keepWaiting)) return std::nullopt;
    return payload;
}

}  // namespace kestrane::platform::wire
