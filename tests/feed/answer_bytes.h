// Builds content answers from their markers, so test tables read like the grammar.
#pragma once

#include <string>

#include "kestrane/display/text_metrics.h"

namespace kestrane::feed::testing {

inline const std::string Section = "\x0E";
inline const std::string Field = "\x05";
inline const std::string Text = "\x0B";
inline const std::string Link = "\x0D";
inline const std::string Code = "\x04";
inline const std::string CodeReset = "\x02";

// Every byte 1 pixel wide in captions and 2 in bodies: x values can be counted by hand.
inline display::TextMetrics CountingMetrics() {
    display::TextMetrics metrics;
    metrics.caption.cellHeight = 15;
    metrics.body.cellHeight = 16;
    metrics.caption.advance.fill(1);
    metrics.body.advance.fill(2);
    return metrics;
}

// The worked example of the answer grammar.
inline std::string WorkedAnswer() {
    return Section + "qt" + Field + "1" + Text + "MSFT" + Field + "2" + Text + "95 1/2 +1/4" + Field + "1" + Text +
           "IBM" + Field + "2" + Text + "120 -3/8" + Section + "rt" + Field + "1" + Text + "US News:" + Field + "2" +
           Text + "Headline one" + Link + "news.example/one\n" + Field + "2" + Text + "Headline two" + Link +
           "news.example/two\n";
}
inline const std::string WorkedText =
    "MSFT|+95 1/2 +1/4|IBM|-120 -3/8|{US News:  |{Headline one  \x95  Headline two  \x95  |";

}  // namespace kestrane::feed::testing
