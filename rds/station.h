// SPDX-License-Identifier: MIT
#pragma once
// What a station says of itself over RDS (IEC 62106) beyond the name and text the window has always
// shown: PI, programme type, traffic flags, alternative frequencies, clock time, country, language,
// PTYN, RadioText Plus, and what it says of other networks' programmes (EON). The record is plain
// data; StationDecoder (station_decoder.h) fills it from the groups the receiver hands over.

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

// A frequency of another network that goes with a frequency of the tuned network (14A variants
// 5..9): where the tuned network is heard on `tuned`, the other network is heard on `other`.
struct MappedFrequency {
    std::uint32_t tuned = 0; // FM, 10 kHz units
    AlternativeFrequency other;
    friend bool operator==(const MappedFrequency&, const MappedFrequency&) = default;
};

// Linkage information (14A variant 12): the other network's programme is linked to others of the
// same linkage set.
struct Linkage {
    bool linkage_actuator = false; // LA: the link is in force now
    bool extended_generic = false; // EG
    bool international = false;    // ILS: the set spans countries
    std::uint16_t set_number = 0;  // LSN, 12 bits; 0 when not linked
    friend bool operator==(const Linkage&, const Linkage&) = default;
};

// What the tuned station says of another network's programme (EON, groups 14A and 14B), by that
// programme's PI. A field not received yet is empty or nullopt.
struct OtherNetwork {
    std::uint16_t pi = 0;
    std::string ps;                  // variants 0..3: once its four segments came in order
    std::optional<std::uint8_t> pty; // variant 13; named by the record's `pty_table`
    std::optional<bool> tp;          // TP(ON): every 14A and 14B group
    std::optional<bool> ta;          // TA(ON): variant 13 and 14B
    // When TA(ON) was first received or last changed, as the caller of the decoder said the group
    // that changed it was received: a traffic announcement on that programme starts or ends.
    std::optional<std::chrono::system_clock::time_point> ta_changed;
    std::vector<AlternativeFrequency> af; // variant 4 (method A), each frequency once
    std::vector<MappedFrequency> mapped;  // variants 5..9, in the order received, each pair once
    std::optional<Linkage> linkage;       // variant 12
    std::optional<std::uint16_t> pin;     // variant 14: programme item number, when not 0
    friend bool operator==(const OtherNetwork&, const OtherNetwork&) = default;
};

// The other network's frequency to tune to from `tuned_freq` (10 kHz units): the first mapped
// frequency for it; nullopt when the station names none.
inline std::optional<AlternativeFrequency> mapped_frequency(const OtherNetwork& on,
                                                            std::uint32_t tuned_freq) {
    for (const MappedFrequency& m : on.mapped)
        if (m.tuned == tuned_freq) return m.other;
    return std::nullopt;
}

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
    // The last programme service name that came whole (0A and 0B: its four segments in order,
    // one run, with no segment of another name between them), for readers of the record; the
    // name the window shows is the driver's own.
    std::string ps;
    std::string radio_text; // the last complete radio text, by the standard's rules
    bool radio_text_ab = false;
    RtPlus rt_plus;
    // The other networks the station tells of, in the order first heard (at most 32).
    std::vector<OtherNetwork> other_networks;
    friend bool operator==(const StationRecord&, const StationRecord&) = default;
};

} // namespace kv::rds
