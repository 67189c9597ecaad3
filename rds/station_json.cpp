// SPDX-License-Identifier: MIT
#include "rds/station_json.h"

#include "proto/si47xx.h"
#include "rds/call_letters.h"
#include "rds/country_table.h"
#include "rds/language_table.h"
#include "rds/pty_table.h"
#include "rds/station_decoder.h"
#include "rds/station_decoder_parts.h"

#include <array>
#include <charconv>
#include <cstring>

namespace kv::rds {
namespace {

// kHz: FM frequencies are kept in 10 kHz units.
std::uint32_t khz(const AlternativeFrequency& af) {
    return af.band == AfBand::Fm ? af.freq * 10 : af.freq;
}

// The characters a JSON string escapes: quotes, backslashes and control characters.
constexpr std::array<bool, 256> kEscaped = [] {
    // Indexed by byte value. Entries from 0x80 up stay false, so the bytes of multi-byte UTF-8
    // characters pass through unescaped.
    std::array<bool, 256> escaped{};
    for (unsigned c = 0; c < 0x20; ++c) escaped[c] = true;
    escaped['"'] = escaped['\\'] = escaped[0x7F] = true;
    return escaped;
}();

// Copies runs of ordinary characters in one append each and breaks a run only at a character that
// needs escaping.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0; // the start of the characters that go as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed: without the cast a byte such as 0xC3 would index the table
        // below its start.
        const auto u = static_cast<unsigned char>(text[i]);
        if (!kEscaped[u]) continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        if (u == '"' || u == '\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else {
            out += "\\u00";
            out += kDigits[u >> 4];
            out += kDigits[u & 0xF];
        }
    }
    // The run after the last escaped character, or the whole text if nothing was escaped.
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

// One JSON line written straight into one string: objects opened and closed in turn, the keys
// our own names (written as they are).
class Writer {
  public:
    Writer() { out_.reserve(512); }

    void open() {
        out_ += '{';
        first_ = true;
    }
    void close() {
        out_ += '}';
        // The object just closed is itself a member of what encloses it, so whatever follows there
        // needs a comma. This is why one flag serves all nesting levels.
        first_ = false;
    }
    void object(std::string_view key) {
        this->key(key);
        open();
    }
    void text(std::string_view key, std::string_view value) {
        this->key(key);
        append_json_string(out_, value);
    }
    void boolean(std::string_view key, bool value) {
        this->key(key);
        out_ += value ? "true" : "false";
    }
    void number(std::string_view key, std::uint64_t value) {
        this->key(key);
        append_number(value);
    }
    // Written as a quoted string with leading zeros kept: value 0xE0 with 2 digits gives "0xE0",
    // with 4 digits "0x00E0". Bits above the digits asked for are dropped.
    void hex(std::string_view key, unsigned value, int digits) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        this->key(key);
        char buf[8] = {'"', '0', 'x'};
        std::size_t n = 3;
        // Highest digit first: for 4 digits the shifts are 12, 8, 4 and 0. The bound on n keeps
        // the last of the 8 bytes for the closing quote.
        for (int shift = 4 * (digits - 1); shift >= 0 && n < 7; shift -= 4)
            buf[n++] = kDigits[value >> shift & 0xF];
        buf[n++] = '"';
        out_.append(buf, n);
    }
    // With `regional` set only the entries whose flag equals it are written; without it all are.
    // The key is written even when no entry matches, with an empty array.
    void af_list(std::string_view key, const std::vector<AlternativeFrequency>& afs,
                 std::optional<bool> regional = std::nullopt) {
        this->key(key);
        out_ += '[';
        bool first = true;
        for (const auto& af : afs) {
            if (regional && af.regional_variant != *regional) continue;
            if (!first) out_ += ',';
            first = false;
            append_number(khz(af));
        }
        out_ += ']';
    }
    // An array of objects: each element opened by `element`.
    void array(std::string_view key) {
        this->key(key);
        out_ += '[';
        // key() has just cleared the flag; it is set again so that the first element gets no
        // comma.
        first_ = true;
    }
    void element() {
        if (!first_) out_ += ',';
        open();
    }
    void end_array() {
        out_ += ']';
        first_ = false;
    }

