// Airports as the tickers name them: three-letter codes ("JFK", "LHR"), while
// weather reports are filed under four-letter station codes ("KJFK", "EGLL").
//
// A table holds the world's busiest airports with their station and name; a code
// not in it is taken as an airport of the contiguous United States, whose station
// is "K" + code. A four-letter code is a station already.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrane::service {

struct Airport {
    std::string_view code;     // three letters, upper case
    std::string_view station;  // four letters
    std::string_view name;
};

std::span<const Airport> AirportTable();

// The table's entry for a three-letter code (any letter case), or nullptr.
const Airport* FindAirport(std::string_view code);

// The station whose reports answer for an airport code: from the table, else
// "K" + code for three letters, else the code itself for four; empty when the code
// can be neither.
std::string StationForAirport(std::string_view code);

}  // namespace kestrane::service
