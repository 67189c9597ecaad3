// SPDX-License-Identifier: MIT
#include "app/platform/instance_lock.h"

#include "base/private_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

namespace kv::app::platform {

// Turns an open, an ownership check and a non-blocking flock into one of the four states. The
// check goes through the open descriptor and comes before the lock, so both concern the same file
// even if the path is replaced meanwhile. Only Held keeps the descriptor, since the lock lasts no
// longer than it stays open.
InstanceLock InstanceLock::acquire(const std::string& path) {
    base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        // Saved at once, because check_own_file() may change errno before the message is built.
        const int error = errno;
        // A link (which O_NOFOLLOW does not follow), or another user's file this user may not
        // open, is refused as such; anything else is a plain failure.
        if (auto own = base::check_own_file(path); own.verdict == base::PathCheck::Verdict::Refused)
            return InstanceLock(base::UniqueFd{}, State::Refused, own.reason);
        return InstanceLock(base::UniqueFd{}, State::Unavailable,
                            "cannot open " + path + ": " + std::strerror(error));
    }
    if (auto own = base::check_own_file(fd.get(), path); !own)
        return InstanceLock(base::UniqueFd{}, State::Refused, own.reason);
    int r;
    do {
        // A signal can interrupt flock, so EINTR tries again; LOCK_NB turns a lock held elsewhere
        // into EWOULDBLOCK instead of a wait.
        r = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return InstanceLock(std::move(fd), State::Held);
    if (errno == EWOULDBLOCK) return InstanceLock(base::UniqueFd{}, State::HeldElsewhere);
    return InstanceLock(base::UniqueFd{}, State::Unavailable,
                        "cannot lock " + path + ": " + std::strerror(errno));
}

std::string default_instance_lock_path() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir)
        return std::string(dir) + "/roadelle-radio.lock";
    return "/tmp/roadelle-radio-" + std::to_string(::getuid()) + ".lock";
}

} // namespace kv::app::platform
