// SPDX-License-Identifier: MIT
#pragma once
// What a station says of itself over RDS (IEC 62106) beyond the name and text the window has always
// shown: PI, programme type, traffic flags, alternative frequencies, clock time, country, language,
// PTYN and RadioText Plus. The record is plain data; StationDecoder (station_decoder.h) fills it
// from the groups the receiver hands over.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::rds {

// One group as the receiver's FIFO holds it: blocks A..D and their error levels as FM_RDS_STATUS
// gives them (si47::BLE_NONE .. si47::BLE_UNCORRECTABLE).
struct Group {
    std::array<std::uint16_t, 4> block{};
    std::array<std::uint8_t, 4> errors{};
    friend bool operator==(const Group&, const Group&) = default;
};

// Which table names the programme type: IEC 62106 for European stations, the NRSC-4 (RBDS) one
// for North American stations.
enum class PtyTable : std::uint8_t { Rds, Rbds };

// How the station sends its alternative frequencies (0A groups).
enum class AfMethod : std::uint8_t { None, A, B };

enum class AfBand : std::uint8_t { Fm, LfMf };

struct AlternativeFrequency {
    std::uint32_t freq = 0; // FM: 10 kHz units (8760 is 87.6 MHz); LF/MF: kHz
    AfBand band = AfBand::Fm;
    bool regional_variant = false; // method B: the pair marks this frequency as a regional variant
    friend bool operator==(const AlternativeFrequency&, const AlternativeFrequency&) = default;
};

// A 4A clock-time group that passed the checks of a possible date and time.
struct ClockTime {
    std::string
        local_iso8601; // the local date and time with its offset: "2026-12-17T09:30:00+01:00"
    std::int64_t utc_seconds = 0; // the same moment as seconds since 1970-01-01T00:00:00Z
    int offset_minutes = 0;       // local offset from UTC, a multiple of 30
    std::chrono::system_clock::time_point received; // when the group was decoded
    friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

// RadioText Plus (the ODA with AID 0x4BD7): the tags of the current item over the radio text.
struct RtPlus {
    std::optional<std::uint8_t>
        group_code; // the group type code (si47::rds_group_code) it is sent in
    bool item_toggle = false;
    bool item_running = false;
    std::string title;            // item.title
    std::string artist;           // item.artist
    std::string album;            // item.album
    std::string programme_now;    // programme.now
    std::string stationname_long; // stationname.long
    friend bool operator==(const RtPlus&, const RtPlus&) = default;
};

// Everything known of the tuned station. Texts are 8-bit characters as received. A field that has
// not been received yet is empty or nullopt.
struct StationRecord {
    std::optional<std::uint16_t> pi; // once two receptions agree
    std::optional<std::uint8_t> pty; // 0..31
    PtyTable pty_table = PtyTable::Rds;
    std::optional<bool> tp;
    std::optional<bool> ta;
    std::optional<bool> music; // music/speech switch: true for music
    // Decoder identification: bit 0 stereo, 1 artificial head, 2 compressed, 3 dynamic PTY;
    // di_received marks the bits received so far.
    std::uint8_t di = 0;
    std::uint8_t di_received = 0;
    AfMethod af_method = AfMethod::None;
    std::vector<AlternativeFrequency> af; // for the tuned frequency, in the order received
    std::optional<ClockTime> clock;
    std::optional<std::uint8_t> ecc;       // extended country code (1A variant 0)
    std::optional<std::uint16_t> language; // language code (1A variant 3)
    std::string ptyn;                      // programme type name, 8 characters once complete
    bool ptyn_ab = false;
    // The last complete programme service name (0A and 0B, all four segments received), for
    // readers of the record; the name the window shows is the driver's own.
    std::string ps;
    std::string radio_text; // the last complete radio text, by the standard's rules
    bool radio_text_ab = false;
    RtPlus rt_plus;
    friend bool operator==(const StationRecord&, const StationRecord&) = default;
};

} // namespace kv::rds
