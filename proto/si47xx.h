#pragma once
// The Si47xx FM receiver's commands, status bits and properties (Silicon Labs AN332).

#include <cstdint>

namespace kv::si47 {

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

// Properties.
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

// The receiver's tuning range, 10 kHz units.
inline constexpr std::uint16_t kMinFreq = 6400;
inline constexpr std::uint16_t kMaxFreq = 10800;

} // namespace kv::si47
