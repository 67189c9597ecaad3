// SPDX-License-Identifier: MIT
// The station decoder's other networks (EON): what 14A and 14B groups say of other programmes,
// each by its PI.
#include "proto/si47xx.h"
#include "rds/station_decoder.h"
#include "rds/station_decoder_parts.h"

#include <algorithm>

namespace kv::rds {
namespace {

using detail::usable;

// 14A variants: what block C carries.
constexpr unsigned kPsLast = 3;     // 0..3: two characters of the PS, the variant the segment
constexpr unsigned kAfList = 4;     // two AF codes of its list (method A)
constexpr unsigned kMappedFm = 5;   // 5..8: the tuned network's FM code and its FM code there
constexpr unsigned kMappedLfMf = 9; // the tuned network's FM code and its LF/MF code there
constexpr unsigned kLinkage = 12;
constexpr unsigned kPtyTa = 13;
constexpr unsigned kPin = 14;

constexpr std::size_t kMaxNetworks = 32;
constexpr std::size_t kMaxMapped = 64;

} // namespace

OtherNetwork* StationDecoder::other_network(std::uint16_t pi) {
    auto& ons = record_.other_networks;
    auto it = std::find_if(ons.begin(), ons.end(), [&](const auto& on) { return on.pi == pi; });
    if (it != ons.end()) return &*it;
    if (ons.size() >= kMaxNetworks) return nullptr;
    ons.push_back(OtherNetwork{});
    ons.back().pi = pi;
    changed_ = true;
    return &ons.back();
}

void StationDecoder::decode_14(const Group& group, std::chrono::system_clock::time_point received) {
    if (!usable(group, si47::BLOCK_D)) return;
    const std::uint16_t on_pi = group.block[si47::BLOCK_D];
    // Other networks are told of by a station known by its PI, never itself.
    if (!record_.pi || *record_.pi == on_pi) return;
    OtherNetwork* on = other_network(on_pi);
    if (!on) return;
    update_other_network(*on, eon_assembly_[on_pi], group, received);
}

void StationDecoder::update_other_network(OtherNetwork& on, OtherNetworkAssembly& assembly,
                                          const Group& group,
                                          std::chrono::system_clock::time_point received) {
    const std::uint16_t b = group.block[si47::BLOCK_B];
    set(on.tp, (b & 0x10) != 0);
    auto set_ta = [&](bool ta) {
        if (on.ta != ta) set(on.ta_changed, received);
        set(on.ta, ta);
    };
    if (b & 0x0800) { // 14B: the other network's TA, sent when it changes
        set_ta((b & 0x08) != 0);
        return;
    }
    const unsigned variant = b & 0x0F;
    if (!usable(group, si47::BLOCK_C)) {
        if (variant <= kPsLast) assembly.ps.lose();
        return;
    }
    const std::uint16_t c = group.block[si47::BLOCK_C];
    const auto high = static_cast<std::uint8_t>(c >> 8);
    const auto low = static_cast<std::uint8_t>(c & 0xFF);
    if (variant <= kPsLast) {
        if (auto ps = assembly.ps.add(variant, static_cast<char>(high), static_cast<char>(low)))
            set(on.ps, std::move(*ps));
    } else if (variant == kAfList) {
        const AfCodeStream::Step step = assembly.af_stream.add(high, low);
        if (step.none) assembly.af = MethodAList{};
        if (step.cut_short) assembly.af.take(*step.cut_short);
        if (step.ended) assembly.af.take(*step.ended);
        set(on.af, assembly.af.afs);
    } else if (variant >= kMappedFm && variant <= kMappedLfMf) {
        const bool lf_mf = variant == kMappedLfMf;
        const AfCode other{low, lf_mf};
        if (!is_fm_af_code(high) || !(lf_mf ? is_lf_mf_af_code(low) : is_fm_af_code(low))) return;
        const MappedFrequency m{af_frequency({high, false}).freq, af_frequency(other)};
        if (std::find(on.mapped.begin(), on.mapped.end(), m) != on.mapped.end()) return;
        if (on.mapped.size() >= kMaxMapped) on.mapped.erase(on.mapped.begin());
        on.mapped.push_back(m);
        changed_ = true;
    } else if (variant == kLinkage) {
        set(on.linkage, Linkage{(c & 0x8000) != 0, (c & 0x4000) != 0, (c & 0x2000) != 0,
                                static_cast<std::uint16_t>(c & 0x0FFF)});
    } else if (variant == kPtyTa) {
        set(on.pty, static_cast<std::uint8_t>(c >> 11));
        set_ta((c & 0x01) != 0);
    } else if (variant == kPin) {
        if (c != 0) set(on.pin, c);
    }
}

} // namespace kv::rds
