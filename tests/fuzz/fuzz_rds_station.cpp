// SPDX-License-Identifier: MIT
// Groups and error levels in any order and number, handed to the station decoder: whatever comes
// in, the record stays one a station could have sent, decode says whether the group changed it,
// and the JSON line of each group that did (as kvradio writes them) is one object.
//
// Input: records of 10 bytes: blocks A..D (high byte first), their error levels (two bits each,
// block A in bits 7..6), and one byte that now and then tunes elsewhere or resets the decoder.

#include "fuzz_check.h"
#include "rds/station_decoder.h"
#include "rds/station_json.h"

#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

using kv::fuzz::check;

void check_record(const kv::rds::StationRecord& r) {
    check(!r.pty || *r.pty < 32, "PTY 0..31");
    check(r.ps.empty() || r.ps.size() == 8, "PS of 8 characters");
    check(r.ptyn.empty() || r.ptyn.size() == 8, "PTYN of 8 characters");
    check(r.radio_text.size() <= 64, "radio text of at most 64 characters");
    check((r.di & ~r.di_received) == 0, "DI bits only where received");
    check(r.di_received <= 0x0F, "four DI bits");
    check(r.af.size() <= 25, "at most 25 alternative frequencies");
    for (const auto& af : r.af) {
        if (af.band == kv::rds::AfBand::Fm)
            check(af.freq >= 8760 && af.freq <= 10790 && af.freq % 10 == 0, "an FM AF in the band");
        else
            check(af.freq >= 153 && af.freq <= 1602 && !af.regional_variant, "an LF/MF AF");
    }
    check((r.af_method == kv::rds::AfMethod::None) <= r.af.empty(), "AFs only with a method");
    if (r.clock) {
        const auto& c = *r.clock;
        check(c.offset_minutes % 30 == 0 && c.offset_minutes >= -840 && c.offset_minutes <= 840,
              "a clock offset of whole half hours within 14 hours");
        // 1900-03-01 .. 2100-02-28 UTC.
        check(c.utc_seconds >= -2203891200LL && c.utc_seconds < 4107542400LL, "a possible date");
        check(c.local_iso8601.size() == 20 || c.local_iso8601.size() == 25, "an ISO 8601 time");
        check(c.local_iso8601[4] == '-' && c.local_iso8601[10] == 'T', "an ISO 8601 date");
    }
    check(r.other_networks.size() <= 32, "at most 32 other networks");
    for (std::size_t i = 0; i < r.other_networks.size(); ++i) {
        const auto& on = r.other_networks[i];
        check(!r.pi || on.pi != *r.pi, "another network is not the station itself");
        for (std::size_t j = i + 1; j < r.other_networks.size(); ++j)
            check(r.other_networks[j].pi != on.pi, "each other network once");
        check(on.ps.empty() || on.ps.size() == 8, "an other network's PS of 8 characters");
        check(!on.pty || *on.pty < 32, "an other network's PTY 0..31");
        check(on.af.size() <= 25, "at most 25 frequencies of an other network");
        check(on.ta.has_value() == on.ta_changed.has_value(), "TA(ON) with the time it changed");
        check(!on.pin || *on.pin != 0, "no programme item number 0");
    }
    for (const std::string* tag : {&r.rt_plus.title, &r.rt_plus.artist, &r.rt_plus.album,
                                   &r.rt_plus.programme_now, &r.rt_plus.stationname_long})
        check(tag->empty() || r.radio_text.find(*tag) != std::string::npos,
              "an RT+ tag is a piece of the radio text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kv::rds::StationDecoder decoder;
    // The record as it was after the last group that changed it.
    kv::rds::StationRecord last = decoder.record();
    const auto same = [](std::string_view s) { return std::string(s); };
    for (std::size_t at = 0; at + 10 <= size; at += 10) {
        const std::uint8_t* p = data + at;
        kv::rds::Group g;
        for (std::size_t b = 0; b < 4; ++b) {
            g.block[b] = static_cast<std::uint16_t>(p[2 * b] << 8 | p[2 * b + 1]);
            g.errors[b] = static_cast<std::uint8_t>(p[8] >> (6 - 2 * b) & 3);
        }
        const std::uint8_t op = p[9];
        if (op == 0xFF || op == 0xFE) {
            if (op == 0xFF)
                decoder.reset(8750u + g.block[0] % 2100u);
            else
                decoder.set_tuned_freq(8750u + g.block[0] % 2100u);
            check_record(decoder.record());
            last = decoder.record();
        }
        const bool changed = decoder.decode(g, std::chrono::system_clock::time_point{});
        check(changed == (decoder.record() != last), "decode says whether the record changed");
        // A record that did not change was checked before; a JSON line is written for a group
        // that changed the record, as kvradio does.
        if (!changed) continue;
        check_record(decoder.record());
        last = decoder.record();
        const std::string line =
            kv::rds::station_json(g, decoder.record(), decoder.tuned_freq(), same);
        check(line.size() >= 2 && line.front() == '{' && line.back() == '}', "one JSON object");
    }
    return 0;
}
