// The window tests run on Qt's offscreen platform, with a private dbus-daemon as the system bus
// (on which a stand-in for logind is started by the tests that need one).

#include "tests/app/private_bus.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

namespace kv::test {
// The private system bus of this test process, for the tests that need to know it is there.
const PrivateSystemBus* g_system_bus = nullptr;
} // namespace kv::test

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    kv::test::PrivateSystemBus bus;
    if (!bus.address().empty())
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    else
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kelvo-no-bus", 1);
    kv::test::g_system_bus = &bus;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
