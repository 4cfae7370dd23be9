// Small hand-made metrics for the tests of pure measuring code: widths that make
// each sum easy to follow, and distinct caption and body fonts.
#pragma once

#include "kestrane/display/text_metrics.h"

namespace kestrane::display::testing {

// Every byte `caption` pixels wide in the caption font and `body` in the body font,
// except that digits are one pixel wider, so that sums depend on the bytes.
inline TextMetrics UniformMetrics(int caption, int body) {
    TextMetrics m;
    m.caption.cellHeight = 15;
    m.body.cellHeight = 17;
    for (int b = 0; b < 256; ++b) {
        bool digit = b >= '0' && b <= '9';
        m.caption.advance[b] = caption + (digit ? 1 : 0);
        m.body.advance[b] = body + (digit ? 1 : 0);
    }
    return m;
}

}  // namespace kestrane::display::testing
