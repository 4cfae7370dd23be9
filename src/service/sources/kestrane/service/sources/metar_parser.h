// Reads METAR weather reports: temperature, wind and conditions per station.
//
// A report is a line of groups, "METAR KJFK 190251Z 31012G20KT 10SM -RA BKN040
// M02/M07 A3012 RMK ...": the station, the time, then the groups read here; the
// remarks after "RMK" are ignored. The time group gives the observation's day and
// time (UTC). Lines that are no report (the dates of the collective files, blank
// lines) are skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/service/model/content.h"

namespace kestrane::service {

std::optional<WeatherReport> ParseMetar(std::string_view report);

// Every report of a text holding one report a line.
std::vector<WeatherReport> ParseMetarReports(std::string_view text);

}  // namespace kestrane::service