    // Moves the text out, so this comes last, after each open() has had its close().
    std::string take() { return std::move(out_); }

  private:
    // `,"key":` in one piece: the keys are our own short names.
    void key(std::string_view key) {
        // Room for the longest key plus the comma, two quotes and colon around it.
        char buf[kKeyMax + 4];
        buf[0] = ',';
        buf[1] = '"';
        // A key longer than kKeyMax is cut, which keeps the copy inside the buffer.
        const std::size_t len = key.size() < kKeyMax ? key.size() : kKeyMax;
        std::memcpy(buf + 2, key.data(), len);
        buf[len + 2] = '"';
        buf[len + 3] = ':';
        // The comma is always in the buffer and is stepped over for the first member of an object.
        const std::size_t skip = first_ ? 1 : 0;
        first_ = false;
        out_.append(buf + skip, len + 4 - skip);
    }
    static constexpr std::size_t kKeyMax = 32;
    void append_number(std::uint64_t value) {
        // The largest 64-bit value has 20 digits, so the conversion always fits and its error code
        // needs no look.
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
        out_.append(buf, end);
    }

    std::string out_;
    // True while nothing has been written since the innermost object or array was opened.
    bool first_ = true;
};

// A programme item number: the day of the month, and the hour and minute the item started.
void programme_item(Writer& w, std::uint16_t pin) {
    // Five bits of day, five of hour, six of minute: 0x7B9E is day 15, 14:30.
    const unsigned day = pin >> 11, hour = (pin >> 6) & 0x1F, minute = pin & 0x3F;
    // The bit fields can hold hour 31 or minute 63, and day 0. Such a number is left out whole,
    // before any key is written.
    if (day < 1 || hour > 23 || minute > 59) return;
    w.number("prog_item_number", pin);
    w.object("prog_item_started");
    w.number("day", day);
    const char time[] = {static_cast<char>('0' + hour / 10), static_cast<char>('0' + hour % 10),
                         ':', static_cast<char>('0' + minute / 10),
                         static_cast<char>('0' + minute % 10)};
    // The array has no terminating null, so its length is passed along.
    w.text("time", std::string_view(time, sizeof time));
    w.close();
}

void other_network(Writer& w, const OtherNetwork& on, const StationRecord& r,
                   std::uint32_t tuned_freq, const ToUtf8& to_utf8) {
    w.object("other_network");
    w.hex("pi", on.pi, 4);
    if (on.tp) w.boolean("tp", *on.tp);
    if (on.ta) w.boolean("ta", *on.ta);
    if (!on.ps.empty()) w.text("ps", to_utf8(on.ps));
    if (on.pty) w.text("prog_type", pty_name(*on.pty, r.pty_table));
    if (!on.af.empty()) w.af_list("alt_frequencies", on.af);
    if (tuned_freq)
        if (auto m = mapped_frequency(on, tuned_freq)) w.number("kilohertz", khz(*m));
    if (on.linkage) {
        w.boolean("has_linkage", on.linkage->linkage_actuator);
        // Set number 0 is not written, nor is any set number while the actuator is clear.
        if (on.linkage->linkage_actuator && on.linkage->set_number != 0)
            w.number("linkage_set", on.linkage->set_number);
    }
    if (on.pin) programme_item(w, *on.pin);
    w.close();
}

} // namespace

std::string json_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

