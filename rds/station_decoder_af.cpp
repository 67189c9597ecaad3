// SPDX-License-Identifier: MIT
// The station decoder's alternative frequencies: the lists of 0A block C, by method A or B.
#include "rds/station_decoder.h"

namespace kv::rds {
namespace {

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

} // namespace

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

} // namespace kv::rds
