// The screen edge a docked strip of its own lies along.
#pragma once

namespace kestrane::platform {

enum class StripEdge { Top, Bottom };

}  // namespace kestrane::platform
