// SPDX-License-Identifier: MIT
#pragma once
// The decoder of the whole station: every group the receiver hands over, with its four blocks and
// their error levels, goes in; the station record (station.h) comes out. Pure: no I/O, no threads,
// no clock of its own (the caller says when a group was received).

#include "rds/af_codes.h"
#include "rds/ps_run.h"
#include "rds/station.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kv::rds {

// The group an FM_RDS_STATUS answer (16 bytes, proto/si47xx.h) carries: blocks A..D and their
// error levels.
Group group_from_rds_status(const std::uint8_t* response);

// "0A", "15B": the type and version of a group type code (type << 1 | version B).
std::string group_type_name(std::uint8_t group_code);

class StationDecoder {
  public:
    // The frequency the receiver is tuned to, in 10 kHz units (8760 is 87.6 MHz); 0 when not
    // known. It picks the AF list of method B meant for it. `region` is the programme type table
    // of the region the radio is in: it names the types until the station's ECC names its
    // country (pty_table_for).
    explicit StationDecoder(std::uint32_t tuned_freq = 0, PtyTable region = PtyTable::Rds);

    // Takes one group; true when the record changed. A group whose block B is uncorrectable is
    // dropped; any other block with an uncorrectable error level is not used.
    bool decode(const Group& group, std::chrono::system_clock::time_point received);

    const StationRecord& record() const { return record_; }

    // Forgets everything but the region: a tune or a seek. The tuned frequency is the new one, 0
    // when unknown.
    void reset(std::uint32_t tuned_freq = 0);
    // The radio is in another region; kept through reset(). True when the record changed.
    bool set_region(PtyTable region);
    PtyTable region() const { return region_; }
    std::uint32_t tuned_freq() const { return tuned_freq_; }
    // The receiver settled on a frequency (after a seek, or told late): the AF list shown becomes
    // the one method B gives for it. True when the record changed.
    bool set_tuned_freq(std::uint32_t tuned_freq);

  private:
    // A method B list: the frequencies of one transmitter's list, assembled by its count.
    struct MethodBList {
        int expected = 0; // the list's count: its first frequency and the pairs
        std::vector<AlternativeFrequency> afs;
    };
    // An RT+ tag as last received: where its text lies in the radio text.
    struct Tag {
        std::uint8_t start = 0;
        std::uint8_t length = 0; // characters, 1..64
        std::uint64_t seq = 0;   // the group it came in
    };

    // station_decoder.cpp: the PI, the flags, the programme type's table, group 0's dispatch.
    // Takes the PI receptions of the group; false when the group belongs to another station
    // than the one confirmed.
    bool accept_pi(const Group& group);
    void decode_0(const Group& group);
    void decode_15b(const Group& group);
    void set_ta_ms_di(std::uint16_t block_b);
    void update_pty_table();
    void clear_station(std::optional<std::uint16_t> pi);

    // station_decoder_texts.cpp: PS, radio text, PTYN.
    void add_ps_segment(const Group& group);
    void decode_2(const Group& group);
    // The record's radio text becomes `text`, whose round began with group `started`.
    void publish_radio_text(std::string text, bool ab, std::uint64_t started);
    void decode_10a(const Group& group);

    // station_decoder_af.cpp: alternative frequencies.
    void add_af_codes(std::uint8_t first, std::uint8_t second);
    void take_af_list(const AfList& list);
    void show_method_b_list();

    // station_decoder_clock_country.cpp: ECC, language, clock time.
    void decode_1a(const Group& group);
    void decode_4a(const Group& group, std::chrono::system_clock::time_point received);

    // station_decoder_other_networks.cpp: EON.
    struct OtherNetworkAssembly {
        PsRun ps;
        AfCodeStream af_stream;
        MethodAList af;
    };
    void decode_14(const Group& group, std::chrono::system_clock::time_point received);
    void update_other_network(OtherNetwork& on, OtherNetworkAssembly& assembly, const Group& group,
                              std::chrono::system_clock::time_point received);
    // The record's entry for the other network `pi`, made when new; nullptr when the record holds
    // as many as it takes.
    OtherNetwork* other_network(std::uint16_t pi);

    // station_decoder_open_data.cpp: ODA registrations and RT+.
    void decode_3a(const Group& group);
    void decode_rt_plus(const Group& group);
    void apply_rt_plus_tags();

    // Writes `value` into the record's `field`, noting whether the record changed.
    template <class Field, class Value = Field> void set(Field& field, Value&& value) {
        if (field == value) return;
        field = std::forward<Value>(value);
        changed_ = true;
    }

    std::uint32_t tuned_freq_ = 0;
    PtyTable region_ = PtyTable::Rds;
    StationRecord record_;
    bool changed_ = false;  // the group being decoded changed the record
    std::uint64_t seq_ = 0; // groups taken so far

    // PI: the last value received; the same value received next confirms it.
    std::optional<std::uint16_t> pi_candidate_;

    AfCodeStream af_stream_;
    // Method B lists by the frequency code they are meant for (their first code).
    std::map<std::uint8_t, MethodBList> af_b_lists_;
    std::uint8_t af_b_first_ = 0; // the list shown while the tuned frequency is not known
    MethodAList af_a_;

    // PS (0A and 0B): the run of segments being received, and the groups lost (block B
    // uncorrectable) since its last segment.
    PsRun ps_run_;
    unsigned groups_lost_ = 0;

    // The radio text as this decoder assembles it (2A: 64 characters, 2B: 32).
    std::array<char, 64> rt_chars_{};
    std::uint64_t rt_received_ = 0; // one bit per character position
    std::optional<bool> rt_ab_;
    std::optional<bool> rt_version_b_;
    std::uint64_t rt_cycle_start_ = 0; // the group that started the text being assembled
    bool rt_pending_ = false;          // the A/B flag changed; the new text is not complete yet
    std::uint64_t rt_valid_from_ = 0;  // tags older than this describe an earlier text
    // The highest segment of the round being received (from its segment 0 on), and the text the
    // round before ended with when the station started again at segment 0 before 0x0D.
    std::optional<std::size_t> rt_cycle_highest_;
    std::optional<std::string> rt_wrap_candidate_;
    bool rt_round_lost_group_ = false; // a group was lost (block B uncorrectable) in the round

    std::array<char, 8> ptyn_chars_{};
    std::uint8_t ptyn_received_ = 0;
    std::optional<bool> ptyn_ab_;

    // The assembly of each other network's PS and AF list, by its PI.
    std::map<std::uint16_t, OtherNetworkAssembly> eon_assembly_;

    // RT+ tags by content type (item.title 1, item.album 2, item.artist 4, stationname.long 32,
    // programme.now 33).
    std::map<std::uint8_t, Tag> rt_plus_tags_;
    std::optional<bool> rt_plus_toggle_;
};

} // namespace kv::rds
