// SPDX-License-Identifier: MIT
#include "rds/station_decoder.h"

#include "proto/si47xx.h"
#include "rds/pty_table.h"

#include <algorithm>
#include <cstdio>

namespace kv::rds {
namespace {

constexpr std::uint8_t kUncorrectable = si47::BLE_UNCORRECTABLE;

constexpr std::uint8_t code_of(int type, bool version_b) {
    return si47::rds_group_code(type, version_b);
}

// AF codes (IEC 62106, 6.2.1.6).
constexpr std::uint8_t kAfFiller = 205;
constexpr std::uint8_t kAfNone = 224;
constexpr std::uint8_t kAfCountFirst = 225; // 225..249: 1..25 frequencies follow
constexpr std::uint8_t kAfCountLast = 249;
constexpr std::uint8_t kAfLfMfFollows = 250;

constexpr bool is_fm_code(std::uint8_t c) {
    return c >= 1 && c <= 204;
}
// 10 kHz units: code 1 is 87.6 MHz.
constexpr std::uint32_t fm_freq(std::uint8_t c) {
    return 8750u + 10u * c;
}
// kHz: codes 1..15 are LF from 153 kHz, 16..135 MF from 531 kHz, 9 kHz apart.
constexpr std::uint32_t lf_mf_freq(std::uint8_t c) {
    return c <= 15 ? 153u + 9u * (c - 1u) : 531u + 9u * (c - 16u);
}
constexpr bool is_lf_mf_code(std::uint8_t c) {
    return c >= 1 && c <= 135;
}

// RT+ content types this decoder keeps.
constexpr std::uint8_t kTitle = 1, kAlbum = 2, kArtist = 4, kStationNameLong = 32,
                       kProgrammeNow = 33;
constexpr bool kept_content_type(std::uint8_t ct) {
    return ct == kTitle || ct == kAlbum || ct == kArtist || ct == kStationNameLong ||
           ct == kProgrammeNow;
}
constexpr bool is_item_type(std::uint8_t ct) {
    return ct >= 1 && ct <= 11;
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400) + (m <= 2 ? 1 : 0);
}

// The groups whose meaning the standard fixes, which an ODA cannot take over.
constexpr bool fixed_group(std::uint8_t code) {
    switch (code) {
    case code_of(0, false):
    case code_of(0, true):
    case code_of(1, false):
    case code_of(1, true):
    case code_of(2, false):
    case code_of(2, true):
    case code_of(3, false):
    case code_of(4, false):
    case code_of(10, false):
    case code_of(14, false):
    case code_of(14, true):
    case code_of(15, false):
    case code_of(15, true):
        return true;
    default:
        return false;
    }
}

} // namespace

Group group_from_rds_status(const std::uint8_t* response) {
    const si47::RdsStatusView view(response);
    Group g;
    for (int b = 0; b < 4; ++b) {
        g.block[static_cast<std::size_t>(b)] = view.block(b);
        g.errors[static_cast<std::size_t>(b)] = view.block_errors(b);
    }
    return g;
}

std::string group_type_name(std::uint8_t group_code) {
    return std::to_string((group_code >> 1) & 0x0F) + ((group_code & 1) ? "B" : "A");
}

StationDecoder::StationDecoder(std::uint32_t tuned_freq) : tuned_freq_(tuned_freq) {
    update_pty_table();
}

void StationDecoder::reset(std::uint32_t tuned_freq) {
    *this = StationDecoder(tuned_freq);
}

bool StationDecoder::set_tuned_freq(std::uint32_t tuned_freq) {
    if (tuned_freq == tuned_freq_) return false;
    const StationRecord before = record_;
    tuned_freq_ = tuned_freq;
    if (record_.af_method == AfMethod::B) show_method_b_list();
    update_pty_table();
    return record_ != before;
}

void StationDecoder::clear_station(std::optional<std::uint16_t> pi) {
    const std::uint32_t tuned = tuned_freq_;
    const std::uint64_t seq = seq_;
    const auto candidate = pi_candidate_;
    *this = StationDecoder(tuned);
    seq_ = seq;
    pi_candidate_ = candidate;
    record_.pi = pi;
}

