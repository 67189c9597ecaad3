// SPDX-License-Identifier: MIT
#pragma once
// Helper programs of the test fixtures (a sound server, a bus daemon, a recorder) that end with
// the test process, also when it is killed (a ctest timeout): one left behind would keep the
// test's output pipes open, and ctest would wait for it.

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace kv::test {

// The full path of `name` in PATH (or `name` itself when it holds a '/'); empty when not found.
inline std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// Starts `argv` with SIGTERM as its parent-death signal. Standard output goes to `out_file` and
// standard error to `err_file` when they are not empty; `stdout_fd` >= 0 is dup'ed onto standard
// output instead. The child gets the signal when the thread that started it ends, so start
// helpers from the test's main thread. The process ID, or -1.
inline pid_t spawn_tied_child(const std::vector<std::string>& argv,
                              const std::string& out_file = "", const std::string& err_file = "",
                              int stdout_fd = -1) {
    if (argv.empty()) return -1;
    const std::string program = find_program(argv[0]);
    if (program.empty()) return -1;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid < 0 ? -1 : pid;
    // The child: only async-signal-safe calls from here on.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127); // the parent ended before the signal was set
    if (stdout_fd >= 0) {
        ::dup2(stdout_fd, STDOUT_FILENO);
    } else if (!out_file.empty()) {
        const int fd = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) ::dup2(fd, STDOUT_FILENO);
    }
    if (!err_file.empty()) {
        const int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) ::dup2(fd, STDERR_FILENO);
    }
    ::execv(program.c_str(), args.data());
    ::_exit(127);
}

} // namespace kv::test
