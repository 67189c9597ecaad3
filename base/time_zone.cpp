// SPDX-License-Identifier: MIT
#include "base/time_zone.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kv::base {

namespace fs = std::filesystem;

namespace {

// A zone name as the zone folder files it: relative, with no "." or ".." on the way.
bool plausible_zone(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    for (const auto& part : fs::path(name))
        if (part == "." || part == "..") return false;
    return true;
}

// The zone a file path names: its part inside the zone folder (or, for a folder elsewhere, after
// its last "zoneinfo"), without the "posix/" and "right/" copies of the database.
std::optional<std::string> zone_of_path(const fs::path& path, const TimeZoneFiles& files) {
    const fs::path p = path.lexically_normal();
    std::string name;
    const fs::path inside = p.lexically_relative(fs::path(files.zoneinfo).lexically_normal());
    if (!inside.empty() && *inside.begin() != "..") {
        name = inside.generic_string();
    } else {
        const std::string s = p.generic_string();
        const auto at = s.rfind("/zoneinfo/");
        if (at == std::string::npos) return std::nullopt;
        name = s.substr(at + 10);
    }
    for (std::string_view copy : {"posix/", "right/"})
        if (name.rfind(copy, 0) == 0) name.erase(0, copy.size());
    if (!plausible_zone(name)) return std::nullopt;
    return name;
}

// The first country the zone's row in `table` gives (column 1, countries separated by commas;
// column 3 the zone).
std::optional<std::string> country_in_table(const fs::path& table, std::string_view zone) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        const auto tab1 = line.find('\t');
        const auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) continue;
        const auto tab3 = line.find('\t', tab2 + 1);
        const std::string_view name = std::string_view(line).substr(
            tab2 + 1, tab3 == std::string::npos ? std::string::npos : tab3 - tab2 - 1);
        if (name != zone) continue;
        const std::string code = line.substr(0, std::min(tab1, line.find(',')));
        const bool iso = code.size() == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' &&
                         code[1] <= 'Z';
        return iso ? std::optional<std::string>(code) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

TimeZoneFiles system_time_zone_files() {
    TimeZoneFiles files;
    if (const char* dir = std::getenv("TZDIR"); dir && *dir) files.zoneinfo = dir;
    return files;
}

std::optional<std::string> system_time_zone(const TimeZoneFiles& files) {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view value = tz;
        if (value.front() == ':') value.remove_prefix(1);
        if (!value.empty() && value.front() == '/') return zone_of_path(fs::path(value), files);
        if (!plausible_zone(value)) return std::nullopt;
        return std::string(value);
    }
    std::error_code ec;
    const fs::path link(files.localtime);
    const fs::path target = fs::read_symlink(link, ec);
    if (ec) return std::nullopt; // no link: a copied file names no zone
    return zone_of_path(target.is_absolute() ? target : link.parent_path() / target, files);
}

std::optional<std::string> zone_country(std::string_view zone, const TimeZoneFiles& files) {
    std::string name(zone);
    // An old name is a link to the zone that replaced it; a few steps reach any zone.
    for (int step = 0; step < 8 && plausible_zone(name); ++step) {
        for (const char* table : {"zone.tab", "zone1970.tab"})
            if (auto country = country_in_table(fs::path(files.zoneinfo) / table, name))
                return country;
        std::error_code ec;
        const fs::path file = fs::path(files.zoneinfo) / name;
        const fs::path target = fs::read_symlink(file, ec);
        if (ec) return std::nullopt;
        auto next =
            zone_of_path(target.is_absolute() ? target : file.parent_path() / target, files);
        if (!next) return std::nullopt;
        name = std::move(*next);
    }
    return std::nullopt;
}

} // namespace kv::base
