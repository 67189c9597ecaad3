// SPDX-License-Identifier: MIT
#include "device/af_follower.h"

#include <algorithm>

namespace kv {

bool same_programme(std::uint16_t tuned, std::uint16_t candidate, RegionalVariants regional) {
    if (tuned == candidate) return true;
    if (regional == RegionalVariants::Refused) return false;
    // IEC 62106 annex D: country (bits 15..12), area coverage (11..8), programme reference
    // (7..0). Area codes 4..F are regional; a regional variant shares country and reference.
    const auto area = [](std::uint16_t pi) { return (pi >> 8) & 0xF; };
    return (tuned & 0xF0FF) == (candidate & 0xF0FF) && area(tuned) >= 4 && area(candidate) >= 4;
}

AfFollower::AfFollower(AfFollowSettings settings) : settings_(settings) {}

void AfFollower::reset() {
    tuned_ = 0;
    pi_.reset();
    af_.clear();
    rest_.clear();
    next_candidate_ = 0;
    last_check_.reset();
    forget_signal();
}

void AfFollower::forget_signal() {
    samples_.clear();
    weak_since_.reset();
}

void AfFollower::on_measurement(time_point now, std::uint32_t freq, int rssi, int snr) {
    if (freq != tuned_) {
        reset();
        tuned_ = freq;
    }
    samples_.push_back({now, rssi, snr});
    while (!samples_.empty() && now - samples_.front().at > settings_.average_over)
        samples_.pop_front();
    const bool weak_now =
        *average_rssi() < settings_.weak_rssi_dbuv || *average_snr() < settings_.weak_snr_db;
    if (!weak_now)
        weak_since_.reset();
    else if (!weak_since_)
        weak_since_ = now;
}

void AfFollower::on_station(std::uint32_t freq, std::optional<std::uint16_t> pi,
                            const std::vector<std::uint32_t>& af) {
    if (freq != tuned_ || freq == 0) return;
    if (pi && pi_ && *pi != *pi_) {
        // Another programme on this frequency now: nothing known of the old one applies.
        af_.clear();
        rest_.clear();
        next_candidate_ = 0;
    }
    if (pi) pi_ = pi;
    if (!pi_) return;
    if (!af.empty()) {
        std::vector<std::uint32_t> list;
        for (std::uint32_t f : af)
            if (f != tuned_ && std::find(list.begin(), list.end(), f) == list.end())
                list.push_back(f);
        if (list != af_) {
            af_ = std::move(list);
            next_candidate_ = 0;
        }
    }
}

std::optional<double> AfFollower::average_rssi() const {
    if (samples_.empty()) return std::nullopt;
    double sum = 0;
    for (const auto& s : samples_) sum += s.rssi;
    return sum / static_cast<double>(samples_.size());
}

std::optional<double> AfFollower::average_snr() const {
    if (samples_.empty()) return std::nullopt;
    double sum = 0;
    for (const auto& s : samples_) sum += s.snr;
    return sum / static_cast<double>(samples_.size());
}

AfAnswer AfFollower::next(time_point now) {
    if (!pi_ || af_.empty() || !weak_since_) return {};
    if (now - *weak_since_ < settings_.weak_for) return {};
    if (last_check_ && now - *last_check_ < settings_.check_spacing) return {};
    for (std::size_t i = 0; i < af_.size(); ++i) {
        const std::size_t k = (next_candidate_ + i) % af_.size();
        const std::uint32_t f = af_[k];
        if (auto r = rest_.find(f); r != rest_.end()) {
            if (now < r->second) continue;
            rest_.erase(r);
        }
        next_candidate_ = k + 1;
        last_check_ = now;
        return {AfStep::Check, f};
    }
    return {};
}

AfAnswer AfFollower::on_checked(time_point now, std::uint32_t freq, const AfReading& reading) {
    const bool same =
        pi_ && reading.valid && reading.pi && same_programme(*pi_, *reading.pi, settings_.regional);
    const auto current = average_rssi();
    if (same && current && reading.rssi >= *current + settings_.margin_db) {
        // The transmitter left becomes an alternative of the new one until the new one's own
        // list arrives.
        const std::uint32_t left = tuned_;
        std::erase(af_, freq);
        if (std::find(af_.begin(), af_.end(), left) == af_.end()) af_.push_back(left);
        tuned_ = freq;
        pi_ = reading.pi;
        next_candidate_ = 0;
        last_check_ = now;
        forget_signal();
        return {AfStep::Switch, freq};
    }
    // A candidate of the programme that is merely not better enough comes round again with the
    // others; one with no signal, no PI or another programme rests.
    if (!same) rest_[freq] = now + settings_.failed_rest;
    return {AfStep::GoBack, tuned_};
}

} // namespace kv
