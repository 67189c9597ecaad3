// SPDX-License-Identifier: MIT
#pragma once
// How frequencies are written on the window.

#include <QString>

#include <cstdint>

namespace kv::app {

// The frequency field: 9030 -> "90.3 FM", 10395 -> "103.9 FM" (hundredths cut, not rounded);
// a number of fewer than four digits stands as it is, without " FM" (0 -> "0").
QString frequency_text(std::int32_t freq);

// A station button: 9030 -> "90.3", 10800 -> "108.0". Presets hold four or five digits; a number
// of fewer than three digits stands as it is.
QString preset_text(std::uint32_t preset);

} // namespace kv::app
