// Width sums over the per-byte advances of a font.
#include "kestrane/display/text_metrics.h"

namespace kestrane::display {

int32_t FontMetrics::Width(std::string_view text) const {
    int32_t sum = 0;
    for (char c : text) sum += advance[static_cast<unsigned char>(c)];
    return sum;
}

}  // namespace kestrane::display