bool StationDecoder::decode(const Group& group, std::chrono::system_clock::time_point received) {
    if (group.errors[si47::BLOCK_B] >= kUncorrectable) return false;
    ++seq_;
    const StationRecord before = record_;
    if (accept_pi(group)) {
        const std::uint16_t b = group.block[si47::BLOCK_B];
        record_.tp = (b & 0x0400) != 0;
        record_.pty = static_cast<std::uint8_t>((b >> 5) & 0x1F);
        const auto code = static_cast<std::uint8_t>(b >> 11);
        switch (code) {
        case code_of(0, false):
        case code_of(0, true):
            decode_0(group);
            break;
        case code_of(1, false):
            decode_1a(group);
            break;
        case code_of(2, false):
        case code_of(2, true):
            decode_2(group);
            break;
        case code_of(3, false):
            decode_3a(group);
            break;
        case code_of(4, false):
            decode_4a(group, received);
            break;
        case code_of(10, false):
            decode_10a(group);
            break;
        case code_of(15, true):
            decode_15b(group);
            break;
        default:
            if (record_.rt_plus.group_code == code) decode_rt_plus(group);
            break;
        }
        update_pty_table();
    }
    return record_ != before;
}

// ---------------------------------------------------------------------------------------------
// PI, PTY, TP, TA, M/S, DI

bool StationDecoder::accept_pi(const Group& group) {
    std::optional<std::uint16_t> group_pi;
    auto receive = [&](std::uint16_t pi) {
        if (pi_candidate_ == pi) {
            if (record_.pi != pi) {
                // Two receptions agree on a new PI: another station.
                if (record_.pi)
                    clear_station(pi);
                else
                    record_.pi = pi;
            }
        }
        pi_candidate_ = pi;
        group_pi = pi;
    };
    if (group.errors[si47::BLOCK_A] < kUncorrectable) receive(group.block[si47::BLOCK_A]);
    const bool version_b = (group.block[si47::BLOCK_B] & 0x0800) != 0;
    if (version_b && group.errors[si47::BLOCK_C] < kUncorrectable)
        receive(group.block[si47::BLOCK_C]);
    // A group with a PI other than the confirmed one may come from another station.
    return !(record_.pi && group_pi && *group_pi != *record_.pi);
}

void StationDecoder::set_ta_ms_di(std::uint16_t b) {
    record_.ta = (b & 0x10) != 0;
    record_.music = (b & 0x08) != 0;
    // Segment 0 carries d3 (dynamic PTY) .. segment 3 d0 (stereo).
    const int bit = 3 - (b & 0x03);
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    record_.di_received |= mask;
    if (b & 0x04)
        record_.di |= mask;
    else
        record_.di &= static_cast<std::uint8_t>(~mask);
}

void StationDecoder::decode_15b(const Group& group) {
    set_ta_ms_di(group.block[si47::BLOCK_B]);
}

void StationDecoder::update_pty_table() {
    // A frequency off the North American channels (odd tenths of a MHz from 87.9 up), or a clock
    // offset east of Greenwich, places the station elsewhere; a western offset in the Americas.
    auto off_na_channel = [](std::uint32_t f) {
        return f < 8790 || f % 10 != 0 || (f / 10) % 2 == 0;
    };
    Region hint = Region::Unknown;
    if (record_.clock)
        hint = record_.clock->offset_minutes < 0 ? Region::NorthAmerica : Region::Elsewhere;
    bool elsewhere = tuned_freq_ != 0 && off_na_channel(tuned_freq_);
    for (const auto& af : record_.af)
        if (af.band == AfBand::Fm && off_na_channel(af.freq)) elsewhere = true;
    if (elsewhere) hint = Region::Elsewhere;
    record_.pty_table = pty_table_for(record_.pi, record_.ecc, hint);
}

// ---------------------------------------------------------------------------------------------
// 0A, 0B: TA, M/S, DI, AF and PS

void StationDecoder::decode_0(const Group& group) {
    const std::uint16_t b = group.block[si47::BLOCK_B];
    set_ta_ms_di(b);
    const bool version_b = (b & 0x0800) != 0;
    if (!version_b && group.errors[si47::BLOCK_C] < kUncorrectable) {
        const std::uint16_t c = group.block[si47::BLOCK_C];
        add_af_codes(static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c & 0xFF));
    }
    if (group.errors[si47::BLOCK_D] < kUncorrectable) {
        const int at = (b & 0x03) * 2;
        const std::uint16_t d = group.block[si47::BLOCK_D];
        ps_chars_[static_cast<std::size_t>(at)] = static_cast<char>(d >> 8);
        ps_chars_[static_cast<std::size_t>(at + 1)] = static_cast<char>(d & 0xFF);
        ps_received_ |= static_cast<std::uint8_t>(1u << (b & 0x03));
        if (ps_received_ == 0x0F) {
            record_.ps.assign(ps_chars_.begin(), ps_chars_.end());
            ps_received_ = 0;
        }
    }
}

