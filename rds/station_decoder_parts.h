// SPDX-License-Identifier: MIT
#pragma once
// What the parts of the station decoder share (station_decoder.cpp and the station_decoder_*.cpp
// files, one for each kind of information the groups carry): when a block is usable, the group
// type codes, trimming a text.

#include "proto/si47xx.h"
#include "rds/station.h"

#include <cstdint>
#include <string>

namespace kv::rds::detail {

constexpr std::uint8_t kUncorrectable = si47::BLE_UNCORRECTABLE;

constexpr std::uint8_t code_of(int type, bool version_b) {
    return si47::rds_group_code(type, version_b);
}

// A block received with an error level below uncorrectable.
inline bool usable(const Group& group, si47::RdsBlock block) {
    return group.errors[static_cast<std::size_t>(block)] < kUncorrectable;
}

inline std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

} // namespace kv::rds::detail
