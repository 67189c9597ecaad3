// SPDX-License-Identifier: MIT
#pragma once
// The tuner's HID protocol: 33-byte reports (report ID 0, then 32 payload bytes). Byte 1 of an
// output report selects the command; byte 1 of the input report that answers echoes it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kv::proto {

inline constexpr std::uint16_t kVendorId = 0x8D88;
inline constexpr std::uint16_t kProductId = 0x0055;
inline constexpr std::size_t kReportSize = 33;
using Report = std::array<std::uint8_t, kReportSize>;

// Microcontroller command codes (byte 1 of an output report).
inline constexpr std::uint8_t SI47_PASSTHROUGH = 0x36;
inline constexpr std::uint8_t STM32_ANT_ON = 0x38;
inline constexpr std::uint8_t STM32_ANT_OFF = 0x39;
inline constexpr std::uint8_t STM32_SI47_DEINIT = 0x40;
inline constexpr std::uint8_t STM32_GET_FW_VERSION = 0x41;
inline constexpr std::uint8_t STM32_GET_LAST_STATION = 0x42;
inline constexpr std::uint8_t STM32_SAVE_LAST_STATION = 0x43;
inline constexpr std::uint8_t STM32_CHECK_ANTENNA = 0x46;

// A pass-through report: byte 2 the receiver's command, bytes 3..9 its seven arguments; the
// answer carries the receiver's 16 response bytes in bytes 2..17.
inline constexpr std::size_t kPassCmdOffset = 2;
inline constexpr std::size_t kPassArgCount = 7;
inline constexpr std::size_t kSi47ResponseSize = 16;
inline constexpr std::size_t kPassRespOffset = 2;
// A microcontroller report: a 31-byte argument block in bytes 2..32; the caller's 32-byte
// response buffer receives bytes 1..32 of the answer.
inline constexpr std::size_t kStm32ArgSize = 31;
inline constexpr std::size_t kStm32ResponseSize = 32;

} // namespace kv::proto
