// SPDX-License-Identifier: MIT
#pragma once
// One status sample for the signal bars and the STEREO label.

#include <cstdint>

namespace kv::app {

struct radio_stat {
    std::int32_t snr = 0;          // dB
    std::int32_t stereo_blend = 0; // percent
};

} // namespace kv::app
