// Byte rules of the content answer stream.
#include "kestrane/service/answers/answer_writer.h"

#include <string>

#include "kestrane/base/percent.h"

namespace kestrane::service {

// Appends the marked pieces of an answer to one byte string, in the order the caller makes the
// calls; nothing here checks that order. A type is padded or cut to two characters, and text and
// links are filtered on the way in, so that their bytes cannot be read as markup.
void AnswerWriter::Section(std::string_view type) {
    bytes_ += SectionMarker;
    for (std::size_t i = 0; i < 2; ++i) bytes_ += i < type.size() ? type[i] : ' ';
}

void AnswerWriter::Code(int topic_number) {
    // Out of range writes nothing at all, not even the marker.
    if (topic_number < 0 || topic_number > 15) return;
    bytes_ += CodeMarker;
    bytes_ += std::to_string(topic_number);
}

void AnswerWriter::CodeReset() { bytes_ += CodeResetMarker; }

void AnswerWriter::Field(char id) {
    bytes_ += FieldMarker;
    bytes_ += id;
}

namespace {

bool KeptInText(char c, bool utf8) {
    const auto b = static_cast<unsigned char>(c);
    return ((b >= 0x20 && b < 0x7F) || (utf8 && b >= 0x80)) && c != '|' && c != '&';
}

}  // namespace

void AnswerWriter::Text(std::string_view text) { WriteText(text, false); }
void AnswerWriter::Utf8Text(std::string_view text) { WriteText(text, true); }
void AnswerWriter::Utf8Mark() { bytes_ += "\xEF\xBB\xBF"; }

// Runs of bytes that need no change are copied whole.
void AnswerWriter::WriteText(std::string_view text, bool utf8) {
    // run is the start of the bytes not copied yet. "AT&T|x" becomes "AT&amp;T/x", while a control
    // character ends a run and is dropped without a replacement.
    bytes_ += TextMarker;
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (KeptInText(c, utf8)) continue;
        bytes_.append(text.substr(run, i - run));
        if (c == '|') bytes_ += '/';
        else if (c == '&') bytes_ += "&amp;";
        run = i + 1;
    }
    bytes_.append(text.substr(run));
}

void AnswerWriter::Link(std::string_view url) {
    bytes_ += LinkMarker;
    bytes_ += EncodeLinkUrl(url);
    bytes_ += LinkEnd;
}

std::string EncodeLinkUrl(std::string_view url) { return base::PercentEncode(url, base::IsVisibleAscii); }

}  // namespace kestrane::service
