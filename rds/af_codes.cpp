// SPDX-License-Identifier: MIT
#include "rds/af_codes.h"

#include <algorithm>

namespace kv::rds {
namespace {

// AF codes (IEC 62106, 6.2.1.6).
constexpr std::uint8_t kAfFiller = 205;
constexpr std::uint8_t kAfNone = 224;
constexpr std::uint8_t kAfCountFirst = 225; // 225..249: 1..25 frequencies follow
constexpr std::uint8_t kAfCountLast = 249;
constexpr std::uint8_t kAfLfMfFollows = 250;

bool same_frequency(const AlternativeFrequency& a, const AlternativeFrequency& b) {
    return a.freq == b.freq && a.band == b.band;
}

void add_new(std::vector<AlternativeFrequency>& to, const std::vector<AlternativeFrequency>& from) {
    for (const auto& af : from)
        if (std::none_of(to.begin(), to.end(),
                         [&](const auto& t) { return same_frequency(t, af); }))
            to.push_back(af);
}

} // namespace

bool is_fm_af_code(std::uint8_t code) {
    return code >= 1 && code <= 204;
}

bool is_lf_mf_af_code(std::uint8_t code) {
    return code >= 1 && code <= 135;
}

AlternativeFrequency af_frequency(AfCode c) {
    if (!c.lf_mf) return {8750u + 10u * c.code, AfBand::Fm, false};
    // Codes 1..15 are LF from 153 kHz, 16..135 MF from 531 kHz, 9 kHz apart.
    const std::uint32_t khz = c.code <= 15 ? 153u + 9u * (c.code - 1u) : 531u + 9u * (c.code - 16u);
    return {khz, AfBand::LfMf, false};
}

AfCodeStream::Step AfCodeStream::add(std::uint8_t first, std::uint8_t second) {
    Step step;
    if (first >= kAfCountFirst && first <= kAfCountLast) {
        // A count code starts a list and ends the one before, if it is not finished yet.
        if (list_ && !list_->codes.empty()) step.cut_short = std::move(*list_);
        list_ = AfList{first - kAfCountFirst + 1, {}};
        lf_mf_next_ = false;
        add_code(second, step);
        return step;
    }
    if (first == kAfNone) {
        list_.reset();
        step.none = true;
        return step;
    }
    if (!list_) return step;
    add_code(first, step);
    if (list_) add_code(second, step);
    return step;
}

void AfCodeStream::add_code(std::uint8_t code, Step& step) {
    if (code == kAfFiller) return;
    if (code == kAfLfMfFollows) {
        lf_mf_next_ = true;
        return;
    }
    const bool lf_mf = lf_mf_next_;
    lf_mf_next_ = false;
    if (lf_mf ? !is_lf_mf_af_code(code) : !is_fm_af_code(code)) {
        list_.reset(); // a code no list holds: the list is not usable
        return;
    }
    list_->codes.push_back({code, lf_mf});
    if (static_cast<int>(list_->codes.size()) >= list_->expected) {
        step.ended = std::move(*list_);
        list_.reset();
    }
}

void merge_af_list(std::vector<AlternativeFrequency>& held,
                   const std::vector<AlternativeFrequency>& received, bool all_codes,
                   std::size_t count) {
    std::vector<AlternativeFrequency> distinct;
    add_new(distinct, received);
    // A list that reached its count with a frequency twice took in part of the next list, whose
    // count code was lost: not whole.
    if (all_codes && distinct.size() == count) {
        held = std::move(distinct);
        return;
    }
    std::vector<AlternativeFrequency> merged = held;
    add_new(merged, distinct);
    held = merged.size() <= count ? std::move(merged) : std::move(distinct);
}

void MethodAList::take(const AfList& list) {
    if (list.codes.empty()) return;
    if (head != list.codes[0] || expected != list.expected) afs.clear();
    head = list.codes[0];
    expected = list.expected;
    std::vector<AlternativeFrequency> received;
    for (const AfCode& c : list.codes) received.push_back(af_frequency(c));
    merge_af_list(afs, received, static_cast<int>(list.codes.size()) >= list.expected,
                  static_cast<std::size_t>(list.expected));
}

} // namespace kv::rds
