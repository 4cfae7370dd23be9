// Plain font metrics for the fuzzers: widths that differ per byte, so links measure
// something, without any font or window.
#pragma once

#include "kestrane/display/text_metrics.h"

namespace kestrane::fuzz {

inline display::TextMetrics VaryingMetrics() {
    display::TextMetrics metrics;
    for (int b = 0; b < 256; ++b) {
        metrics.caption.advance[size_t(b)] = 1 + b % 7;
        metrics.body.advance[size_t(b)] = 2 + b % 5;
    }
    return metrics;
}

}  // namespace kestrane::fuzz
