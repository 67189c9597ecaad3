#pragma once
// The decoder of the whole station: every group the receiver hands over, with its four blocks and
// their error levels, goes in; the station record (station.h) comes out. Pure: no I/O, no threads,
// no clock of its own (the caller says when a group was received).

#include "rds/station.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::rds {

// The group an FM_RDS_STATUS answer (16 bytes, proto/si47xx.h) carries: blocks A..D and their
// error levels.
Group group_from_rds_status(const std::uint8_t* response);

class StationDecoder {
  public:
    // The frequency the receiver is tuned to, in 10 kHz units (8760 is 87.6 MHz), for telling
    // the lists of AF method B apart; 0 when not known (the lists are then taken as method A).
    explicit StationDecoder(std::uint32_t tuned_freq = 0);

    // Takes one group; true when the record changed. A group whose block B is uncorrectable is
    // dropped; any other block with an uncorrectable error level is not used.
    bool decode(const Group& group, std::chrono::system_clock::time_point received);

    const StationRecord& record() const { return record_; }

    // Forgets everything: a tune or a seek. The tuned frequency is the new one, 0 when unknown.
    void reset(std::uint32_t tuned_freq = 0);
    std::uint32_t tuned_freq() const { return tuned_freq_; }
    // The receiver settled on another frequency of the same programme (or told it late, after a
    // seek): the AF list shown becomes the one method B gives for it. True when the record changed.
    bool set_tuned_freq(std::uint32_t tuned_freq);

  private:
    struct Blocks;
    bool decode_pi(const Group& group);
    bool decode_common(const Group& group);
    bool decode_0(const Group& group);
    bool decode_1a(const Group& group);
    bool decode_2(const Group& group);
    bool decode_3a(const Group& group);
    bool decode_4a(const Group& group, std::chrono::system_clock::time_point received);
    bool decode_10a(const Group& group);
    bool decode_rt_plus(const Group& group);
    bool add_af_code(std::uint8_t code, bool& lf_mf_next);
    bool apply_af_pair(std::uint8_t first, std::uint8_t second, bool lf_mf);
    bool publish_rt_plus_tags();
    void clear_for_new_station();

    std::uint32_t tuned_freq_ = 0;
    StationRecord record_;

    // PI: the last value received, waiting for a second reception to agree with it.
    std::optional<std::uint16_t> pi_candidate_;

    // AF: the codes received so far. Method A lists are collected whole (the count code starts
    // one); method B lists are the pairs that name the tuned frequency.
    struct AfCode {
        std::uint8_t code = 0;
        bool lf_mf = false;
        friend bool operator==(const AfCode&, const AfCode&) = default;
    };
    int af_expected_ = 0;            // the count the last count code announced
    std::vector<AfCode> af_codes_;   // codes of the list in progress, in order received
    std::uint8_t af_head_code_ = 0;  // the first frequency after the count code (method B: the
                                     // tuned frequency of the list being sent)
    bool af_lf_mf_pending_ = false;  // code 250 seen, the next code is LF/MF
    int af_pairs_matching_head_ = 0; // method B evidence: pairs naming the head frequency
    int af_pairs_total_ = 0;

    // PS of version A and B groups is left to the assembly; radio text is assembled here for RT+.
    std::array<char, 64> rt_chars_{};
    std::uint64_t rt_received_ = 0; // one bit per character position received
    bool rt_ab_ = false;
    bool rt_ab_known_ = false;
    int rt_end_ = -1; // the position of 0x0D, -1 when none yet

    std::array<char, 8> ptyn_chars_{};
    std::uint8_t ptyn_received_ = 0;
    bool ptyn_ab_known_ = false;

    // RT+ tags as last received (content type, start, length), applied to the radio text.
    struct Tag {
        std::uint8_t content_type = 0;
        std::uint8_t start = 0;
        std::uint8_t length = 0; // the length marker: characters are length + 1
    };
    std::array<std::optional<Tag>, 2> rt_plus_tags_;
    std::optional<std::uint8_t> rt_plus_group_; // the group type code RT+ is sent in
};

} // namespace kv::rds
