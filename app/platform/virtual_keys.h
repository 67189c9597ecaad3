// SPDX-License-Identifier: MIT
#pragma once
// Windows hot-key codes as the settings file keeps them: RegisterHotKey's modifier bits and
// virtual-key codes, and the X keysyms they stand for. Both hot-key paths read them from here: the
// X11 grabs by keysym, the desktop portal by keysym name.

#include <cstdint>
#include <string>

namespace kv::app::platform {

// RegisterHotKey's modifier bits.
inline constexpr std::uint32_t MOD_ALT = 0x1;
inline constexpr std::uint32_t MOD_CONTROL = 0x2;
inline constexpr std::uint32_t MOD_SHIFT = 0x4;
inline constexpr std::uint32_t MOD_WIN = 0x8;

// The keysym of a Windows virtual-key code; 0 for a code without one here.
unsigned long keysym_for_virtual_key(std::uint32_t vk);

// The keysym's name ("1", "a", "F2", "XF86AudioNext"); empty for a code without a keysym.
std::string keysym_name_for_virtual_key(std::uint32_t vk);

} // namespace kv::app::platform