void StationDecoder::add_af_codes(std::uint8_t first, std::uint8_t second) {
    if (first >= kAfCountFirst && first <= kAfCountLast) {
        // A count code starts a list; an unfinished one is abandoned.
        af_list_ = AfList{first - kAfCountFirst + 1, {}, false};
        add_af_code(second);
        return;
    }
    if (first == kAfNone) {
        af_list_.reset();
        if (record_.af_method == AfMethod::None) record_.af.clear();
        return;
    }
    if (!af_list_) return;
    add_af_code(first);
    if (af_list_) add_af_code(second);
}

void StationDecoder::add_af_code(std::uint8_t code) {
    AfList& list = *af_list_;
    if (code == kAfFiller) return;
    if (code == kAfLfMfFollows) {
        list.lf_mf_next = true;
        return;
    }
    const bool lf_mf = list.lf_mf_next;
    list.lf_mf_next = false;
    if (lf_mf ? !is_lf_mf_code(code) : !is_fm_code(code)) {
        af_list_.reset(); // a code no list holds: the list is not usable
        return;
    }
    list.codes.push_back({code, lf_mf});
    if (static_cast<int>(list.codes.size()) >= list.expected) finish_af_list();
}

void StationDecoder::finish_af_list() {
    const AfList list = std::move(*af_list_);
    af_list_.reset();
    const auto& codes = list.codes;
    // Method B: an odd count of at least three, every pair after the first code naming that first
    // code (the frequency the list is meant for) and another FM frequency.
    bool method_b = codes.size() >= 3 && codes.size() % 2 == 1 && !codes[0].lf_mf;
    for (std::size_t i = 1; method_b && i + 1 < codes.size(); i += 2) {
        const AfCode& f1 = codes[i];
        const AfCode& f2 = codes[i + 1];
        method_b =
            !f1.lf_mf && !f2.lf_mf && (f1.code == codes[0].code) != (f2.code == codes[0].code);
    }
    if (method_b) {
        std::vector<AlternativeFrequency> afs;
        for (std::size_t i = 1; i + 1 < codes.size(); i += 2) {
            const AfCode& f1 = codes[i];
            const AfCode& f2 = codes[i + 1];
            const std::uint8_t other = f1.code == codes[0].code ? f2.code : f1.code;
            // The pair in ascending order names the same programme, in descending order a
            // regional variant.
            afs.push_back({fm_freq(other), AfBand::Fm, f1.code > f2.code});
        }
        if (af_b_lists_.empty()) af_b_first_ = codes[0].code;
        if (af_b_lists_.size() < 32 || af_b_lists_.count(codes[0].code))
            af_b_lists_[codes[0].code] = std::move(afs);
        record_.af_method = AfMethod::B;
        show_method_b_list();
        return;
    }
    if (record_.af_method == AfMethod::B) return; // a stray list amid method B's
    std::vector<AlternativeFrequency> afs;
    for (const AfCode& c : codes)
        afs.push_back(c.lf_mf ? AlternativeFrequency{lf_mf_freq(c.code), AfBand::LfMf, false}
                              : AlternativeFrequency{fm_freq(c.code), AfBand::Fm, false});
    record_.af_method = AfMethod::A;
    record_.af = std::move(afs);
}

void StationDecoder::show_method_b_list() {
    if (af_b_lists_.empty()) return;
    auto it = af_b_lists_.end();
    if (tuned_freq_ >= 8760 && tuned_freq_ <= 10790 && tuned_freq_ % 10 == 0)
        it = af_b_lists_.find(static_cast<std::uint8_t>((tuned_freq_ - 8750) / 10));
    else
        it = af_b_lists_.find(af_b_first_); // not known: the first list received
    if (it != af_b_lists_.end())
        record_.af = it->second;
    else
        record_.af.clear();
}

// ---------------------------------------------------------------------------------------------
// 1A: ECC and language

