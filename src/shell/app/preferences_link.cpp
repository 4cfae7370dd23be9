// PreferencesLink's construction; its calls are one line each, in the header.
#include "preferences_link.h"

namespace kestrane::shell {

PreferencesLink::PreferencesLink(ProgramState& state, PlatformServices& services, ModeKeeper& mode,
                                 platform::XWindowId window, TickerActions actions)
    : state_(state), services_(services), mode_(mode), window_(window), actions_(std::move(actions)) {}

}  // namespace kestrane::shell
