// SPDX-License-Identifier: MIT
#include "app/platform/virtual_keys.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace kv::app::platform {

namespace {

// Translates Windows virtual-key codes to X keysyms and their names. Codes in unbroken runs are
// computed by offset, and the rest are looked up in a table. The name lookup goes through the
// keysym lookup, so both give answers for the same key.
struct KeyName {
    std::uint32_t vk;
    unsigned long keysym;
};

// Virtual-key codes that do not follow a run of their own.
constexpr KeyName kKeys[] = {
    {0x08, XK_BackSpace},
    {0x09, XK_Tab},
    {0x0C, XK_Clear},
    {0x0D, XK_Return},
    {0x13, XK_Pause},
    {0x14, XK_Caps_Lock},
    {0x1B, XK_Escape},
    {0x20, XK_space},
    {0x21, XK_Page_Up},
    {0x22, XK_Page_Down},
    {0x23, XK_End},
    {0x24, XK_Home},
    {0x25, XK_Left},
    {0x26, XK_Up},
    {0x27, XK_Right},
    {0x28, XK_Down},
    {0x2C, XK_Print},
    {0x2D, XK_Insert},
    {0x2E, XK_Delete},
    {0x2F, XK_Help},
    {0x5B, XK_Super_L},
    {0x5C, XK_Super_R},
    {0x5D, XK_Menu},
    {0x6A, XK_KP_Multiply},
    {0x6B, XK_KP_Add},
    {0x6C, XK_KP_Separator},
    {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal},
    {0x6F, XK_KP_Divide},
    {0x90, XK_Num_Lock},
    {0x91, XK_Scroll_Lock},
    {0xA6, XF86XK_Back},
    {0xA7, XF86XK_Forward},
    {0xA8, XF86XK_Refresh},
    {0xA9, XF86XK_Stop},
    {0xAA, XF86XK_Search},
    {0xAB, XF86XK_Favorites},
    {0xAC, XF86XK_HomePage},
    {0xAD, XF86XK_AudioMute},
    {0xAE, XF86XK_AudioLowerVolume},
    {0xAF, XF86XK_AudioRaiseVolume},
    {0xB0, XF86XK_AudioNext},
    {0xB1, XF86XK_AudioPrev},
    {0xB2, XF86XK_AudioStop},
    {0xB3, XF86XK_AudioPlay},
    {0xB4, XF86XK_Mail},
    {0xB5, XF86XK_AudioMedia},
    {0xB6, XF86XK_MyComputer},
    {0xB7, XF86XK_Calculator},
    // The OEM keys, as on a US keyboard.
    {0xBA, XK_semicolon},
    {0xBB, XK_equal},
    {0xBC, XK_comma},
    {0xBD, XK_minus},
    {0xBE, XK_period},
    {0xBF, XK_slash},
    {0xC0, XK_grave},
    {0xDB, XK_bracketleft},
    {0xDC, XK_backslash},
    {0xDD, XK_bracketright},
    {0xDE, XK_apostrophe},
    {0xE2, XK_less},
};

} // namespace

// The runs are tested before the table, so a table entry inside a run would never be reached.
unsigned long keysym_for_virtual_key(std::uint32_t vk) {
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    // Letter codes equal the upper-case ASCII letters, but the result is the lower-case keysym,
    // which names the key without Shift.
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    // These are keypad codes, not lower-case letters: 0x61 is keypad 1, although it is also ASCII
    // 'a'.
    if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
    // 0x71 gives XK_F1 + 1, which is F2; the last code, 0x87, gives F24.
    if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
    for (const KeyName& k : kKeys)
        if (k.vk == vk) return k.keysym;
    return 0;
}

std::string keysym_name_for_virtual_key(std::uint32_t vk) {
    const unsigned long keysym = keysym_for_virtual_key(vk);
    if (keysym == 0) return {};
    // Xlib owns the returned string, so it is copied and not freed. Null, for a keysym without a
    // name, becomes an empty string.
    const char* name = XKeysymToString(keysym);
    return name ? name : "";
}

} // namespace kv::app::platform