void StationDecoder::decode_1a(const Group& group) {
    if (group.errors[si47::BLOCK_C] >= kUncorrectable) return;
    const std::uint16_t c = group.block[si47::BLOCK_C];
    switch ((c >> 12) & 0x07) {
    case 0:
        if ((c & 0xFF) != 0) record_.ecc = static_cast<std::uint8_t>(c & 0xFF);
        break;
    case 3:
        record_.language = static_cast<std::uint16_t>(c & 0x0FFF);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// 2A, 2B: the radio text, assembled for RT+

void StationDecoder::decode_2(const Group& group) {
    const std::uint16_t b = group.block[si47::BLOCK_B];
    const bool version_b = (b & 0x0800) != 0;
    const bool ab = (b & 0x10) != 0;
    if (rt_version_b_ != version_b) {
        rt_version_b_ = version_b;
        rt_received_ = 0;
        rt_cycle_start_ = seq_;
    }
    if (rt_ab_ && *rt_ab_ != ab) {
        // The station starts a new text.
        rt_received_ = 0;
        rt_cycle_start_ = seq_;
        rt_pending_ = true;
    }
    rt_ab_ = ab;

    const std::size_t limit = version_b ? 32 : 64;
    auto put = [&](std::size_t at, std::uint16_t block) {
        rt_chars_[at] = static_cast<char>(block >> 8);
        rt_chars_[at + 1] = static_cast<char>(block & 0xFF);
        rt_received_ |= std::uint64_t{3} << at;
    };
    const std::size_t seg = b & 0x0F;
    if (version_b) {
        if (group.errors[si47::BLOCK_D] < kUncorrectable) put(seg * 2, group.block[si47::BLOCK_D]);
    } else {
        if (group.errors[si47::BLOCK_C] < kUncorrectable) put(seg * 4, group.block[si47::BLOCK_C]);
        if (group.errors[si47::BLOCK_D] < kUncorrectable)
            put(seg * 4 + 2, group.block[si47::BLOCK_D]);
    }

    // Complete once every character before the first 0x0D, or all of them, has arrived.
    std::size_t end = limit;
    for (std::size_t i = 0; i < limit; ++i)
        if ((rt_received_ >> i & 1) && rt_chars_[i] == '\r') {
            end = i;
            break;
        }
    const std::uint64_t needed = end == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1;
    if ((rt_received_ & needed) != needed) return;

    std::string text(rt_chars_.begin(), rt_chars_.begin() + static_cast<std::ptrdiff_t>(end));
    if (text != record_.radio_text) {
        record_.radio_text = std::move(text);
        rt_valid_from_ = rt_cycle_start_;
    }
    record_.radio_text_ab = ab;
    rt_pending_ = false;
    rt_received_ = 0;
    rt_cycle_start_ = seq_ + 1;
    apply_rt_plus_tags();
}

// ---------------------------------------------------------------------------------------------
// 3A: open data applications; RT+ and the group it is sent in

void StationDecoder::decode_3a(const Group& group) {
    if (group.errors[si47::BLOCK_D] >= kUncorrectable) return;
    if (group.block[si47::BLOCK_D] != 0x4BD7) return;
    const auto code = static_cast<std::uint8_t>(group.block[si47::BLOCK_B] & 0x1F);
    // RT+ needs blocks C and D of a version A group of its own.
    if ((code & 1) != 0 || fixed_group(code)) return;
    record_.rt_plus.group_code = code;
}

void StationDecoder::decode_rt_plus(const Group& group) {
    const std::uint16_t b = group.block[si47::BLOCK_B];
    const bool toggle = (b & 0x10) != 0;
    record_.rt_plus.item_running = (b & 0x08) != 0;
    record_.rt_plus.item_toggle = toggle;
    if (rt_plus_toggle_ && *rt_plus_toggle_ != toggle) {
        // A new item: the tags of the last one no longer hold, and the new ones may describe a
        // text still on its way, so they wait for the next complete text.
        std::erase_if(rt_plus_tags_, [](const auto& t) { return is_item_type(t.first); });
        rt_pending_ = true;
    }
    rt_plus_toggle_ = toggle;

    if (group.errors[si47::BLOCK_C] >= kUncorrectable) {
        apply_rt_plus_tags();
        return;
    }
    const std::uint16_t c = group.block[si47::BLOCK_C];
    auto keep = [&](std::uint8_t ct, unsigned start, unsigned length_marker) {
        const unsigned length = length_marker + 1;
        if (!kept_content_type(ct) || start + length > 64) return;
        rt_plus_tags_[ct] =
            Tag{static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(length), seq_};
    };
    keep(static_cast<std::uint8_t>((b & 0x07) << 3 | c >> 13), (c >> 7) & 0x3F, (c >> 1) & 0x3F);
    if (group.errors[si47::BLOCK_D] < kUncorrectable) {
        const std::uint16_t d = group.block[si47::BLOCK_D];
        keep(static_cast<std::uint8_t>((c & 1) << 5 | d >> 11), (d >> 5) & 0x3F, d & 0x1F);
    }
    if (!rt_pending_) apply_rt_plus_tags();
}

void StationDecoder::apply_rt_plus_tags() {
    auto text_of = [&](std::uint8_t ct) -> std::string {
        auto it = rt_plus_tags_.find(ct);
        if (it == rt_plus_tags_.end()) return {};
        const Tag& tag = it->second;
        // A tag sent before the text it lies in describes an earlier text.
        if (tag.seq < rt_valid_from_) return {};
        const std::string& text = record_.radio_text;
        const std::size_t end = std::size_t{tag.start} + tag.length;
        if (end > text.size()) return {};
        // Tags cover whole words; one that cuts a word was meant for another text (stations
        // go on sending an item's tags for a while after its text is gone).
        auto in_word = [](char ch) {
            const auto u = static_cast<unsigned char>(ch);
            return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') ||
                   (u >= 'a' && u <= 'z');
        };
        if (tag.start > 0 && in_word(text[tag.start - 1]) && in_word(text[tag.start])) return {};
        if (end < text.size() && in_word(text[end - 1]) && in_word(text[end])) return {};
        return rtrim(text.substr(tag.start, tag.length));
    };
    RtPlus& r = record_.rt_plus;
    r.title = text_of(kTitle);
    r.artist = text_of(kArtist);
    r.album = text_of(kAlbum);
    r.programme_now = text_of(kProgrammeNow);
    r.stationname_long = text_of(kStationNameLong);
}

// ---------------------------------------------------------------------------------------------
// 4A: clock time

void StationDecoder::decode_4a(const Group& group, std::chrono::system_clock::time_point received) {
    if (group.errors[si47::BLOCK_C] >= kUncorrectable ||
        group.errors[si47::BLOCK_D] >= kUncorrectable)
        return;
    const std::uint16_t b = group.block[si47::BLOCK_B];
    const std::uint16_t c = group.block[si47::BLOCK_C];
    const std::uint16_t d = group.block[si47::BLOCK_D];
    const std::uint32_t mjd = static_cast<std::uint32_t>(b & 0x03) << 15 | (c >> 1);
    const unsigned hour = static_cast<unsigned>(c & 1) << 4 | (d >> 12);
    const unsigned minute = (d >> 6) & 0x3F;
    const int half_hours = d & 0x1F;
    const int offset_minutes = ((d & 0x20) ? -30 : 30) * half_hours;
    // The standard's dates run from 1900-03-01 (MJD 15079) to 2100-02-28 (MJD 88127); a real
    // offset lies within 14 hours of UTC.
    if (mjd < 15079 || mjd > 88127 || hour > 23 || minute > 59 || half_hours > 28) return;

    const std::int64_t utc = (static_cast<std::int64_t>(mjd) - 40587) * 86400 +
                             static_cast<std::int64_t>(hour) * 3600 + minute * 60;
    const std::int64_t local = utc + static_cast<std::int64_t>(offset_minutes) * 60;
    const std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    const std::int64_t secs = local - days * 86400;
    int y = 0;
    unsigned mo = 0, da = 0;
    civil_from_days(days, y, mo, da);

    char text[64];
    const int abs_offset = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    if (offset_minutes == 0)
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:00Z", y, mo, da,
                      static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60));
    else
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:00%c%02d:%02d", y, mo, da,
                      static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                      offset_minutes < 0 ? '-' : '+', abs_offset / 60, abs_offset % 60);
    record_.clock = ClockTime{text, utc, offset_minutes, received};
}

// ---------------------------------------------------------------------------------------------
// 10A: programme type name

void StationDecoder::decode_10a(const Group& group) {
    const std::uint16_t b = group.block[si47::BLOCK_B];
    const bool ab = (b & 0x10) != 0;
    if (ptyn_ab_ && *ptyn_ab_ != ab) ptyn_received_ = 0; // a new name
    ptyn_ab_ = ab;
    const std::size_t at = (b & 0x01) * 4;
    auto put = [&](std::size_t i, std::uint16_t block) {
        ptyn_chars_[i] = static_cast<char>(block >> 8);
        ptyn_chars_[i + 1] = static_cast<char>(block & 0xFF);
        ptyn_received_ |= static_cast<std::uint8_t>(3u << i);
    };
    if (group.errors[si47::BLOCK_C] < kUncorrectable) put(at, group.block[si47::BLOCK_C]);
    if (group.errors[si47::BLOCK_D] < kUncorrectable) put(at + 2, group.block[si47::BLOCK_D]);
    if (ptyn_received_ == 0xFF) {
        record_.ptyn.assign(ptyn_chars_.begin(), ptyn_chars_.end());
        record_.ptyn_ab = ab;
        ptyn_received_ = 0;
    }
}

} // namespace kv::rds
