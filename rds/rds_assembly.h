// SPDX-License-Identifier: MIT
#pragma once
// RDS assembly: the programme service name and the radio text built from the groups the receiver
// hands over (FM_RDS_STATUS answers), segment by segment. Pure: it knows nothing of the tuner or
// of threads, and says what a group completed; publishing it is the caller's business.
//
// It takes the groups that a receiver with every block threshold at 2 stores, those without an
// uncorrectable block: the receiver hands over every group with its error levels (the station
// decoder wants them all), and a group with an uncorrectable block is passed over here as though
// the receiver had never stored it.

#include "proto/si47xx.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kv {

class RdsAssembly {
  public:
    // The receiver set-up whose stored groups the name and the text are built from.
    static constexpr std::uint16_t kThresholds = si47::rds_config(2, 2, 2, 2, true);

    // What one group completed.
    struct Completed {
        std::optional<std::string> ps; // a whole programme service name, 8 characters
        std::optional<std::string> rt; // a whole radio text, up to 64 characters
    };

    // Hands one FM_RDS_STATUS answer (16 bytes) to the part its group type calls for: 0A to the
    // name, 2A to the text; every other type, version B included, changes nothing, and so does a
    // group with an uncorrectable block.
    Completed decode_group(const std::uint8_t* response);

    // Group 0A. A segment that continues the name is appended; any other abandons the name with
    // the segment that broke it. The last segment completes a name that arrived whole, in order.
    std::optional<std::string> add_ps_segment(const std::uint8_t* response);
    // Group 2A. A segment that continues the text appends its four characters, the first 0x0D of
    // the group ending the text and dropped; any other segment abandons the text. A text
    // completes at its 0x0D or at 64 characters.
    std::optional<std::string> add_rt_segment(const std::uint8_t* response);

  private:
    // The texts being built and the index of the last character appended (-1 when empty).
    std::string ps_str;
    int ps_prev_addr = -1;
    std::string rt_str;
    int rt_prev_addr = -1;
};

} // namespace kv
