// SPDX-License-Identifier: MIT
#include "rds/rds_assembly.h"

#include "proto/si47xx.h"

namespace kv {

// One group feeds at most one of the two texts, and a group of another type leaves both partial
// texts untouched.
RdsAssembly::Completed RdsAssembly::decode_group(const std::uint8_t* response) {
    switch (si47::RdsStatusView(response).group_code()) {
    case si47::GROUP_0A:
        return {add_ps_segment(response), std::nullopt};
    case si47::GROUP_2A:
        return {std::nullopt, add_rt_segment(response)};
    default:
        return {};
    }
}

std::optional<std::string> RdsAssembly::add_ps_segment(const std::uint8_t* response) {
    const si47::RdsStatusView group(response);
    // A group that fails the thresholds changes no state, so the name being built can still go on
    // with the next good group.
    if (!group.stored_under(kThresholds)) return std::nullopt;
    const int index = group.ps_segment() * 2;
    // `ps_prev_addr` is the index of the last character held, -1 for none. Segment 0 (index 0)
    // follows -1 and leaves 1; segment 1 (index 2) then follows 1.
    if (index == ps_prev_addr + 1) {
        ps_str.push_back(group.block_char_high(si47::BLOCK_D));
        ps_str.push_back(group.block_char_low(si47::BLOCK_D));
        ps_prev_addr += 2;
    } else {
        // Out of order: the name being built is abandoned with the segment that broke it.
        ps_str.clear();
        ps_prev_addr = -1;
    }
    std::optional<std::string> completed;
    if (index == 6) {
        // Segment 3 arriving out of order has just emptied the string, so the size test keeps it
        // from completing a name.
        if (ps_str.size() == 8) completed = ps_str;
        ps_str.clear();
        ps_prev_addr = -1;
    }
    return completed;
}

std::optional<std::string> RdsAssembly::add_rt_segment(const std::uint8_t* response) {
    const si47::RdsStatusView group(response);
    if (!group.stored_under(kThresholds)) return std::nullopt;
    const int index = group.rt_segment() * 4;
    bool end = false;
    // Radio text runs by the same rule as the name, but with four characters a segment: segment 1
    // (index 4) is taken only when the last index is 3.
    if (index == rt_prev_addr + 1) {
        const char four[4] = {
            group.block_char_high(si47::BLOCK_C), group.block_char_low(si47::BLOCK_C),
            group.block_char_high(si47::BLOCK_D), group.block_char_low(si47::BLOCK_D)};
        for (char c : four) {
            if (!end && c == '\r') {
                end = true;
                continue;
            }
            rt_str.push_back(c);
            ++rt_prev_addr;
        }
    } else {
        rt_str.clear();
        rt_prev_addr = -1;
    }
    std::optional<std::string> completed;
    // Text is complete at a carriage return, which is not stored, or when segment 15 (index 60)
    // brings the last index to 63, for 64 characters.
    if (end || rt_prev_addr == 63) {
        completed = rt_str;
        rt_str.clear();
        rt_prev_addr = -1;
    }
    return completed;
}

} // namespace kv
