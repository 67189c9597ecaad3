#include "app/platform/instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>

namespace kv::app::platform {

InstanceLock InstanceLock::acquire(const std::string& path) {
    base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return InstanceLock(base::UniqueFd{}, State::Unavailable);
    int r;
    do {
        r = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return InstanceLock(std::move(fd), State::Held);
    return InstanceLock(base::UniqueFd{},
                        errno == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable);
}

std::string default_instance_lock_path() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir)
        return std::string(dir) + "/roadelle-radio.lock";
    return "/tmp/roadelle-radio-" + std::to_string(::getuid()) + ".lock";
}

} // namespace kv::app::platform
