// SPDX-License-Identifier: MIT
// The window tests run on Qt's offscreen platform, with two private dbus-daemons as the system
// bus (on which a stand-in for logind is started by the tests that need one) and as the session
// bus (the media controls, and a stand-in for the desktop portal).

#include "tests/support/private_bus.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

namespace kv::test {
// The private buses of this test process, for the tests that need to know they are there.
const PrivateBus* g_system_bus = nullptr;
const PrivateBus* g_session_bus = nullptr;
} // namespace kv::test

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    kv::test::PrivateBus system_bus("system");
    system_bus.export_as("DBUS_SYSTEM_BUS_ADDRESS");
    kv::test::g_system_bus = &system_bus;
    kv::test::PrivateBus session_bus("session");
    session_bus.export_as("DBUS_SESSION_BUS_ADDRESS");
    kv::test::g_session_bus = &session_bus;
    // The emulated stations are German ones: the window is in their time zone, whose region names
    // the programme types until each station's ECC does, whatever the machine's zone.
    ::setenv("TZ", "Europe/Berlin", 1);
    // The desktop session the tests ask for, not the one they were started from.
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
