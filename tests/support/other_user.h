// SPDX-License-Identifier: MIT
#pragma once
// Runs a piece of a test as a user whom file modes bind. Root writes to a folder of mode 0555 all
// the same, so as root the piece runs in a child process that has become "nobody" (uid and gid
// 65534); as anyone else it runs right here. The folders it touches must let that user in.

#include "base/unique_fd.h"

#include <cerrno>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace kv::test {

inline constexpr uid_t kNobody = 65534;

inline bool runs_as_root() {
    return ::geteuid() == 0;
}

// Runs `piece` as described above and gives back the text it returned; nullopt when the child
// could not become the other user or did not finish.
inline std::optional<std::string> as_unprivileged_user(const std::function<std::string()>& piece) {
    if (!runs_as_root()) return piece();
    int ends[2];
    if (::pipe(ends) != 0) return std::nullopt;
    base::UniqueFd read_end(ends[0]), write_end(ends[1]);
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        read_end.reset();
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        const std::string text = piece();
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(write_end.get(), text.data() + done, text.size() - done);
            if (n <= 0) ::_exit(3);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    write_end.reset(); // so that the read ends when the child's end closes
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(read_end.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

} // namespace kv::test
