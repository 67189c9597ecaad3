// SPDX-License-Identifier: MIT
// The station decoder's names and texts: the programme service name (0A, 0B), the radio text
// (2A, 2B) and the programme type name (10A).
#include "proto/si47xx.h"
#include "rds/station_decoder.h"
#include "rds/station_decoder_parts.h"

#include <algorithm>

namespace kv::rds {

using detail::usable;

// ---------------------------------------------------------------------------------------------
// 0A, 0B: the PS segment of block D, the name taken only when it came whole in one run (ps_run.h)

void StationDecoder::add_ps_segment(const Group& group) {
    // Four groups lost since the segment before could have carried a whole round of another
    // name's segments.
    if (groups_lost_ >= 4) ps_run_.lose();
    groups_lost_ = 0;
    const std::uint16_t d = group.block[si47::BLOCK_D];
    if (auto ps = ps_run_.add(group.block[si47::BLOCK_B] & 0x03, static_cast<char>(d >> 8),
                              static_cast<char>(d & 0xFF)))
        set(record_.ps, std::move(*ps));
}

// ---------------------------------------------------------------------------------------------
// 2A, 2B: the radio text, assembled for RT+

void StationDecoder::decode_2(const Group& group) {
    const std::uint16_t b = group.block[si47::BLOCK_B];
    const bool version_b = (b & 0x0800) != 0;
    const bool ab = (b & 0x10) != 0;
    auto new_text = [&] {
        rt_received_ = 0;
        rt_cycle_start_ = seq_;
        rt_cycle_highest_.reset();
        rt_wrap_candidate_.reset();
    };
    if (rt_version_b_ != version_b) {
        rt_version_b_ = version_b;
        new_text();
    }
    if (rt_ab_ && *rt_ab_ != ab) {
        // The station starts a new text.
        new_text();
        rt_pending_ = true;
    }
    rt_ab_ = ab;

    const std::size_t limit = version_b ? 32 : 64;
    const std::size_t seg_chars = version_b ? 2 : 4;
    const std::size_t seg = b & 0x0F;
    auto bits = [](std::size_t end) {
        return end == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1;
    };

    // The station starts again at segment 0: a text without 0x0D that ended at the highest
    // segment of the round just over, every character up to it received and none after it, is
    // complete there once the round before ended the same. A round in which a group was lost may
    // have lost its last segments; a text the same station sent whole does not lose its end.
    std::optional<std::string> wrapped; // the text the round just over completed
    std::uint64_t wrapped_from = 0;     // the group that started it
    if (seg == 0 && rt_cycle_highest_) {
        const std::size_t end = (*rt_cycle_highest_ + 1) * seg_chars;
        const std::uint64_t needed = bits(end);
        if (end < limit && !rt_round_lost_group_ && (rt_received_ & needed) == needed &&
            (rt_received_ & ~needed) == 0) {
            std::string candidate(rt_chars_.begin(),
                                  rt_chars_.begin() + static_cast<std::ptrdiff_t>(end));
            const bool cut_short = !rt_pending_ && candidate.size() < record_.radio_text.size() &&
                                   record_.radio_text.starts_with(candidate);
            if (cut_short) {
                // The text shown, its end lost.
            } else if (candidate == rt_wrap_candidate_) {
                wrapped = std::move(candidate);
                wrapped_from = rt_cycle_start_;
                rt_received_ = 0; // this group starts the next round
                rt_cycle_start_ = seq_;
            } else {
                rt_wrap_candidate_ = std::move(candidate);
            }
        }
        rt_cycle_highest_.reset();
    }
    if (seg == 0) rt_round_lost_group_ = false;
    rt_cycle_highest_ = std::max(rt_cycle_highest_.value_or(0), seg);

    auto put = [&](std::size_t at, std::uint16_t block) {
        rt_chars_[at] = static_cast<char>(block >> 8);
        rt_chars_[at + 1] = static_cast<char>(block & 0xFF);
        rt_received_ |= std::uint64_t{3} << at;
    };
    if (version_b) {
        if (usable(group, si47::BLOCK_D)) put(seg * 2, group.block[si47::BLOCK_D]);
    } else {
        if (usable(group, si47::BLOCK_C)) put(seg * 4, group.block[si47::BLOCK_C]);
        if (usable(group, si47::BLOCK_D)) put(seg * 4 + 2, group.block[si47::BLOCK_D]);
    }

    // Complete once every character before the first 0x0D, or all of them, has arrived.
    std::size_t end = limit;
    for (std::size_t i = 0; i < limit; ++i)
        if ((rt_received_ >> i & 1) && rt_chars_[i] == '\r') {
            end = i;
            break;
        }
    const std::uint64_t needed = bits(end);
    if ((rt_received_ & needed) == needed) {
        // A text this group completes is the latest the station sent: the one the round before
        // ended is passed over.
        publish_radio_text(
            std::string(rt_chars_.begin(), rt_chars_.begin() + static_cast<std::ptrdiff_t>(end)),
            ab, rt_cycle_start_);
        rt_received_ = 0;
        rt_cycle_start_ = seq_ + 1;
    } else if (wrapped) {
        publish_radio_text(std::move(*wrapped), ab, wrapped_from);
    }
}

void StationDecoder::publish_radio_text(std::string text, bool ab, std::uint64_t started) {
    if (text != record_.radio_text) {
        set(record_.radio_text, std::move(text));
        rt_valid_from_ = started;
    }
    set(record_.radio_text_ab, ab);
    rt_pending_ = false;
    apply_rt_plus_tags();
}

// ---------------------------------------------------------------------------------------------
// 10A: programme type name

void StationDecoder::decode_10a(const Group& group) {
    const std::uint16_t b = group.block[si47::BLOCK_B];
    const bool ab = (b & 0x10) != 0;
    if (ptyn_ab_ && *ptyn_ab_ != ab) ptyn_received_ = 0; // a new name
    ptyn_ab_ = ab;
    const std::size_t at = (b & 0x01) * 4;
    auto put = [&](std::size_t i, std::uint16_t block) {
        ptyn_chars_[i] = static_cast<char>(block >> 8);
        ptyn_chars_[i + 1] = static_cast<char>(block & 0xFF);
        ptyn_received_ |= static_cast<std::uint8_t>(3u << i);
    };
    if (usable(group, si47::BLOCK_C)) put(at, group.block[si47::BLOCK_C]);
    if (usable(group, si47::BLOCK_D)) put(at + 2, group.block[si47::BLOCK_D]);
    if (ptyn_received_ == 0xFF) {
        set(record_.ptyn, std::string(ptyn_chars_.begin(), ptyn_chars_.end()));
        set(record_.ptyn_ab, ab);
        ptyn_received_ = 0;
    }
}

} // namespace kv::rds
