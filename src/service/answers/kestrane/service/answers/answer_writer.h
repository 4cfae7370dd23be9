// AnswerWriter: writes the bytes of a content answer, the marker stream that the
// ticker parses into caption and body segments.
//
// It knows the byte rules of the stream and nothing of what the sections mean:
// item texts hold printable ASCII only (anything else would end the run early in a
// ticker that does not read UTF-8; one that does also takes UTF-8 characters),
// "|" would split a segment and becomes "/", and "&" is written as "&amp;" because
// the ticker decodes "&amp" and "&quot" sequences. Link URLs end with a line feed,
// since the ticker consumes the byte that ends a URL.
#pragma once

#include <string>
#include <string_view>

namespace kestrane::service {

class AnswerWriter {
public:
    static constexpr char SectionMarker = 0x0E;
    static constexpr char FieldMarker = 0x05;
    static constexpr char TextMarker = 0x0B;
    static constexpr char LinkMarker = 0x0D;
    static constexpr char CodeMarker = 0x04;
    static constexpr char CodeResetMarker = 0x02;
    static constexpr char LinkEnd = 0x0A;

    // type: two characters, such as "qt" or "rb".
    void Section(std::string_view type);
    // A decimal topic number 0..15, chosen from the ticker's topic code table.
    void Code(int topic_number);
    void CodeReset();
    void Field(char id);
    void Text(std::string_view text);
    // The same for UTF-8 text, whose bytes from 0x80 up are its characters' own.
    void Utf8Text(std::string_view text);
    // The mark that tells a ticker the answer is UTF-8; written first.
    void Utf8Mark();
    // The URL's bytes outside 0x21..0x7E are written percent-encoded.
    void Link(std::string_view url);
    // Bytes another AnswerWriter wrote, such as a headline prepared ahead.
    void Written(std::string_view bytes) { bytes_ += bytes; }

    void Reserve(std::size_t bytes) { bytes_.reserve(bytes); }
    const std::string& bytes() const { return bytes_; }
    std::string Take() { return std::move(bytes_); }

private:
    void WriteText(std::string_view text, bool utf8);

    std::string bytes_;
};

// The form of a URL that Link writes; callers use it to check the length that the
// ticker will store.
std::string EncodeLinkUrl(std::string_view url);

}  // namespace kestrane::service
