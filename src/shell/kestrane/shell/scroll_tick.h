// The rules of the 50 ms scroll tick and of the refresh timer, as numbers.
#pragma once

#include <cstdint>

namespace kestrane::shell {

inline constexpr int32_t ScrollTickMs = 50;
inline constexpr int32_t UpkeepTickMs = 500;
inline constexpr int32_t MaxTickerSpeed = 4;

// Renderer steps per tick: 2 x TickerSpeed, the speed held to 0..4 so a damaged
// setting cannot stall the UI thread.
int32_t StepsPerTick(int32_t tickerSpeed);

// Counts a pending pause down; true when this tick draws.
bool ScrollTickDraws(int32_t& tickPause, bool textReady);

// Timer 3's interval: "News Refresh" minutes, held to 1..35791 so the product with
// 60000 fits an int.
int32_t RefreshIntervalMs(int32_t refreshMinutes);

}  // namespace kestrane::shell
