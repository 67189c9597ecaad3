// SPDX-License-Identifier: MIT
#include "rds/af_codes.h"

namespace kv::rds {
namespace {

// AF codes (IEC 62106, 6.2.1.6).
constexpr std::uint8_t kAfFiller = 205;
constexpr std::uint8_t kAfNone = 224;
constexpr std::uint8_t kAfCountFirst = 225; // 225..249: 1..25 frequencies follow
constexpr std::uint8_t kAfCountLast = 249;
constexpr std::uint8_t kAfLfMfFollows = 250;

constexpr bool is_lf_mf_code(std::uint8_t c) {
    return c >= 1 && c <= 135;
}

} // namespace

bool is_fm_af_code(std::uint8_t code) {
    return code >= 1 && code <= 204;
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
        if (list_ && !list_->codes.empty()) step.ended = std::move(*list_);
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
    if (lf_mf ? !is_lf_mf_code(code) : !is_fm_af_code(code)) {
        list_.reset(); // a code no list holds: the list is not usable
        return;
    }
    list_->codes.push_back({code, lf_mf});
    if (static_cast<int>(list_->codes.size()) >= list_->expected) {
        step.ended = std::move(*list_);
        list_.reset();
    }
}

} // namespace kv::rds
