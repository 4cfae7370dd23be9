// The words of a weather report as the ticker shows it.
#pragma once

#include <string>

#include "kestrane/service/model/content.h"
#include "kestrane/service/model/content_selection.h"

namespace kestrane::service {

// "45 F, Light rain, wind NW 12 mph" in Fahrenheit (wind in mph), "7 C, Light
// rain, wind NW 19 km/h" in Celsius; "no data" for a report that holds none.
std::string FormatWeather(const WeatherReport& report, TemperatureUnit unit);

}  // namespace kestrane::service
