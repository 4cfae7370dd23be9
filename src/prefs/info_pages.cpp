// The partner page's globe sequence; see info_pages.h.
#include "kestrane/prefs/info_pages.h"

namespace kestrane::prefs {

int NextGlobeBitmap(int& frame) {
    frame = frame + 1 >= GlobeFrameCount || frame < 0 ? 0 : frame + 1;
    return FirstGlobeBitmap + frame;
}

}  // namespace kestrane::prefs
