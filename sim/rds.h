// SPDX-License-Identifier: MIT
#pragma once
// The RDS a station broadcasts (IEC 62106): groups generated from its name and texts, or replayed
// from an RDS Spy log recorded off the air.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::sim {

struct Station;

// One group as the receiver's FIFO holds it: blocks A..D and their error levels (0 none, 1 one or
// two bits corrected, 2 three to five corrected, 3 uncorrectable).
struct RdsGroup {
    std::uint16_t block[4] = {};
    std::uint8_t errors[4] = {};
};

// A RadioText Plus tag over a radio text: its content type (1 item.title, 2 item.album, 4
// item.artist, 32 stationname.long, 33 programme.now, ...) and the characters it covers.
struct RtPlusTag {
    std::uint8_t type = 0;
    std::uint8_t start = 0;
    std::uint8_t length = 0;
    friend bool operator==(const RtPlusTag&, const RtPlusTag&) = default;
};

// A radio text as a band file writes it, with its tags in braces: "Now: {title:Song} by
// {artist:Band}". The braces and tag names are not sent; the text between colon and closing brace
// is. Tag names: title, album, artist (or item.title, item.album, item.artist), stationname.long,
// programme.now. At most two tags a text.
struct TaggedText {
    std::string text;
    std::vector<RtPlusTag> tags;
};
// nullopt, with the reason in `error`, for an unknown tag name, an unclosed brace, more than two
// tags, or a text longer than 64 characters.
std::optional<TaggedText> parse_tagged_text(std::string_view written, std::string* error);

// Another network that a station names in its 14A groups (enhanced other networks, EON), as its
// own section of the band has it.
struct OtherNetwork {
    std::uint16_t pi = 0;
    std::string ps; // 8 characters
    std::uint8_t pty = 0;
    bool tp = false;
    bool ta = false;
    std::uint16_t freq = 0;        // 10 kHz units: mapped to the naming station's own frequency
    std::vector<std::uint16_t> af; // its alternative frequencies
};

// Where the clock-time group takes the date and time from: the machine's clock unless a test
// gives another. The local offset is the one the C library gives for that time (TZ).
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// 1187.5 bit/s, 104 bits a group.
inline constexpr double kRdsGroupSeconds = 104.0 / 1187.5;

class RdsSource {
  public:
    virtual ~RdsSource() = default;
    // The next group on air. `seconds` is the receiver's time, for the clock-time group.
    virtual RdsGroup next(double seconds) = 0;
    // From the next group on, the station's traffic announcement flag (TA) or programme type.
    virtual void set_ta(bool ta) = 0;
    virtual void set_pty(std::uint8_t pty) = 0;
    // The other network on `freq` that the station names has set or cleared its TA, or changed its
    // programme type; `seconds` is the receiver's time now. Nothing for a network not named.
    virtual void set_other_ta(std::uint16_t freq, bool ta, double seconds) = 0;
    virtual void set_other_pty(std::uint16_t freq, std::uint8_t pty) = 0;
    // The receiver has just come to the station (tuned or sought to it): a source that sends the
    // clock time sends it at its next chance.
    virtual void tuned_in() {}
};

// Groups in a realistic mix, per second about four 0A (programme service name and alternative
// frequencies, method A), four 2A (radio text, ended by 0x0D when shorter than 64 characters; a
// station sends its text in one version only, as a receiver starts a text afresh when the version
// changes) and some 0B, 1A (extended country code, language), 8A, 10A (programme type name, when
// the station has one), 15B, and when a text has RadioText Plus tags 3A (registration of the
// application in 12A) and 12A (the tags). A station that names other networks sends 14A groups
// about them in turn (for each its mapped frequency, programme type and TA, AF list and name:
// variants 5, 13, 4 and 0..3), and when one of them sets or clears its TA a burst of 14B groups
// about it, up to eight in the next three seconds. A 4A clock-time group from `wall` goes out at
// the first chance after the receiver has come to the station (tuned_in) and then whenever its
// minute changes. PTY and TP are in every group, TA and music/speech in 0A and 0B. A station with
// several texts changes text every `text_seconds` (at most with every group; 20 s when not above
// 0), toggling the text A/B flag, and the RadioText Plus item toggle when the new text has item
// tags. Null for a station without name or text.
std::unique_ptr<RdsSource> make_generated_rds(const Station& station, double text_seconds = 20.0,
                                              WallClock wall = {},
                                              std::vector<OtherNetwork> others = {});

// The groups of a log, in order and in a loop; a block received in error ("----") counts as
// uncorrectable. Once set_ta or set_pty was called, the TA or the programme type in the groups
// that carry them (block B of every group, TA in 0A, 0B and 15B) is the one set.
std::unique_ptr<RdsSource> make_replayed_rds(std::shared_ptr<const std::vector<RdsGroup>> groups);

// Reads an RDS Spy log: one group a line, four hex blocks A to D, "----" for a block received in
// error, then "@date time". Other lines are ignored. nullopt, with a message, when the file cannot
// be read or holds no group.
std::optional<std::vector<RdsGroup>> read_rds_spy_log(const std::string& path, std::string* error);

// The same, from text already in memory.
std::vector<RdsGroup> parse_rds_spy_log(const std::string& text);

} // namespace kv::sim
