// SPDX-License-Identifier: MIT
#include "app/platform/desktop_session.h"

#include <cstdlib>
#include <cstring>

namespace kv::app::platform {

// Judges the session by the environment: another XDG_SESSION_TYPE still leaves WAYLAND_DISPLAY to
// decide, and an empty WAYLAND_DISPLAY counts as unset.
bool wayland_session() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && std::strcmp(type, "wayland") == 0) return true;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display && *display != '\0';
}

} // namespace kv::app::platform
