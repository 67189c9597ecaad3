#pragma once
// A private dbus-daemon that the tests use as the system bus: started here, stopped with the
// object, in a folder of its own.

#include "tests/support/temp_dir.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kv::test {

class PrivateSystemBus {
  public:
    PrivateSystemBus() {
        const std::string socket = dir_.file("system_bus_socket");
        const std::string config = dir_.file("system.conf");
        std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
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
        const std::string program = find_in_path("dbus-daemon");
        if (program.empty()) return;
        std::string config_arg = "--config-file=" + config;
        char* argv[] = {const_cast<char*>("dbus-daemon"), config_arg.data(),
                        const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"), nullptr};
        const std::string log = dir_.file("dbus-daemon.log");
        // The daemon writes to a file of its own, not to the test's output, and ends with the
        // test process even when that is killed (a ctest timeout): otherwise it would hold the
        // test's output pipes open and ctest would wait for it.
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
            }
            ::execv(program.c_str(), argv);
            ::_exit(127);
        }
        if (pid_ < 0) return;
        struct stat st {};
        for (int k = 0; k < 500 && ::stat(socket.c_str(), &st) != 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::stat(socket.c_str(), &st) == 0) address_ = "unix:path=" + socket;
    }
    ~PrivateSystemBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // Empty when the daemon did not come up.
    const std::string& address() const { return address_; }

  private:
    // The program's full path, looked up before forking (execvp may allocate).
    static std::string find_in_path(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        for (std::size_t start = 0; start <= dirs.size();) {
            std::size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            const std::string candidate = dirs.substr(start, end - start) + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
            start = end + 1;
        }
        return {};
    }

    TempDir dir_;
    pid_t pid_ = -1;
    std::string address_;
};

} // namespace kv::test
