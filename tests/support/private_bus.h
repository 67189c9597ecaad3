// SPDX-License-Identifier: MIT
#pragma once
// A private dbus-daemon that the tests use as the system bus or as the session bus: started here,
// stopped with the object, in a folder of its own. It activates no services: whatever answers on
// it was started by the tests.

#include "tests/support/temp_dir.h"
#include "tests/support/tied_child.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kv::test {

class PrivateBus {
  public:
    // `type` is "system" or "session".
    explicit PrivateBus(const std::string& type) {
        const std::string socket = dir_.file(type + "_bus_socket");
        const std::string config = dir_.file(type + ".conf");
        if (!write_config(config, type, socket)) return;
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
    // Names this bus in `variable` (DBUS_SYSTEM_BUS_ADDRESS, DBUS_SESSION_BUS_ADDRESS); a bus that
    // did not come up is named by a path where no bus answers, so that nothing reaches the
    // machine's own.
    void export_as(const char* variable) const {
        ::setenv(variable, address_.empty() ? kNoBus : address_.c_str(), 1);
    }
    static constexpr const char* kNoBus = "unix:path=/nonexistent/kelvo-no-bus";

  private:
    // tests/support/private_bus.conf with its type and socket filled in.
    static bool write_config(const std::string& path, const std::string& type,
                             const std::string& socket) {
        std::ifstream in(KV_PRIVATE_BUS_CONF);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"@TYPE@", type}, {"@SOCKET@", socket}}) {
            const auto at = text.find(key);
            if (at == std::string::npos) return false;
            text.replace(at, key.size(), value);
        }
        std::ofstream out(path);
        out << text;
        return bool(out.flush());
    }

    TempDir dir_;
    pid_t pid_ = -1;
    std::string address_;
};

} // namespace kv::test
