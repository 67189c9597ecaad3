// SPDX-License-Identifier: MIT
#pragma once
// The stations the emulated tuner can receive.

#include "sim/rds.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::sim {

// A point of a scripted drive: from this time on (the emulator's seconds since it started), the
// station's RSSI moves in a straight line towards the next point's.
struct RoutePoint {
    double seconds = 0;
    int rssi = 0;
    friend bool operator==(const RoutePoint&, const RoutePoint&) = default;
};

struct Station {
    std::uint16_t freq = 0;      // 10 kHz units
    std::string ps;              // programme service name, padded or cut to 8 characters
    std::vector<std::string> rt; // radio texts, sent in turn
    int rssi = 45;               // dBµV
    int snr = 25;                // dB
    bool stereo = true;          // pilot present
    int blend = 100;             // stereo blend, percent
    std::uint16_t pi = 0;        // programme identification
    int tone_hz = 440;           // what the station plays
    std::string rds_log;         // an RDS Spy log to replay instead of generated RDS
    std::shared_ptr<const std::vector<RdsGroup>> rds_replay; // its groups, read with the band
    int fade = 0;         // dB: RSSI and SNR wander slowly this far either side, as in a moving car
    std::uint8_t pty = 0; // programme type, 0..31
    bool tp = false;      // traffic programme
    bool ta = false;      // traffic announcement on air
    bool music = true;    // music/speech switch
    std::vector<std::uint16_t> af{}; // alternative frequencies, 10 kHz units
    // The other networks it names (EON): the frequencies of their stations in the same band.
    std::vector<std::uint16_t> eon{};
    std::optional<std::uint8_t> ecc{};
    std::optional<std::uint16_t> lic{}; // language identification code
    std::string ptyn{};                 // programme type name, padded to 8 characters when given
    std::vector<std::vector<RtPlusTag>> rt_plus{}; // RadioText Plus tags of each text in rt
    // A scripted drive: RSSI over time, linear between points and held after the last; SNR
    // moves by as many dB as RSSI does from `rssi`. Empty: `rssi` and `snr` hold.
    std::vector<RoutePoint> route{};
};

using Band = std::vector<Station>; // sorted by frequency

// A band of stations across the FM range, with RDS.
Band default_band();

struct BandLoadResult {
    std::optional<Band> band;
    std::string error; // "FILE:LINE: what is wrong" when band is empty
};

// Reads a band file: an ini file with one section per station named by its frequency in 10 kHz
// units ([10150]) and the keys ps, rt, rt2, rt3... (with RadioText Plus tags, see TaggedText),
// rssi, snr, stereo (0 or 1), blend (0..100), pi (hex), tone (Hz), fade (dB, 0..30), pty
// (0..31), tp, ta, ms (0 or 1), af (MHz separated by commas or spaces), eon (the other networks
// the station names, as af writes frequencies; each must be a station of the same file, not the
// station itself), ecc (hex), lic (hex), ptyn (up to 8 characters), route (T:RSSI, T:RSSI, ...
// with T in seconds, not going back) and rds (path of an RDS Spy log, relative to the band file).
// Lines starting with ';' or '#' are comments. Any fault fails the whole file.
BandLoadResult load_band_file(const std::string& path);

// The PI the station sends: the capture's (the block A most often received without error) when
// it replays one, else its own; nullopt when it sends no RDS.
std::optional<std::uint16_t> broadcast_pi(const Station& station);

// The station on exactly this frequency, if any.
const Station* find_station(const Band& band, std::uint16_t freq);
Station* find_station(Band& band, std::uint16_t freq);

// The other networks `station` names, as their own entries in `band` describe them; a frequency
// without a station is left out.
std::vector<OtherNetwork> other_networks(const Band& band, const Station& station);

} // namespace kv::sim
