#pragma once
// A private dbus-daemon that the tests use as the system bus or as the session bus: started here,
// stopped with the object, in a folder of its own. It activates no services: whatever answers on
// it was started by the tests.

#include "tests/support/temp_dir.h"
#include "tests/support/tied_child.h"

#include <csignal>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kv::test {

class PrivateBus {
  public:
    // `type` is "system" or "session".
    explicit PrivateBus(const std::string& type) {
        const std::string socket = dir_.file(type + "_bus_socket");
        const std::string config = dir_.file(type + ".conf");
        std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>)" << type << R"(</type>
  <listen>unix:path=)" << socket
                              << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)";
        // The daemon writes to a file of its own, not to the test's output.
        const std::string log = dir_.file("dbus-daemon.log");
        pid_ = spawn_tied_child(
            {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"}, log, log);
        if (pid_ < 0) return;
        struct stat st {};
        for (int k = 0; k < 500 && ::stat(socket.c_str(), &st) != 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::stat(socket.c_str(), &st) == 0) address_ = "unix:path=" + socket;
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not come up.
    const std::string& address() const { return address_; }

  private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string address_;
};

} // namespace kv::test
