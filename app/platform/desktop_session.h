// SPDX-License-Identifier: MIT
#pragma once
// What kind of desktop session the program runs in.

namespace kv::app::platform {

// A Wayland session: XDG_SESSION_TYPE says "wayland", or WAYLAND_DISPLAY names a compositor. An
// X server there is XWayland, which hands a grabbed key to a client only while one of its X11
// windows has the focus, so hot keys go through the desktop portal instead.
bool wayland_session();

} // namespace kv::app::platform
