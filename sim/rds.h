#pragma once
// The RDS a station broadcasts (IEC 62106): groups generated from its name and texts, or replayed
// from an RDS Spy log recorded off the air.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::sim {

struct Station;

// One group as the receiver's FIFO holds it: blocks A..D and their error levels (0 none, 1 one or
// two bits corrected, 2 three to five corrected, 3 uncorrectable).
struct RdsGroup {
    std::uint16_t block[4] = {};
    std::uint8_t errors[4] = {};
};

// 1187.5 bit/s, 104 bits a group.
inline constexpr double kRdsGroupSeconds = 104.0 / 1187.5;

class RdsSource {
  public:
    virtual ~RdsSource() = default;
    // The next group on air. `seconds` is the receiver's time, for the clock-time group.
    virtual RdsGroup next(double seconds) = 0;
};

// Groups in a realistic mix, per second about four 0A (programme service name), four 2A (radio
// text, ended by 0x0D when shorter than 64 characters) and some 0B, 1A, 2B, 3A, 8A, 10A and 14A,
// with a 4A clock-time group once a minute. A station with several texts changes text every
// `text_seconds` (at most with every group; 20 s when not above 0), toggling the text A/B flag.
// Null for a station without name or text.
std::unique_ptr<RdsSource> make_generated_rds(const Station& station, double text_seconds = 20.0);

// The groups of a log, in order and in a loop; a block received in error ("----") counts as
// uncorrectable.
std::unique_ptr<RdsSource> make_replayed_rds(std::shared_ptr<const std::vector<RdsGroup>> groups);

// Reads an RDS Spy log: one group a line, four hex blocks A to D, "----" for a block received in
// error, then "@date time". Other lines are ignored. nullopt, with a message, when the file cannot
// be read or holds no group.
std::optional<std::vector<RdsGroup>> read_rds_spy_log(const std::string& path, std::string* error);

// The same, from text already in memory.
std::vector<RdsGroup> parse_rds_spy_log(const std::string& text);

} // namespace kv::sim
