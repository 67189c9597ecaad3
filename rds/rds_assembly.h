// SPDX-License-Identifier: MIT
#pragma once
// RDS assembly: the programme service name and the radio text built from the groups the receiver
// hands over (FM_RDS_STATUS answers), segment by segment. Pure: it knows nothing of the tuner or
// of threads, and says what a group completed; publishing it is the caller's business.

#include <cstdint>
#include <optional>
#include <string>

namespace kv {

class RdsAssembly {
  public:
    // What one group completed.
    struct Completed {
        std::optional<std::string> ps; // a whole programme service name, 8 characters
        std::optional<std::string> rt; // a whole radio text, up to 64 characters
    };

    // Hands one FM_RDS_STATUS answer (16 bytes) to the part its group type calls for: 0A to the
    // name, 2A to the text; every other type, version B included, changes nothing.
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
