// SPDX-License-Identifier: MIT
#pragma once
// One copy of the radio per user: an exclusive lock on a file in the user's runtime folder, held
// for the life of the process. The kernel drops it when the process ends, however it ends, so a
// crashed copy never blocks the next start, and two copies started at the same moment cannot
// both get it.

#include "base/unique_fd.h"

#include <string>

namespace kv::app::platform {

class InstanceLock {
  public:
    enum class State {
        Held,          // this process is the one copy
        HeldElsewhere, // another copy holds the lock
        Refused,       // something at the path is not this user's own lock file (see reason())
        Unavailable,   // the lock file could not be opened or locked; nothing is known
    };

    // Opens (creating it if need be, mode 0600, never through a symbolic link) and locks `path`
    // without waiting. Where the lock file lies in a folder others can write to (/tmp), another
    // user could have made it first and hold a lock on it for ever: only a regular file owned by
    // this user is taken, and a symbolic link or anyone else's file is refused.
    static InstanceLock acquire(const std::string& path);

    State state() const { return state_; }
    // Why the lock is Refused or Unavailable, naming the path; empty otherwise.
    const std::string& reason() const { return reason_; }

  private:
    InstanceLock(base::UniqueFd fd, State state, std::string reason = {})
        : fd_(std::move(fd)), state_(state), reason_(std::move(reason)) {}
    base::UniqueFd fd_;
    State state_;
    std::string reason_;
};

// $XDG_RUNTIME_DIR/roadelle-radio.lock; without a runtime folder, /tmp/roadelle-radio-UID.lock.
std::string default_instance_lock_path();

} // namespace kv::app::platform
