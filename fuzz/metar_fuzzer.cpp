// Fuzzes the METAR reader: any text gives reports that format in both units, each
// for a station named in it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrane/service/answers/weather_text.h"
#include "kestrane/service/sources/metar_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrane::service;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const WeatherReport& report : ParseMetarReports(text)) {
        if (report.station.empty() || text.find(report.station) == std::string_view::npos) std::abort();
        for (TemperatureUnit unit : {TemperatureUnit::Fahrenheit, TemperatureUnit::Celsius})
            if (FormatWeather(report, unit).empty()) std::abort();
    }
    return 0;
}