std::string station_json(const Group& group, const StationRecord& r, std::uint32_t tuned_freq,
                         const ToUtf8& to_utf8) {
    Writer w;
    w.open();
    if (r.pi) w.hex("pi", *r.pi, 4);
    if (r.pi && r.pty_table == PtyTable::Rbds) {
        if (auto call = call_letters(*r.pi))
            w.text(call->uncertain ? "callsign_uncertain" : "callsign", call->letters);
    }
    // The top five bits of block B are the group type and its version bit: 0x2800 gives 5, type 2
    // version B.
    w.text("group", group_type_name(static_cast<std::uint8_t>(group.block[1] >> 11)));
    if (tuned_freq) w.number("tuned_frequency", std::uint64_t{tuned_freq} * 10);
    if (r.tp) w.boolean("tp", *r.tp);
    if (r.ta) w.boolean("ta", *r.ta);
    if (r.pty) w.text("prog_type", pty_name(*r.pty, r.pty_table));
    if (r.music) w.boolean("is_music", *r.music);
    if (r.di_received) {
        static constexpr std::string_view kNames[4] = {"stereo", "artificial_head", "compressed",
                                                       "dynamic_pty"};
        w.object("di");
        // Only the bits received so far are written, from bit 3 (dynamic_pty) down to bit 0
        // (stereo).
        for (int bit = 3; bit >= 0; --bit)
            if (r.di_received >> bit & 1) w.boolean(kNames[bit], (r.di >> bit & 1) != 0);
        w.close();
    }
    if (!r.ps.empty()) w.text("ps", to_utf8(r.ps));
    // Emptiness is tested before trimming, so a text of spaces alone is written as an empty
    // string.
    if (!r.radio_text.empty()) w.text("radiotext", to_utf8(detail::rtrim(r.radio_text)));
    if (r.af_method == AfMethod::A && !r.af.empty()) {
        w.af_list("alt_frequencies_a", r.af);
    } else if (r.af_method == AfMethod::B) {
        // Unlike method A, the object is written even while the list is empty; its two arrays
        // split the one list by the regional flag.
        w.object("alt_frequencies_b");
        if (tuned_freq) w.number("tuned_frequency", std::uint64_t{tuned_freq} * 10);
        w.af_list("same_programme", r.af, false);
        w.af_list("regional_variants", r.af, true);
        w.close();
    }
    if (r.clock) w.text("clock_time", r.clock->local_iso8601);
    if (r.ecc) w.hex("ecc", *r.ecc, 2);
    if (r.ecc && r.pi) {
        if (auto c = country_for(*r.ecc, *r.pi)) {
            std::string iso(c->iso);
            // Lowercases by offset, which holds for the letters A to Z only: 'D' becomes 'd'.
            for (auto& ch : iso) ch = static_cast<char>(ch - 'A' + 'a');
            w.text("country", iso);
        }
    }
    if (r.language) {
        const auto name = language_name(*r.language);
        if (!name.empty()) w.text("language", name);
    }
    if (!r.ptyn.empty()) w.text("pty_name", to_utf8(r.ptyn));
    if (r.rt_plus.group_code) {
        w.object("radiotext_plus");
        w.boolean("item_running", r.rt_plus.item_running);
        w.number("item_toggle", r.rt_plus.item_toggle ? 1 : 0);
        // The array is written even if every tag is empty.
        w.array("tags");
        auto tag = [&](std::string_view type, const std::string& data) {
            if (data.empty()) return;
            w.element();
            w.text("content-type", type);
            w.text("data", to_utf8(data));
            w.close();
        };
        tag("item.title", r.rt_plus.title);
        tag("item.artist", r.rt_plus.artist);
        tag("item.album", r.rt_plus.album);
        tag("programme.now", r.rt_plus.programme_now);
        tag("stationname.long", r.rt_plus.stationname_long);
        w.end_array();
        w.close();
    }
    // A 14A or 14B group: what the record knows of the other network it tells of.
    if (group.block[si47::BLOCK_B] >> 12 == 14 && detail::usable(group, si47::BLOCK_D)) {
        // The decoder keeps one entry for each PI, so at most one object is written, and none if
        // it did not store that network.
        for (const auto& on : r.other_networks)
            if (on.pi == group.block[si47::BLOCK_D]) other_network(w, on, r, tuned_freq, to_utf8);
    }
    w.close();
    return w.take();
}

} // namespace kv::rds
