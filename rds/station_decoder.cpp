// SPDX-License-Identifier: MIT
// The station decoder's dispatch: the PI, the flags every group carries, the programme type's
// table, and which part takes a group. The parts by what the groups carry live beside it:
// station_decoder_texts.cpp (names and texts), station_decoder_af.cpp (alternative frequencies),
// station_decoder_clock_country.cpp (clock, country and language),
// station_decoder_other_networks.cpp (other networks: EON), station_decoder_open_data.cpp (open
// data applications: RT+).
#include "rds/station_decoder.h"

#include "proto/si47xx.h"
#include "rds/pty_table.h"
#include "rds/station_decoder_parts.h"

namespace kv::rds {

using detail::code_of;
using detail::usable;

// Keeps the error level of each block apart, so that a decoder can use the good half of a damaged
// group.
Group group_from_rds_status(const std::uint8_t* response) {
    const si47::RdsStatusView view(response);
    Group g;
    for (int b = 0; b < 4; ++b) {
        g.block[static_cast<std::size_t>(b)] = view.block(b);
        g.errors[static_cast<std::size_t>(b)] = view.block_errors(b);
    }
    return g;
}

std::string group_type_name(std::uint8_t group_code) {
    const unsigned type = (group_code >> 1) & 0x0F;
    char name[3];
    std::size_t n = 0;
    if (type >= 10) name[n++] = '1';
    name[n++] = static_cast<char>('0' + type % 10);
    name[n++] = (group_code & 1) ? 'B' : 'A';
    return std::string(name, n);
}

StationDecoder::StationDecoder(std::uint32_t tuned_freq, PtyTable region)
    : tuned_freq_(tuned_freq), region_(region) {
    update_pty_table();
}

void StationDecoder::reset(std::uint32_t tuned_freq) {
    *this = StationDecoder(tuned_freq, region_);
}

bool StationDecoder::set_region(PtyTable region) {
    const PtyTable before = record_.pty_table;
    region_ = region;
    update_pty_table();
    return record_.pty_table != before;
}

bool StationDecoder::set_tuned_freq(std::uint32_t tuned_freq) {
    if (tuned_freq == tuned_freq_) return false;
    const StationRecord before = record_;
    tuned_freq_ = tuned_freq;
    if (record_.af_method == AfMethod::B) show_method_b_list();
    return record_ != before;
}

void StationDecoder::clear_station(std::optional<std::uint16_t> pi) {
    const std::uint32_t tuned = tuned_freq_;
    const std::uint64_t seq = seq_;
    const auto candidate = pi_candidate_;
    *this = StationDecoder(tuned, region_);
    seq_ = seq;
    pi_candidate_ = candidate;
    record_.pi = pi;
    changed_ = true;
}

bool StationDecoder::decode(const Group& group, std::chrono::system_clock::time_point received) {
    if (!usable(group, si47::BLOCK_B)) {
        ++groups_lost_;
        rt_round_lost_group_ = true;
        return false;
    }
    ++seq_;
    changed_ = false;
    if (accept_pi(group)) {
        const std::uint16_t b = group.block[si47::BLOCK_B];
        set(record_.tp, (b & 0x0400) != 0);
        set(record_.pty, static_cast<std::uint8_t>((b >> 5) & 0x1F));
        const auto code = static_cast<std::uint8_t>(b >> 11);
        switch (code) {
        case code_of(0, false):
        case code_of(0, true):
            decode_0(group);
            break;
        case code_of(1, false):
            decode_1a(group);
            break;
        case code_of(2, false):
        case code_of(2, true):
            decode_2(group);
            break;
        case code_of(3, false):
            decode_3a(group);
            break;
        case code_of(4, false):
            decode_4a(group, received);
            break;
        case code_of(10, false):
            decode_10a(group);
            break;
        case code_of(14, false):
        case code_of(14, true):
            decode_14(group, received);
            break;
        case code_of(15, true):
            decode_15b(group);
            break;
        default:
            if (record_.rt_plus.group_code == code) decode_rt_plus(group);
            break;
        }
    }
    return changed_;
}

// ---------------------------------------------------------------------------------------------
// PI, PTY, TP, TA, M/S, DI

bool StationDecoder::accept_pi(const Group& group) {
    std::optional<std::uint16_t> group_pi;
    auto receive = [&](std::uint16_t pi) {
        if (pi_candidate_ == pi) {
            if (record_.pi != pi) {
                // Two receptions agree on a new PI: another station.
                if (record_.pi) {
                    clear_station(pi);
                } else {
                    set(record_.pi, pi);
                    update_pty_table();
                }
            }
        }
        pi_candidate_ = pi;
        group_pi = pi;
    };
    if (usable(group, si47::BLOCK_A)) receive(group.block[si47::BLOCK_A]);
    const bool version_b = (group.block[si47::BLOCK_B] & 0x0800) != 0;
    if (version_b && usable(group, si47::BLOCK_C)) receive(group.block[si47::BLOCK_C]);
    // A group with a PI other than the confirmed one may come from another station.
    return !(record_.pi && group_pi && *group_pi != *record_.pi);
}

void StationDecoder::set_ta_ms_di(std::uint16_t b) {
    set(record_.ta, (b & 0x10) != 0);
    set(record_.music, (b & 0x08) != 0);
    // Segment 0 carries d3 (dynamic PTY) .. segment 3 d0 (stereo).
    const int bit = 3 - (b & 0x03);
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    set(record_.di_received, static_cast<std::uint8_t>(record_.di_received | mask));
    set(record_.di, static_cast<std::uint8_t>((b & 0x04) ? record_.di | mask : record_.di & ~mask));
}

// The low five bits of block B are laid out as in group 0, so the same helper serves; the group
// carries no name or frequencies to decode.
void StationDecoder::decode_15b(const Group& group) {
    set_ta_ms_di(group.block[si47::BLOCK_B]);
}

void StationDecoder::update_pty_table() {
    // The region's table until the ECC names the station's country; nothing else decides, so a
    // programme type's name changes only with its code, or once when the ECC arrives. Called
    // where the region, the PI or the ECC changes.
    set(record_.pty_table, pty_table_for(record_.pi, record_.ecc, region_));
}

// ---------------------------------------------------------------------------------------------
// 0A, 0B: TA, M/S, DI, then the AF codes (station_decoder_af.cpp) and the PS segment
// (station_decoder_texts.cpp)

void StationDecoder::decode_0(const Group& group) {
    const std::uint16_t b = group.block[si47::BLOCK_B];
    set_ta_ms_di(b);
    const bool version_b = (b & 0x0800) != 0;
    if (!version_b && usable(group, si47::BLOCK_C)) {
        const std::uint16_t c = group.block[si47::BLOCK_C];
        add_af_codes(static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c & 0xFF));
    }
    if (usable(group, si47::BLOCK_D)) {
        add_ps_segment(group);
    } else {
        ps_run_.lose();
        groups_lost_ = 0;
    }
}

} // namespace kv::rds
