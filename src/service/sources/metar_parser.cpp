// METAR groups to values.
#include "kestrane/service/sources/metar_parser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace kestrane::service {
namespace {

// Turns raw METAR text into WeatherReport values, one line at a time. A line is cut into groups at
// blanks, and once the station and time have been found each later group is offered in turn to the
// wind, temperature, weather and cloud readers. A reader answers nullopt for a group that isn't
// its own, so the next one gets to look at it and an unknown group is passed over. The helpers
// keep no state. Those that do arithmetic rely on the shape checks made before them.
bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Has no check of its own: the caller must have made sure of digits, and of few enough of them
// that an int holds the value. The callers here pass at most three.
int ToInt(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// The '=' that closes a report in a bulletin counts as a blank, so "Q1013=" gives "Q1013". At most
// 64 groups are kept, which bounds the work on an overlong line. The views point into line, so its
// text must outlive them.
std::vector<std::string_view> Groups(std::string_view line) {
    std::vector<std::string_view> groups;
    std::size_t pos = 0;
    while (pos < line.size() && groups.size() < 64) {
        std::size_t start = line.find_first_not_of(" \t\r=", pos);
        if (start == std::string_view::npos) break;
        std::size_t end = line.find_first_of(" \t\r=", start);
        groups.push_back(line.substr(start, end - start));
        pos = end == std::string_view::npos ? line.size() : end;
    }
    return groups;
}

bool IsStation(std::string_view s) {
    return s.size() == 4 && s[0] >= 'A' && s[0] <= 'Z' &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// Must hold before ParseTime is called, which cuts the text at fixed places without looking at its
// length.
bool IsTime(std::string_view s) { return s.size() == 7 && s.back() == 'Z' && AllDigits(s.substr(0, 6)); }

// "190251Z": the 19th at 02:51 UTC; nullopt when a part is out of range.
std::optional<ObservationTime> ParseTime(std::string_view s) {
    ObservationTime time{ToInt(s.substr(0, 2)), ToInt(s.substr(2, 2)), ToInt(s.substr(4, 2))};
    // The day is checked against 31 whatever the month, since the group names no month; ObservedAt
    // later drops a day that its month lacks.
    if (time.day < 1 || time.day > 31 || time.hour > 23 || time.minute > 59) return std::nullopt;
    return time;
}

// The speed in knots, whatever the unit: "24008G15KT" gives 240 degrees, 8 knots, gusts of 15, and
// "24005MPS" gives 5 * 1.943844 = 9.7, rounded to 10. A group without a known unit at its end is
// no wind.
std::optional<Wind> ParseWind(std::string_view group) {
    double to_knots;
    if (group.ends_with("KT")) { to_knots = 1.0; group.remove_suffix(2); }
    else if (group.ends_with("MPS")) { to_knots = 1.943844; group.remove_suffix(3); }
    else if (group.ends_with("KMH")) { to_knots = 1.0 / 1.852; group.remove_suffix(3); }
    else return std::nullopt;
    // Three characters of direction and at least two of speed; the cuts below count on them.
    if (group.size() < 5) return std::nullopt;
    Wind wind;
    std::string_view direction = group.substr(0, 3);
    // A variable wind has no bearing; -1 stands for it.
    if (direction == "VRB") wind.directionDegrees = -1;
    else if (AllDigits(direction) && ToInt(direction) <= 360) wind.directionDegrees = ToInt(direction);
    else return std::nullopt;
    group.remove_prefix(3);
    std::size_t gust = group.find('G');
    // Without a 'G' gust is npos, and the cut takes the whole rest. In "240G15KT" the speed is
    // empty, which AllDigits refuses.
    std::string_view speed = group.substr(0, gust);
    if (!AllDigits(speed) || speed.size() > 3) return std::nullopt;
    wind.speedKnots = static_cast<int>(std::lround(ToInt(speed) * to_knots));
    if (gust != std::string_view::npos) {
        std::string_view gusts = group.substr(gust + 1);
        if (!AllDigits(gusts) || gusts.size() > 3) return std::nullopt;
        wind.gustKnots = static_cast<int>(std::lround(ToInt(gusts) * to_knots));
    }
    return wind;
}

// One side of the slash: "M07" is -7, "15" is 15. Anything but two digits after the optional M is
// refused.
std::optional<int> ParseTemperatureHalf(std::string_view s) {
    bool minus = s.starts_with('M');
    if (minus) s.remove_prefix(1);
    if (s.size() != 2 || !AllDigits(s)) return std::nullopt;
    return minus ? -ToInt(s) : ToInt(s);
}

// "M02/M07", "15/", "15///": the temperature before the slash.
std::optional<int> ParseTemperature(std::string_view group) {
    std::size_t slash = group.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view dew = group.substr(slash + 1);
    // The dew point is checked though not kept, because it tells a temperature from other groups
    // with a slash: "1/2SM" fails here, as "2SM" is no temperature.
    if (!dew.empty() && dew != "//" && !ParseTemperatureHalf(dew)) return std::nullopt;
    return ParseTemperatureHalf(group.substr(0, slash));
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 22> Phenomena{{
    {"DZ", "drizzle"},    {"RA", "rain"},       {"SN", "snow"},         {"SG", "snow grains"},
    {"IC", "ice crystals"}, {"PL", "ice pellets"}, {"GR", "hail"},      {"GS", "small hail"},
    {"UP", "precipitation"}, {"BR", "mist"},    {"FG", "fog"},          {"FU", "smoke"},
    {"VA", "volcanic ash"}, {"DU", "dust"},     {"SA", "sand"},         {"HZ", "haze"},
    {"PY", "spray"},      {"PO", "dust whirls"}, {"SQ", "squalls"},     {"FC", "funnel cloud"},
    {"SS", "sandstorm"},  {"DS", "duststorm"},
}};

// The words end in a space because they are put straight before the phenomenon: "FZ" and "RA" make
// "freezing rain".
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> Descriptors{{
    {"MI", "shallow "}, {"PR", "partial "}, {"BC", "patches of "},
    {"DR", "drifting "}, {"BL", "blowing "}, {"FZ", "freezing "},
}};

// An exact match on the code. The view returned points into the table's constant text, so it stays
// valid.
template <std::size_t N>
std::optional<std::string_view> Lookup(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                                       std::string_view code) {
    for (const auto& [key, words] : table) {
        if (key == code) return words;
    }
    return std::nullopt;
}

// A present-weather group such as "-SHRA" in words ("Light rain showers"), or
// nullopt when the group is something else.
std::optional<std::string> WeatherWords(std::string_view group) {
    std::string intensity;
    bool nearby = false;
    if (group.starts_with('-')) { intensity = "light "; group.remove_prefix(1); }
    else if (group.starts_with('+')) { intensity = "heavy "; group.remove_prefix(1); }
    else if (group.starts_with("VC")) { nearby = true; group.remove_prefix(2); }
    // Codes are two letters each, and the loop's cuts need an even length. At most four codes are
    // taken.
    if (group.empty() || group.size() % 2 != 0 || group.size() > 8) return std::nullopt;

    std::string prefix;
    bool showers = false, thunder = false;
    std::string things;
    for (std::size_t i = 0; i < group.size(); i += 2) {
        std::string_view code = group.substr(i, 2);
        if (code == "SH") showers = true;
        else if (code == "TS") thunder = true;
        else if (auto descriptor = Lookup(Descriptors, code)) prefix += *descriptor;
        else if (auto phenomenon = Lookup(Phenomena, code)) {
            if (!things.empty()) things += " and ";
            things += *phenomenon;
        } else return std::nullopt;
    }
    std::string words;
    // The intensity belongs to what falls, not to the storm: "+TSRAGR" is "Thunderstorm with heavy
    // rain and hail". With a thunderstorm the descriptors in prefix are left out.
    if (thunder) words = things.empty() ? "thunderstorm" : "thunderstorm with " + intensity + things;
    else if (showers) words = intensity + prefix + (things.empty() ? "" : things + " ") + "showers";
    else if (!things.empty()) words = intensity + prefix + things;
    else return std::nullopt;
    if (nearby) words += " nearby";
    // Works because words is not empty here and each text it can start with begins with a
    // lower-case ASCII letter.
    words[0] = static_cast<char>(words[0] - 'a' + 'A');
    return words;
}

// Cloud cover by its eighths, so that the thickest layer wins.
std::optional<std::pair<int, std::string_view>> CloudCover(std::string_view group) {
    static constexpr std::array<std::pair<std::string_view, std::pair<int, std::string_view>>, 10> Covers{{
        {"SKC", {0, "Clear"}}, {"CLR", {0, "Clear"}}, {"NSC", {0, "Clear"}}, {"NCD", {0, "Clear"}},
        {"CAVOK", {0, "Clear"}}, {"FEW", {2, "Few clouds"}}, {"SCT", {4, "Partly cloudy"}},
        {"BKN", {7, "Mostly cloudy"}}, {"OVC", {8, "Overcast"}}, {"VV", {9, "Sky obscured"}},
    }};
    for (const auto& [prefix, cover] : Covers) {
        if (group == prefix) return cover;
        // The short prefixes also match with a height of three digits or "///" after them,
        // whatever follows that: "BKN020CB" is "Mostly cloudy". CAVOK, being longer, matches only
        // as a whole group.
        if (prefix.size() < 4 && group.starts_with(prefix) && group.size() >= prefix.size() + 3 &&
            (AllDigits(group.substr(prefix.size(), 3)) || group.substr(prefix.size(), 3) == "///"))
            return cover;
    }
    return std::nullopt;
}

}  // namespace

// nullopt when the line does not begin with a station and a time, after an optional METAR or
// SPECI. Past that point a report always comes back, with the parts that could not be read left
// unset.
std::optional<WeatherReport> ParseMetar(std::string_view line) {
    std::vector<std::string_view> groups = Groups(line);
    std::size_t i = 0;
    if (i < groups.size() && (groups[i] == "METAR" || groups[i] == "SPECI")) ++i;
    if (i + 1 >= groups.size() || !IsStation(groups[i]) || !IsTime(groups[i + 1])) return std::nullopt;
    WeatherReport report;
    report.station = std::string(groups[i]);
    // A time out of range leaves observed empty, and the report is kept.
    report.observed = ParseTime(groups[i + 1]);
    std::vector<std::string> weather;
    int cover_eighths = -1;
    std::string_view cover_words;
    for (i += 2; i < groups.size(); ++i) {
        // Remarks and trend forecasts follow; they are not the observation.
        if (groups[i] == "RMK" || groups[i] == "TEMPO" || groups[i] == "BECMG" || groups[i] == "NOSIG") break;
        std::string_view group = groups[i];
        // The first wind read counts; later groups are not tried as wind.
        if (!report.wind) {
            if (auto wind = ParseWind(group)) { report.wind = wind; continue; }
        }
        if (auto temperature = ParseTemperature(group)) { report.temperatureCelsius = temperature; continue; }
        if (auto words = WeatherWords(group)) {
            // Two phenomena at most reach the conditions; further ones are still consumed here, so
            // they are not tried as clouds.
            if (weather.size() < 2) weather.push_back(*words);
            continue;
        }
        // Starting from -1 lets a clear sky, which is 0, count. With "FEW020 BKN040 SCT100" the
        // eighths 2, 7 and 4 leave "Mostly cloudy".
        if (auto cover = CloudCover(group); cover && cover->first > cover_eighths) {
            cover_eighths = cover->first;
            cover_words = cover->second;
        }
    }
    for (const std::string& words : weather) {
        if (!report.conditions.empty()) report.conditions += ", ";
        report.conditions += words;
    }
    // Cloud cover is named when there is no weather to tell of; with neither, the conditions stay
    // empty.
    if (report.conditions.empty()) report.conditions = std::string(cover_words);
    return report;
}

// One report a line; a line that is no report is skipped and does not count towards MaxReports.
std::vector<WeatherReport> ParseMetarReports(std::string_view text) {
    std::vector<WeatherReport> reports;
    std::size_t start = 0;
    constexpr std::size_t MaxReports = 20000;
    while (start < text.size() && reports.size() < MaxReports) {
        std::size_t end = text.find('\n', start);
        // On a last line without a newline end is npos, and end - start is still larger than what
        // remains, so substr takes the rest.
        if (auto report = ParseMetar(text.substr(start, end - start))) reports.push_back(std::move(*report));
        start = end == std::string_view::npos ? text.size() : end + 1;
    }
    return reports;
}

}  // namespace kestrane::service
