// SPDX-License-Identifier: MIT
#include "sim/band.h"

#include "base/words.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

namespace kv::sim {

// Supplies the band of stations, from a built-in table or from an ini file, and answers lookups on
// it. Both sources deliver the stations in ascending frequency, which the binary search behind the
// lookups depends on: the table is written in that order and the relay inserted at its place,
// while the loader collects stations in a map keyed by frequency. The loader hands values to small
// parsers that return nothing for malformed text, and the first fault ends the load with its line
// number and no band. EON lists are checked last, since they may name stations further down the
// file.
Band default_band() {
    // PS names are 8 characters; radio texts up to 64.
    Band band = {
        {8790,
         "ROADELLE",
         {"Roadelle FM - music for the road", "Traffic news every half hour"},
         52,
         30,
         true,
         100,
         0xD3A1,
         330,
         {},
         {}},
        {9030,
         "KELVO FM",
         {"Kelvo FM: the sound of the city"},
         48,
         27,
         true,
         90,
         0xD3B2,
         392,
         {},
         {}},
        {9520,
         "CLASSIC ",
         {"Classic 95.2 - Bach, Cello Suite No. 1 in G major"},
         40,
         22,
         true,
         70,
         0xD3C3,
         440,
         {},
         {}},
        {10150,
         "NEWS 24 ",
         {"News around the clock", "Weather: sunny, 21 degrees"},
         45,
         18,
         false,
         0,
         0xD3D4,
         523,
         {},
         {}},
        {10370,
         "ROCK ON ",
         {"Rock On 103.7 - now playing: Highway Star"},
         55,
         31,
         true,
         100,
         0xD3E5,
         587,
         {},
         {}},
        {10570, "JAZZ    ", {"Smooth jazz all night long"}, 35, 12, true, 45, 0xD3F6, 659, {}, {}},
        {10790, "LOCAL   ", {}, 28, 8, false, 0, 0xD307, 698, {}, {}},
    };
    // What else they send: programme type, traffic, country and language (Germany, German),
    // alternative frequencies, and RadioText Plus over some texts.
    const std::uint8_t types[] = {10, 3, 14, 1, 11, 15, 3}; // pop, info, serious classical, ...
    // Types are matched to stations by position, so a station added to the table needs an entry at
    // the same place here, and the loop has to run before the relay shifts the indexes.
    for (std::size_t i = 0; i < band.size(); ++i) {
        Station& st = band[i];
        st.pty = types[i];
        // Types 1 and 3 count as speech: KELVO FM, NEWS 24 and LOCAL get the switch cleared, the
        // other four get it set.
        st.music = st.pty != 1 && st.pty != 3;
        st.ecc = 0xE0;
        st.lic = 0x08;
        // Gives each text its own, still empty, tag list. The assignments to rt_plus[0] below need
        // that element to exist.
        st.rt_plus.resize(st.rt.size());
    }
    band[0].tp = true;
    band[0].ptyn = "ROADTRIP";
    // The tags cover the texts as they stand: "Roadelle FM" in the first, the song on Rock On.
    band[0].rt_plus[0] = {RtPlusTag{32, 0, 11}};
    // Counted from 0, "Highway Star" begins at character 29 of the text and is 12 characters long;
    // a change to the text means counting again.
    band[4].rt_plus[0] = {RtPlusTag{1, 29, 12}};
    // Roadelle FM names News 24 as another network, whose traffic news it can switch to.
    band[0].eon = {10150};
    // Roadelle FM on a second, weaker transmitter: the same programme (PI, name, texts and sound),
    // each transmitter the other's alternative frequency, so that a `signal` command that weakens
    // one moves the radio to the other.
    Station relay = band[0];
    // The copy was taken after type, tags and EON were filled in, so the relay carries them too; a
    // field set on band[0] later has to be set here as well.
    relay.freq = 9440;
    relay.rssi = 40;
    relay.snr = 24;
    band[0].af = {relay.freq};
    relay.af = {band[0].freq};
    // Position 2 puts 9440 between 9030 and 9520, which keeps the band sorted. Stations from
    // CLASSIC on move up by one, so the fixed indexes used above no longer hold after this.
    band.insert(band.begin() + 2, std::move(relay));
    return band;
}

// Finds the first station not below freq and accepts it only on an exact match: 9500 stops at 9520
// and gives null. The pointer refers into the band's vector, so adding or removing stations can
// invalidate it.
const Station* find_station(const Band& band, std::uint16_t freq) {
    auto it = std::lower_bound(band.begin(), band.end(), freq,
                               [](const Station& s, std::uint16_t f) { return s.freq < f; });
    return it != band.end() && it->freq == freq ? &*it : nullptr;
}

Station* find_station(Band& band, std::uint16_t freq) {
    // as_const selects the const overload; without it this function would call itself forever. The
    // const cast away here was only added for that call.
    return const_cast<Station*>(find_station(std::as_const(band), freq));
}

// Looks each station up at the time of the call, so a changed TA flag shows in the next result.
// The entries follow the order of the eon list, and a frequency listed twice gives two entries.
std::vector<OtherNetwork> other_networks(const Band& band, const Station& station) {
    std::vector<OtherNetwork> out;
    for (std::uint16_t f : station.eon) {
        const Station* other = find_station(band, f);
        if (!other) continue;
        out.push_back(
            {other->pi, other->ps, other->pty, other->tp, other->ta, other->freq, other->af});
    }
    return out;
}

std::optional<std::uint16_t> broadcast_pi(const Station& station) {
    if (station.rds_replay) {
        // Counts each PI whose block A arrived without error; damaged ones could add codes that
        // were never sent.
        std::map<std::uint16_t, int> seen;
        for (const RdsGroup& g : *station.rds_replay)
            if (g.errors[0] == 0) ++seen[g.block[0]];
        // On a tie the first maximum wins, and as the map is ordered by PI that is the lowest
        // code: with 0xD3A1 and 0xD3B2 seen five times each, 0xD3A1 is returned.
        auto most = std::max_element(seen.begin(), seen.end(),
                                     [](auto& a, auto& b) { return a.second < b.second; });
        // The map is empty when the log held no group with an intact block A, and then no PI can
        // be named.
        if (most == seen.end()) return std::nullopt;
        return most->first;
    }
    // A blank name together with no texts means no RDS, even though the loader gives each station
    // a PI. Either one alone is enough to send it: LOCAL has no text but does have a name.
    if (station.ps.find_first_not_of(' ') == std::string::npos && station.rt.empty())
        return std::nullopt;
    return station.pi;
}

namespace {

// Returns a string of its own because callers pass temporaries, such as the result of substr,
// which a view would outlive.
std::string trim(std::string_view s) {
    return std::string(base::trimmed(s));
}

// Succeeds only when the whole string is a number that fits T, so "12x", "+5" and an empty string
// fail. On failure `out` may already have been written: "12x" leaves 12 in it.
template <class T> bool parse_int(const std::string& s, T& out, int base = 10) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return ec == std::errc() && p == s.data() + s.size();
}

// "T:RSSI, T:RSSI, ...": times in seconds (fractions allowed), not going back; RSSI 0..127.
std::optional<std::vector<RoutePoint>> parse_route(const std::string& value) {
    std::vector<RoutePoint> points;
    std::string rest = value;
    while (!rest.empty()) {
        auto comma = rest.find(',');
        std::string item = trim(rest.substr(0, comma));
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        // Refuses a trailing comma. Without this check "0:40," would leave nothing to parse and
        // pass as a one-point route.
        if (comma != std::string::npos && trim(rest).empty()) return std::nullopt;
        auto colon = item.find(':');
        if (colon == std::string::npos) return std::nullopt;
        std::string t = trim(item.substr(0, colon));
        std::string r = trim(item.substr(colon + 1));
        RoutePoint p;
        auto [tp, tec] = std::from_chars(t.data(), t.data() + t.size(), p.seconds);
        // Written as a negated comparison so that "nan", which from_chars accepts, fails as well;
        // the upper bound on the next line also keeps out "inf".
        if (t.empty() || tec != std::errc() || tp != t.data() + t.size() || !(p.seconds >= 0) ||
            p.seconds > 1e9)
            return std::nullopt;
        if (!parse_int(r, p.rssi) || p.rssi < 0 || p.rssi > 127) return std::nullopt;
        // Equal times are accepted, so "10:60, 10:20" passes while "10:60, 9:20" does not.
        if (!points.empty() && p.seconds < points.back().seconds) return std::nullopt;
        points.push_back(p);
    }
    if (points.empty()) return std::nullopt;
    return points;
}

// from_chars does not take a prefix in base 16: it would read the 0 of "0xD3A1", stop at the x and
// make parse_int fail.
std::string strip_hex(const std::string& value) {
    return value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0 ? value.substr(2) : value;
}

// "102.3, 95.0" or "102.3 95" -> {10230, 9500}; nullopt for anything else.
std::optional<std::vector<std::uint16_t>> parse_af_list(const std::string& value) {
    std::vector<std::uint16_t> out;
    std::size_t i = 0;
    while (i < value.size()) {
        if (value[i] == ',' || value[i] == ' ' || value[i] == '\t') {
            ++i;
            continue;
        }
        const auto end = value.find_first_of(", \t", i);
        const std::string word = value.substr(i, end == std::string::npos ? end : end - i);
        i = end == std::string::npos ? value.size() : end;
        // Without a dot, substr takes the whole word as MHz and tenth stays 0, so "95" becomes
        // 9500.
        const auto dot = word.find('.');
        unsigned mhz = 0, tenth = 0;
        if (!parse_int(word.substr(0, dot), mhz) || mhz > 200) return std::nullopt;
        // Exactly one digit must follow the dot, so "102." and "102.35" are refused.
        if (dot != std::string::npos &&
            (word.size() != dot + 2 || !parse_int(word.substr(dot + 1), tenth)))
            return std::nullopt;
        // For "102.3" this is 102 * 100 + 3 * 10 = 10230. The limit of 200 MHz above keeps the
        // product far from overflowing.
        const unsigned freq = mhz * 100 + tenth * 10;
        // The range is narrower than that of section headers, so a station [8750] can exist but
        // cannot be named in af or eon. The size is tested before adding: the 25th entry fits, the
        // 26th fails.
        if (freq < 8760 || freq > 10790 || out.size() == 25) return std::nullopt;
        out.push_back(static_cast<std::uint16_t>(freq));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

} // namespace

BandLoadResult load_band_file(const std::string& path) {
    BandLoadResult result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = path + ":0: cannot be read";
        return result;
    }
    auto fail = [&](int line, const std::string& what) {
        result.error = path + ":" + std::to_string(line) + ": " + what;
        result.band.reset();
        return result;
    };
    const auto base_dir = std::filesystem::path(path).parent_path();
    // Besides sorting, the map keeps its elements in place when others are added, so `current`
    // stays valid while a section is read.
    std::map<std::uint16_t, Station> stations;
    Station* current = nullptr;
    // Keyed by number, so the texts end up in index order whatever their order in the file, and
    // gaps close up: rt3 before rt gives rt, then rt3.
    std::map<int, TaggedText> texts;        // rt index -> text for the current station
    std::map<std::uint16_t, int> eon_lines; // station -> the line of its eon key
    // Moves the collected texts into the current station, keeping rt and rt_plus the same length.
    // It has to run before `current` changes, or the texts would land in the next station.
    auto finish_station = [&] {
        if (!current) return;
        current->rt.clear();
        current->rt_plus.clear();
        for (auto& [i, t] : texts) {
            current->rt.push_back(t.text);
            current->rt_plus.push_back(t.tags);
        }
        texts.clear();
    };

    std::string raw;
    int line_no = 0;
    while (std::getline(in, raw)) {
        ++line_no;
        std::string line = trim(raw);
        // A UTF-8 byte order mark would hide the '[' or comment sign of the first line. The rest
        // is trimmed again, since blanks may follow the mark.
        if (line_no == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line = trim(line.substr(3));
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']') return fail(line_no, "section header without ']'");
            std::string name = trim(line.substr(1, line.size() - 2));
            unsigned freq = 0;
            if (!parse_int(name, freq) || freq < 6400 || freq > 10800)
                return fail(line_no,
                            "section [" + name +
                                "] is not a frequency in 10 kHz units between 6400 and 10800");
            // Compares numbers, not spelling, so [08790] repeats [8790]. It must precede the
            // operator[] below, which would create the entry.
            if (stations.count(static_cast<std::uint16_t>(freq)))
                return fail(line_no, "station [" + name + "] is given twice");
            finish_station();
            current = &stations[static_cast<std::uint16_t>(freq)];
            current->freq = static_cast<std::uint16_t>(freq);
            current->ps.clear();
            // Default PI, which a pi key replaces. For 10150 (0x27A6) the mask leaves 0x7A6 and
            // the result is 0xE7A6.
            current->pi = static_cast<std::uint16_t>(0xE000 | (freq & 0x0FFF));
            continue;
        }
        // Only the first '=' separates, so a value may itself contain one.
        auto eq = line.find('=');
        if (eq == std::string::npos)
            return fail(line_no, "expected 'key = value' or '[frequency]'");
        if (!current) return fail(line_no, "a key before the first [frequency] section");
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        auto need_int = [&](int lo, int hi, int& out) {
            return parse_int(value, out) && out >= lo && out <= hi;
        };
        int v = 0;
        if (key == "ps") {
            if (value.size() > 8) return fail(line_no, "ps is longer than 8 characters");
            // The length check above keeps the subtraction from wrapping. An empty value becomes
            // eight blanks, which broadcast_pi takes as no name.
            current->ps = value + std::string(8 - value.size(), ' ');
        } else if (key == "rt" || (key.rfind("rt", 0) == 0 && key.size() > 2)) {
            // Plain "rt" is text 1, and "rt1" is refused. Keys that begin with "rt" all arrive
            // here, so a new key of that kind must be tested earlier.
            int index = 1;
            if (key.size() > 2 && (!parse_int(key.substr(2), index) || index < 2 || index > 99))
                return fail(line_no, "unknown key '" + key + "'");
            std::string why;
            auto text = parse_tagged_text(value, &why);
            if (!text) return fail(line_no, key + ": " + why);
            texts[index] = std::move(*text);
        } else if (key == "rssi") {
            if (!need_int(0, 127, v)) return fail(line_no, "rssi must be 0..127 dBuV");
            current->rssi = v;
        } else if (key == "snr") {
            if (!need_int(0, 127, v)) return fail(line_no, "snr must be 0..127 dB");
            current->snr = v;
        } else if (key == "stereo") {
            if (!need_int(0, 1, v)) return fail(line_no, "stereo must be 0 or 1");
            current->stereo = v == 1;
        } else if (key == "blend") {
            if (!need_int(0, 100, v)) return fail(line_no, "blend must be 0..100");
            current->blend = v;
        } else if (key == "pi") {
            unsigned pi = 0;
            if (!parse_int(strip_hex(value), pi, 16) || pi > 0xFFFF)
                return fail(line_no, "pi must be a hex number up to FFFF");
            current->pi = static_cast<std::uint16_t>(pi);
        } else if (key == "pty") {
            if (!need_int(0, 31, v)) return fail(line_no, "pty must be 0..31");
            current->pty = static_cast<std::uint8_t>(v);
        } else if (key == "tp" || key == "ta" || key == "ms") {
            if (!need_int(0, 1, v)) return fail(line_no, key + " must be 0 or 1");
            (key == "tp" ? current->tp : key == "ta" ? current->ta : current->music) = v == 1;
        } else if (key == "ecc" || key == "lic") {
            unsigned code = 0;
            const unsigned most = key == "ecc" ? 0xFF : 0x7F;
            if (!parse_int(strip_hex(value), code, 16) || code > most)
                return fail(line_no, key + (key == "ecc" ? " must be a hex number up to FF"
                                                         : " must be a hex number up to 7F"));
            if (key == "ecc")
                current->ecc = static_cast<std::uint8_t>(code);
            else
                current->lic = static_cast<std::uint16_t>(code);
        } else if (key == "ptyn") {
            if (value.size() > 8) return fail(line_no, "ptyn is longer than 8 characters");
            // An empty value stays empty, meaning no type name, whereas an empty ps is filled with
            // blanks.
            current->ptyn = value.empty() ? value : value + std::string(8 - value.size(), ' ');
        } else if (key == "af") {
            auto af = parse_af_list(value);
            if (!af)
                return fail(line_no, "af must list up to 25 frequencies of 87.6..107.9 MHz in "
                                     "0.1 MHz steps, separated by commas or spaces");
            current->af = std::move(*af);
        } else if (key == "eon") {
            auto eon = parse_af_list(value);
            if (!eon)
                return fail(line_no, "eon must list up to 25 frequencies of 87.6..107.9 MHz in "
                                     "0.1 MHz steps, separated by commas or spaces");
            current->eon = std::move(*eon);
            // A repeated eon key replaces both the list and its line, so a later error points at
            // the list in force.
            eon_lines[current->freq] = line_no;
        } else if (key == "tone") {
            if (!need_int(20, 20000, v)) return fail(line_no, "tone must be 20..20000 Hz");
            current->tone_hz = v;
        } else if (key == "fade") {
            if (!need_int(0, 30, v)) return fail(line_no, "fade must be 0..30 dB");
            current->fade = v;
        } else if (key == "route") {
            auto route = parse_route(value);
            if (!route)
                return fail(line_no, "route must be T:RSSI, T:RSSI, ... with T in seconds, not "
                                     "going back, and RSSI 0..127 dBuV");
            current->route = std::move(*route);
        } else if (key == "rds") {
            if (value.empty()) return fail(line_no, "rds needs the path of an RDS Spy log");
            auto p = std::filesystem::path(value);
            // Resolved against the band file's directory, so the result does not depend on where
            // the program was started.
            if (p.is_relative()) p = base_dir / p;
            std::string why;
            auto groups = read_rds_spy_log(p.string(), &why);
            if (!groups) return fail(line_no, why);
            current->rds_log = p.string();
            // Held through a shared pointer to const, so copies of the station share one list of
            // groups.
            current->rds_replay = std::make_shared<const std::vector<RdsGroup>>(std::move(*groups));
        } else {
            return fail(line_no, "unknown key '" + key + "'");
        }
    }
    // The last section has no header after it to finish it.
    finish_station();
    if (stations.empty()) return fail(line_no, "no station in the band");
    // The other networks a station names are stations of the same band.
    for (const auto& [freq, line] : eon_lines) {
        for (std::uint16_t f : stations.at(freq).eon) {
            char mhz[16];
            // 9440 prints as 94.4: 9440 / 100 is 94, and the remainder 40 / 10 is 4.
            std::snprintf(mhz, sizeof mhz, "%u.%u", f / 100, f % 100 / 10);
            // Tested first because the station does exist in the band and would pass the check
            // that follows.
            if (f == freq) return fail(line, std::string("eon names the station itself, ") + mhz);
            if (!stations.count(f))
                return fail(line, std::string("eon names ") + mhz +
                                      " MHz, which is not a station of this band");
        }
    }
    Band band;
    // The map yields ascending frequencies, the order find_station needs.
    for (auto& [f, s] : stations) band.push_back(std::move(s));
    result.band = std::move(band);
    return result;
}

} // namespace kv::sim
