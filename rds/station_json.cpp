// SPDX-License-Identifier: MIT
#include "rds/station_json.h"

#include "proto/si47xx.h"
#include "rds/call_letters.h"
#include "rds/country_table.h"
#include "rds/language_table.h"
#include "rds/pty_table.h"
#include "rds/station_decoder.h"
#include "rds/station_decoder_parts.h"

#include <cstdio>

namespace kv::rds {
namespace {

std::string hex(unsigned value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
    return buf;
}

// kHz: FM frequencies are kept in 10 kHz units.
std::uint32_t khz(const AlternativeFrequency& af) {
    return af.band == AfBand::Fm ? af.freq * 10 : af.freq;
}

class Object {
  public:
    void raw(std::string_view key, const std::string& value) {
        out_ += out_.empty() ? "{" : ",";
        out_ += json_string(key);
        out_ += ':';
        out_ += value;
    }
    void text(std::string_view key, std::string_view value) { raw(key, json_string(value)); }
    void boolean(std::string_view key, bool value) { raw(key, value ? "true" : "false"); }
    void number(std::string_view key, std::uint64_t value) { raw(key, std::to_string(value)); }
    std::string close() { return out_.empty() ? "{}" : out_ + "}"; }

  private:
    std::string out_;
};

std::string list(const std::vector<std::uint32_t>& values) {
    std::string s = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) s += ',';
        s += std::to_string(values[i]);
    }
    return s + "]";
}

std::string af_list(const std::vector<AlternativeFrequency>& afs) {
    std::vector<std::uint32_t> k;
    for (const auto& af : afs) k.push_back(khz(af));
    return list(k);
}

// A programme item number: the day of the month, and the hour and minute the item started.
void programme_item(Object& o, std::uint16_t pin) {
    const unsigned day = pin >> 11, hour = (pin >> 6) & 0x1F, minute = pin & 0x3F;
    if (day < 1 || hour > 23 || minute > 59) return;
    o.number("prog_item_number", pin);
    Object started;
    started.number("day", day);
    char time[8];
    std::snprintf(time, sizeof time, "%02u:%02u", hour, minute);
    started.text("time", time);
    o.raw("prog_item_started", started.close());
}

std::string other_network(const OtherNetwork& on, const StationRecord& r, std::uint32_t tuned_freq,
                          const ToUtf8& to_utf8) {
    Object o;
    o.text("pi", hex(on.pi, 4));
    if (on.tp) o.boolean("tp", *on.tp);
    if (on.ta) o.boolean("ta", *on.ta);
    if (!on.ps.empty()) o.text("ps", to_utf8(on.ps));
    if (on.pty) o.text("prog_type", pty_name(*on.pty, r.pty_table));
    if (!on.af.empty()) o.raw("alt_frequencies", af_list(on.af));
    if (tuned_freq)
        if (auto m = mapped_frequency(on, tuned_freq)) o.number("kilohertz", khz(*m));
    if (on.linkage) {
        o.boolean("has_linkage", on.linkage->linkage_actuator);
        if (on.linkage->linkage_actuator && on.linkage->set_number != 0)
            o.number("linkage_set", on.linkage->set_number);
    }
    if (on.pin) programme_item(o, *on.pin);
    return o.close();
}

} // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string station_json(const Group& group, const StationRecord& r, std::uint32_t tuned_freq,
                         const ToUtf8& to_utf8) {
    Object o;
    if (r.pi) o.text("pi", hex(*r.pi, 4));
    if (r.pi && r.pty_table == PtyTable::Rbds) {
        if (auto call = call_letters(*r.pi))
            o.text(call->uncertain ? "callsign_uncertain" : "callsign", call->letters);
    }
    o.text("group", group_type_name(static_cast<std::uint8_t>(group.block[1] >> 11)));
    if (tuned_freq) o.number("tuned_frequency", std::uint64_t{tuned_freq} * 10);
    if (r.tp) o.boolean("tp", *r.tp);
    if (r.ta) o.boolean("ta", *r.ta);
    if (r.pty) o.text("prog_type", pty_name(*r.pty, r.pty_table));
    if (r.music) o.boolean("is_music", *r.music);
    if (r.di_received) {
        Object di;
        static constexpr const char* kNames[4] = {"stereo", "artificial_head", "compressed",
                                                  "dynamic_pty"};
        for (int bit = 3; bit >= 0; --bit)
            if (r.di_received >> bit & 1) di.boolean(kNames[bit], (r.di >> bit & 1) != 0);
        o.raw("di", di.close());
    }
    if (!r.ps.empty()) o.text("ps", to_utf8(r.ps));
    if (!r.radio_text.empty()) o.text("radiotext", to_utf8(detail::rtrim(r.radio_text)));
    if (r.af_method == AfMethod::A && !r.af.empty()) {
        o.raw("alt_frequencies_a", af_list(r.af));
    } else if (r.af_method == AfMethod::B) {
        Object b;
        if (tuned_freq) b.number("tuned_frequency", std::uint64_t{tuned_freq} * 10);
        std::vector<std::uint32_t> same, regional;
        for (const auto& af : r.af) (af.regional_variant ? regional : same).push_back(khz(af));
        b.raw("same_programme", list(same));
        b.raw("regional_variants", list(regional));
        o.raw("alt_frequencies_b", b.close());
    }
    if (r.clock) o.text("clock_time", r.clock->local_iso8601);
    if (r.ecc) o.text("ecc", hex(*r.ecc, 2));
    if (r.ecc && r.pi) {
        if (auto c = country_for(*r.ecc, *r.pi)) {
            std::string iso(c->iso);
            for (auto& ch : iso) ch = static_cast<char>(ch - 'A' + 'a');
            o.text("country", iso);
        }
    }
    if (r.language) {
        const auto name = language_name(*r.language);
        if (!name.empty()) o.text("language", name);
    }
    if (!r.ptyn.empty()) o.text("pty_name", to_utf8(r.ptyn));
    if (r.rt_plus.group_code) {
        Object p;
        p.boolean("item_running", r.rt_plus.item_running);
        p.number("item_toggle", r.rt_plus.item_toggle ? 1 : 0);
        std::string tags = "[";
        auto tag = [&](std::string_view type, const std::string& data) {
            if (data.empty()) return;
            Object t;
            t.text("content-type", type);
            t.text("data", to_utf8(data));
            if (tags.size() > 1) tags += ',';
            tags += t.close();
        };
        tag("item.title", r.rt_plus.title);
        tag("item.artist", r.rt_plus.artist);
        tag("item.album", r.rt_plus.album);
        tag("programme.now", r.rt_plus.programme_now);
        tag("stationname.long", r.rt_plus.stationname_long);
        p.raw("tags", tags + "]");
        o.raw("radiotext_plus", p.close());
    }
    // A 14A or 14B group: what the record knows of the other network it tells of.
    if (group.block[1] >> 12 == 14 && group.errors[3] < si47::BLE_UNCORRECTABLE) {
        for (const auto& on : r.other_networks)
            if (on.pi == group.block[3])
                o.raw("other_network", other_network(on, r, tuned_freq, to_utf8));
    }
    return o.close();
}

} // namespace kv::rds
