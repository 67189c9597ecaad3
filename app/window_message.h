// SPDX-License-Identifier: MIT
#pragma once
// Window messages in a form that does not depend on the window system: the message number and its
// first parameter, with the numbers and events the radio window handles. The power notices of the
// platform layer and the hot keys arrive at the window this way.

#include <cstdint>

namespace kv::app {

struct WindowMessage {
    std::uint32_t msg = 0;
    std::uintptr_t wparam = 0;
};

inline constexpr std::uint32_t WM_POWERBROADCAST = 0x218;
inline constexpr std::uint32_t WM_HOTKEY = 0x312;

// WM_POWERBROADCAST events.
inline constexpr std::uintptr_t PBT_APMSUSPEND = 4;
inline constexpr std::uintptr_t PBT_APMRESUMESUSPEND = 7;
inline constexpr std::uintptr_t PBT_APMRESUMEAUTOMATIC = 18;

} // namespace kv::app
