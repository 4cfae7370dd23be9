// A weather report in the words and units the ticker shows.
#include "kestrane/service/answers/weather_text.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

namespace kestrane::service {
namespace {

// Turns a weather report into one comma-separated line of temperature, conditions and wind,
// leaving out whatever the report lacks. FormatWeather collects the pieces in that order and joins
// them, and takes the wind's direction from CompassPoint, which must not be given the negative
// value that means a variable wind. The one unit choice decides both the temperature scale and the
// speed unit.
std::string_view CompassPoint(int degrees) {
    static constexpr std::array<std::string_view, 8> Points{"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    // Adding 22 centres each 45-degree sector on its point: 22 gives 44 / 45 = 0, N, and 23 gives
    // 1, NE. From 338 on the quotient is 8, which the last remainder wraps back to N.
    return Points[static_cast<std::size_t>(((degrees % 360) + 22) / 45) % 8];
}

}  // namespace

std::string FormatWeather(const WeatherReport& report, TemperatureUnit unit) {
    bool fahrenheit = unit == TemperatureUnit::Fahrenheit;
    std::vector<std::string> parts;
    if (report.temperatureCelsius) {
        // The 9.0 keeps the fraction until lround: 21 C is 69.8 and shows as 70 F.
        int degrees = fahrenheit ? static_cast<int>(std::lround(*report.temperatureCelsius * 9.0 / 5.0 + 32))
                                 : *report.temperatureCelsius;
        parts.push_back(std::to_string(degrees) + (fahrenheit ? " F" : " C"));
    }
    if (!report.conditions.empty()) parts.push_back(report.conditions);
    if (report.wind) {
        auto speed = [&](int knots) {
            return std::to_string(std::lround(knots * (fahrenheit ? 1.150779 : 1.852)));
        };
        std::string_view per_hour = fahrenheit ? " mph" : " km/h";
        const Wind& wind = *report.wind;
        // Calm needs both values zero, so gusts over a zero mean speed are still reported.
        if (wind.speedKnots == 0 && wind.gustKnots == 0) {
            parts.push_back("wind calm");
        } else {
            std::string text = "wind ";
            text += wind.directionDegrees < 0 ? std::string_view("variable") : CompassPoint(wind.directionDegrees);
            text += " " + speed(wind.speedKnots) + std::string(per_hour);
            if (wind.gustKnots > 0) text += ", gusts " + speed(wind.gustKnots) + std::string(per_hour);
            parts.push_back(text);
        }
    }
    if (parts.empty()) return "no data";
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

}  // namespace kestrane::service
