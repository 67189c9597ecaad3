// SPDX-License-Identifier: MIT
#include "rds/ps_run.h"

namespace kv::rds {

std::optional<std::string> PsRun::add(unsigned segment, char first, char second) {
    if (segment > 3) return std::nullopt;
    const std::size_t at = 2 * std::size_t{segment};
    // After segment 1, `next_` is 2, so segment 1 again with equal characters leaves the run as it
    // stands.
    if (segment != 0 && next_ != kNone && segment + 1 == next_ && chars_[at] == first &&
        chars_[at + 1] == second)
        return std::nullopt; // the same segment again
    if (segment == 0) {
        next_ = 0;
    } else if (segment != next_) {
        next_ = kNone;
        return std::nullopt;
    }
    chars_[at] = first;
    chars_[at + 1] = second;
    // Only an unbroken 0, 1, 2, 3 brings `next_` to 4, so characters left from a broken run are
    // overwritten before a name is returned.
    if (++next_ < 4) return std::nullopt;
    next_ = kNone;
    return std::string(chars_.begin(), chars_.end());
}

} // namespace kv::rds
