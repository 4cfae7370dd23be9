// ParseFeedAnswer: turns the content service's answer into ticker text and links.
//
// The answer is a byte stream of control-byte markers that lead sections, fields,
// item texts, links and colour codes. The parser appends caption and body segments
// with their colour codes to the output and records every headline's link. It
// knows nothing of requests or files.
//
// The answer is Windows-1252, where a byte from 0x80 up ends a text or link run,
// unless it begins with the UTF-8 mark: then runs take those bytes as the
// characters they are part of, and the output must be UTF-8 too (the caller
// converts it first). The markers stay below 0x20 in both.
//
// Bounds, all enforced here:
//  - the answer ends at its first zero byte or at the end of the view;
//  - the output keeps one byte free for the caller's closing "|"; when the text
//    reaches that point it is cut there and the rest of the answer is not parsed;
//  - a link URL keeps at most 999 characters, "http://" included (the LinkTable
//    then cuts it to 399 and stops at 400 links);
//  - a marker whose characters would lie past the end of the answer is ignored.
#pragma once

#include <string_view>

#include "kestrane/display/link_table.h"
#include "kestrane/feed/feed_buffer.h"

namespace kestrane::feed {

inline constexpr size_t MaxLinkUrlLength = 999;

struct ParseOptions {
    bool useMyOrvia = false;   // items of one field run on in bodies of their own
    bool topicStart = false;   // the topic start the sponsor section left
};

// Utf8 for an answer that begins with display::Utf8Mark.
display::TextEncoding AnswerEncoding(std::string_view answer);

// False for bytes with no section marker before their end (or first zero byte): no
// answer of the service, but a proxy's login page, an error page or nothing at all.
bool HasSectionMarker(std::string_view answer);

// Appends the parsed text to out (no closing "|"; that is the caller's), in out's
// encoding: a UTF-8 answer goes into a UTF-8 out.
void ParseFeedAnswer(std::string_view answer, FeedBuffer& out, display::LinkRecorder& links,
                     ParseOptions options);

}  // namespace kestrane::feed
