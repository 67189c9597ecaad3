// SPDX-License-Identifier: MIT
// The station decoder's open data applications: their registration in 3A, and RadioText Plus in
// the group it names.
#include "proto/si47xx.h"
#include "rds/station_decoder.h"
#include "rds/station_decoder_parts.h"

#include <algorithm>

namespace kv::rds {
namespace {

using detail::code_of;
using detail::usable;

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

// ---------------------------------------------------------------------------------------------
// 3A: open data applications; RT+ and the group it is sent in

void StationDecoder::decode_3a(const Group& group) {
    if (!usable(group, si47::BLOCK_D)) return;
    if (group.block[si47::BLOCK_D] != 0x4BD7) return;
    const auto code = static_cast<std::uint8_t>(group.block[si47::BLOCK_B] & 0x1F);
    // RT+ needs blocks C and D of a version A group of its own.
    if ((code & 1) != 0 || fixed_group(code)) return;
    set(record_.rt_plus.group_code, code);
}

void StationDecoder::decode_rt_plus(const Group& group) {
    const std::uint16_t b = group.block[si47::BLOCK_B];
    const bool toggle = (b & 0x10) != 0;
    set(record_.rt_plus.item_running, (b & 0x08) != 0);
    set(record_.rt_plus.item_toggle, toggle);
    if (rt_plus_toggle_ && *rt_plus_toggle_ != toggle) {
        // A new item: the tags of the last one no longer hold, and the new ones may describe a
        // text still on its way, so they wait for the next complete text.
        std::erase_if(rt_plus_tags_, [](const auto& t) { return is_item_type(t.first); });
        rt_pending_ = true;
    }
    rt_plus_toggle_ = toggle;

    if (!usable(group, si47::BLOCK_C)) {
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
    if (usable(group, si47::BLOCK_D)) {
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
        return detail::rtrim(text.substr(tag.start, tag.length));
    };
    RtPlus& r = record_.rt_plus;
    set(r.title, text_of(kTitle));
    set(r.artist, text_of(kArtist));
    set(r.album, text_of(kAlbum));
    set(r.programme_now, text_of(kProgrammeNow));
    set(r.stationname_long, text_of(kStationNameLong));
}

} // namespace kv::rds
