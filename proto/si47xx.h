// SPDX-License-Identifier: MIT
#pragma once
// The Si47xx FM receiver's commands, status bits and properties (Silicon Labs AN332).

#include <cstddef>
#include <cstdint>

namespace kv::si47 {

// Every answer is 16 bytes: STATUS, then RESP1 to RESP15.
inline constexpr std::size_t kResponseSize = 16;

// Commands.
inline constexpr std::uint8_t SET_PROPERTY = 0x12;
inline constexpr std::uint8_t GET_PROPERTY = 0x13;
inline constexpr std::uint8_t GET_INT_STATUS = 0x14;
inline constexpr std::uint8_t FM_TUNE_FREQ = 0x20;
inline constexpr std::uint8_t FM_SEEK_START = 0x21;
inline constexpr std::uint8_t FM_TUNE_STATUS = 0x22;
inline constexpr std::uint8_t FM_RSQ_STATUS = 0x23;
inline constexpr std::uint8_t FM_RDS_STATUS = 0x24;

// STATUS byte.
inline constexpr std::uint8_t STATUS_CTS = 0x80;
inline constexpr std::uint8_t STATUS_ERR = 0x40;
inline constexpr std::uint8_t STATUS_RSQINT = 0x08;
inline constexpr std::uint8_t STATUS_RDSINT = 0x04;
inline constexpr std::uint8_t STATUS_STCINT = 0x01;

// FM_SEEK_START ARG1.
inline constexpr std::uint8_t SEEK_UP = 0x08;
inline constexpr std::uint8_t SEEK_WRAP = 0x04;
// FM_TUNE_STATUS ARG1 and RESP1.
inline constexpr std::uint8_t TUNE_STATUS_CANCEL = 0x02;
inline constexpr std::uint8_t TUNE_STATUS_INTACK = 0x01;
inline constexpr std::uint8_t RESP1_BLTF = 0x80;
inline constexpr std::uint8_t RESP1_AFCRL = 0x02;
inline constexpr std::uint8_t RESP1_VALID = 0x01;
// FM_RSQ_STATUS RESP2.
inline constexpr std::uint8_t RSQ_SMUTE = 0x08;
inline constexpr std::uint8_t RSQ_AFCRL = 0x02;
inline constexpr std::uint8_t RSQ_VALID = 0x01;
// FM_RSQ_STATUS RESP3.
inline constexpr std::uint8_t RSQ_PILOT = 0x80;
inline constexpr std::uint8_t RSQ_BLEND_MASK = 0x7F;
// FM_RDS_STATUS ARG1.
inline constexpr std::uint8_t RDS_STATUSONLY = 0x04;
inline constexpr std::uint8_t RDS_MTFIFO = 0x02;
inline constexpr std::uint8_t RDS_INTACK = 0x01;
// FM_RDS_STATUS RESP1 and RESP2.
inline constexpr std::uint8_t RDS_NEWBLOCKB = 0x20;
inline constexpr std::uint8_t RDS_NEWBLOCKA = 0x10;
inline constexpr std::uint8_t RDS_SYNCFOUND = 0x04;
inline constexpr std::uint8_t RDS_SYNCLOST = 0x02;
inline constexpr std::uint8_t RDS_RECV = 0x01;
inline constexpr std::uint8_t RDS_GRPLOST = 0x04;
inline constexpr std::uint8_t RDS_SYNC = 0x01;

// FM_RDS_STATUS RESP12: the block error levels, two bits a block from BLEA in bits 7..6.
inline constexpr std::uint8_t BLE_NONE = 0;          // no errors
inline constexpr std::uint8_t BLE_CORRECTED_1_2 = 1; // one or two bits corrected
inline constexpr std::uint8_t BLE_CORRECTED_3_5 = 2; // three to five bits corrected
inline constexpr std::uint8_t BLE_UNCORRECTABLE = 3;

// Properties.
inline constexpr std::uint16_t FM_DEEMPHASIS = 0x1100;
inline constexpr std::uint16_t FM_SEEK_BAND_BOTTOM = 0x1400;
inline constexpr std::uint16_t FM_SEEK_BAND_TOP = 0x1401;
inline constexpr std::uint16_t FM_SEEK_FREQ_SPACING = 0x1402;
inline constexpr std::uint16_t FM_SEEK_TUNE_SNR_THRESHOLD = 0x1403;
inline constexpr std::uint16_t FM_SEEK_TUNE_RSSI_THRESHOLD = 0x1404;
inline constexpr std::uint16_t FM_RDS_INT_SOURCE = 0x1500;
inline constexpr std::uint16_t FM_RDS_INT_FIFO_COUNT = 0x1501;
inline constexpr std::uint16_t FM_RDS_CONFIG = 0x1502;
inline constexpr std::uint16_t RX_VOLUME = 0x4000;
inline constexpr std::uint16_t RX_HARD_MUTE = 0x4001;

// FM_DEEMPHASIS: the de-emphasis time constant; 75 µs after power-up.
inline constexpr std::uint16_t DEEMPHASIS_50US = 1; // Europe, Asia, Australia
inline constexpr std::uint16_t DEEMPHASIS_75US = 2; // the Americas, Korea

// FM_RDS_INT_SOURCE: interrupt once the FIFO holds FM_RDS_INT_FIFO_COUNT groups.
inline constexpr std::uint16_t RDS_INT_RDSRECV = 0x0001;
// FM_RDS_CONFIG: RDSEN in bit 0; the block error thresholds BLETHA..BLETHD, two bits each from
// bit 15 down (a group with a block above its threshold is not put in the FIFO).
inline constexpr std::uint16_t RDS_CONFIG_RDSEN = 0x0001;
constexpr std::uint16_t rds_config(std::uint8_t blet_a, std::uint8_t blet_b, std::uint8_t blet_c,
                                   std::uint8_t blet_d, bool enabled) {
    return static_cast<std::uint16_t>((blet_a & 3) << 14 | (blet_b & 3) << 12 | (blet_c & 3) << 10 |
                                      (blet_d & 3) << 8 | (enabled ? RDS_CONFIG_RDSEN : 0));
}
// The threshold FM_RDS_CONFIG sets for block `block` (0 = A .. 3 = D).
constexpr std::uint8_t rds_config_threshold(std::uint16_t config, int block) {
    return static_cast<std::uint8_t>((config >> (14 - 2 * block)) & 3);
}
// Whether a receiver set up with FM_RDS_CONFIG `config` puts a group whose blocks A..D have
// these error levels (BLE_NONE .. BLE_UNCORRECTABLE) into its FIFO: no block above its threshold.
// Threshold 3 on a block lets its every level through.
constexpr bool rds_group_stored(std::uint16_t config, const std::uint8_t (&levels)[4]) {
    for (int b = 0; b < 4; ++b)
        if (levels[b] > rds_config_threshold(config, b)) return false;
    return true;
}

// A 16-bit argument or value as the receiver's bytes carry it: high byte first.
constexpr std::uint8_t high_byte(std::uint16_t v) {
    return static_cast<std::uint8_t>(v >> 8);
}
constexpr std::uint8_t low_byte(std::uint16_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// The RDS blocks of a group, in the order they are sent.
enum RdsBlock : int { BLOCK_A = 0, BLOCK_B = 1, BLOCK_C = 2, BLOCK_D = 3 };

// Group type codes as block B's bits 15..11 carry them: the type number, then the version bit.
constexpr std::uint8_t rds_group_code(int type, bool version_b) {
    return static_cast<std::uint8_t>(type << 1 | (version_b ? 1 : 0));
}
inline constexpr std::uint8_t GROUP_0A = rds_group_code(0, false);
inline constexpr std::uint8_t GROUP_0B = rds_group_code(0, true);
inline constexpr std::uint8_t GROUP_2A = rds_group_code(2, false);
inline constexpr std::uint8_t GROUP_2B = rds_group_code(2, true);

// FM_RDS_STATUS's answer, byte by byte: STATUS; RESP1 the RDS interrupt bits (RDS_NEWBLOCKB ..
// RDS_RECV); RESP2 RDS_GRPLOST and RDS_SYNC; RESP3 RDSFIFOUSED, the groups left in the FIFO;
// RESP4..RESP11 blocks A to D, high byte first; RESP12 the block error levels BLEA..BLED.
namespace rds_status {
inline constexpr std::size_t kInterrupts = 1;
inline constexpr std::size_t kSync = 2;
inline constexpr std::size_t kFifoUsed = 3;
inline constexpr std::size_t kBlockErrors = 12;
constexpr std::size_t block_offset(int block) {
    return 4 + 2 * static_cast<std::size_t>(block);
}
constexpr int block_error_shift(int block) {
    return 6 - 2 * block;
}
} // namespace rds_status

// Reads FM_RDS_STATUS's 16 answer bytes; the bytes stay the caller's.
class RdsStatusView {
  public:
    explicit constexpr RdsStatusView(const std::uint8_t* response) : r_(response) {}

    constexpr std::uint8_t interrupts() const { return r_[rds_status::kInterrupts]; }
    constexpr std::uint8_t sync() const { return r_[rds_status::kSync]; }
    constexpr std::uint8_t fifo_used() const { return r_[rds_status::kFifoUsed]; }
    constexpr std::uint16_t block(int b) const {
        const std::size_t at = rds_status::block_offset(b);
        return static_cast<std::uint16_t>(r_[at] << 8 | r_[at + 1]);
    }
    // The error level of block `b`: BLE_NONE .. BLE_UNCORRECTABLE.
    constexpr std::uint8_t block_errors(int b) const {
        return static_cast<std::uint8_t>(
            (r_[rds_status::kBlockErrors] >> rds_status::block_error_shift(b)) & 3);
    }
    // Whether a receiver set up with FM_RDS_CONFIG `config` would have stored this group.
    constexpr bool stored_under(std::uint16_t config) const {
        const std::uint8_t levels[4] = {block_errors(0), block_errors(1), block_errors(2),
                                        block_errors(3)};
        return rds_group_stored(config, levels);
    }
    // The high and low character a block carries (blocks C and D of 0A and 2A groups).
    constexpr char block_char_high(int b) const {
        return static_cast<char>(r_[rds_status::block_offset(b)]);
    }
    constexpr char block_char_low(int b) const {
        return static_cast<char>(r_[rds_status::block_offset(b) + 1]);
    }

    // Block B: group type and version (bits 15..11), then the group's own bits.
    constexpr std::uint8_t group_code() const {
        return static_cast<std::uint8_t>(block(BLOCK_B) >> 11);
    }
    constexpr int group_type() const { return block(BLOCK_B) >> 12; }
    constexpr bool version_b() const { return (block(BLOCK_B) & 0x0800) != 0; }
    // Groups 0A/0B: the programme service name's segment 0..3, two characters each.
    constexpr int ps_segment() const { return block(BLOCK_B) & 0x03; }
    // Groups 2A/2B: the radio text's segment 0..15, and the text A/B flag.
    constexpr int rt_segment() const { return block(BLOCK_B) & 0x0F; }
    constexpr bool text_ab() const { return (block(BLOCK_B) & 0x10) != 0; }

  private:
    const std::uint8_t* r_;
};

// Writes one group's blocks A..D and their error levels into FM_RDS_STATUS's answer.
inline void put_rds_group(std::uint8_t* response, const std::uint16_t (&blocks)[4],
                          const std::uint8_t (&errors)[4]) {
    std::uint8_t levels = 0;
    for (int b = 0; b < 4; ++b) {
        response[rds_status::block_offset(b)] = high_byte(blocks[b]);
        response[rds_status::block_offset(b) + 1] = low_byte(blocks[b]);
        levels |= static_cast<std::uint8_t>((errors[b] & 3) << rds_status::block_error_shift(b));
    }
    response[rds_status::kBlockErrors] = levels;
}

// The receiver's tuning range, 10 kHz units.
inline constexpr std::uint16_t kMinFreq = 6400;
inline constexpr std::uint16_t kMaxFreq = 10800;

} // namespace kv::si47
