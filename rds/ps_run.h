// SPDX-License-Identifier: MIT
#pragma once
// A programme service name as car radios assemble it: its four segments of two characters in
// order from segment 0, one run, with no segment of another name between them. A station whose
// name changes (a clock, a scrolling text) then never shows a name made of two.

#include <array>
#include <optional>
#include <string>

namespace kv::rds {

class PsRun {
  public:
    // Segment `segment` (0..3) and its two characters: the whole name when it completes one. A
    // segment 0 starts a run; the next segment continues it; the segment just received, again
    // and the same, changes nothing; any other segment, or the same one with other characters,
    // breaks the run.
    std::optional<std::string> add(unsigned segment, char first, char second);
    // A segment whose characters were not received breaks the run.
    void lose() { next_ = kNone; }

  private:
    static constexpr unsigned kNone = 4;
    std::array<char, 8> chars_{};
    unsigned next_ = kNone; // the segment that continues the run; kNone when there is no run
};

} // namespace kv::rds
