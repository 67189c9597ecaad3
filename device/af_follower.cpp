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
    pi_heard_at_.reset();
    af_.clear();
    candidates_.clear();
    known_.clear();
    unconfirmed_.reset();
    next_candidate_ = 0;
    last_check_.reset();
    forget_signal();
}

void AfFollower::forget_signal() {
    samples_.clear();
    weak_since_.reset();
}

void AfFollower::restart_rests() {
    for (auto& [freq, c] : candidates_) {
        if (c.not_better > 0) c.start_over();
    }
}

void AfFollower::on_measurement(time_point now, std::uint32_t freq, int rssi, int snr, bool valid) {
    if (freq != tuned_) {
        reset();
        tuned_ = freq;
    }
    samples_.push_back({now, rssi, snr});
    while (!samples_.empty() && now - samples_.front().at > settings_.average_over)
        samples_.pop_front();
    if (valid && pi_) pi_heard_at_ = now;
    const double average = *average_rssi();
    const bool weak_now =
        average < settings_.weak_rssi_dbuv || *average_snr() < settings_.weak_snr_db;
    if (!weak_now)
        weak_since_.reset();
    else if (!weak_since_)
        weak_since_ = now;
    // A candidate found not better enough may be better now that the tuned signal fell further.
    for (auto& [f, c] : candidates_) {
        if (c.not_better > 0 && c.not_better_at && average <= *c.not_better_at - settings_.drop_db)
            c.start_over();
    }
}

void AfFollower::on_station(std::uint32_t freq, std::optional<std::uint16_t> pi,
                            const std::vector<std::uint32_t>& af) {
    if (freq != tuned_ || freq == 0) return;
    if (pi && unconfirmed_) {
        if (same_programme(unconfirmed_->pi, *pi, settings_.regional)) {
            unconfirmed_.reset();
        } else {
            // The switch was made on a PI known from before, and another programme is here now:
            // back to where it came from.
            unconfirmed_->found = pi;
            return;
        }
    }
    if (pi && pi_ && *pi != *pi_) {
        // Another programme on this frequency now: nothing known of the old one applies.
        af_.clear();
        candidates_.clear();
        known_.clear();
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
            restart_rests();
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

std::optional<std::uint16_t> AfFollower::known_pi(time_point now, std::uint32_t freq) const {
    const auto k = known_.find(freq);
    if (k == known_.end() || now - k->second.at > settings_.pi_known_for) return std::nullopt;
    return k->second.pi;
}

AfAnswer AfFollower::next(time_point now) {
    if (unconfirmed_ && unconfirmed_->found) {
        // Follow the frequency left again, with its list; the one with the other programme rests.
        const Unconfirmed u = *unconfirmed_;
        const std::uint32_t wrong = tuned_;
        unconfirmed_.reset();
        tuned_ = u.from;
        pi_ = u.pi;
        pi_heard_at_.reset();
        af_ = u.af;
        next_candidate_ = 0;
        known_[wrong] = {*u.found, now};
        rest_failed(now, wrong);
        last_check_ = now;
        forget_signal();
        return {AfStep::GoBack, u.from};
    }
    if (!pi_ || af_.empty() || !weak_since_) return {};
    if (now - *weak_since_ < settings_.weak_for) return {};
    if (last_check_ && now - *last_check_ < settings_.check_spacing) return {};
    for (std::size_t i = 0; i < af_.size(); ++i) {
        const std::size_t k = (next_candidate_ + i) % af_.size();
        const std::uint32_t f = af_[k];
        Candidate& c = candidates_[f];
        if (c.rest_until && now < *c.rest_until) continue;
        c.rest_until.reset();
        next_candidate_ = k + 1;
        last_check_ = now;
        return {AfStep::Check, f};
    }
    return {};
}

void AfFollower::rest_failed(time_point now, std::uint32_t freq) {
    Candidate& c = candidates_[freq];
    c.start_over();
    c.rest_until = now + settings_.failed_rest;
}

AfAnswer AfFollower::on_measured(time_point now, std::uint32_t freq, const AfReading& reading) {
    if (!pi_) return {AfStep::GoBack, tuned_};
    if (!reading.valid) {
        // Nothing received there: whatever was known of its PI may no longer hold.
        known_.erase(freq);
        rest_failed(now, freq);
        return {AfStep::GoBack, tuned_};
    }
    const auto known = known_pi(now, freq);
    if (known && !same_programme(*pi_, *known, settings_.regional)) {
        rest_failed(now, freq);
        return {AfStep::GoBack, tuned_};
    }
    const auto current = average_rssi();
    const bool better = current && reading.rssi >= *current + settings_.margin_db;
    if (!better) {
        Candidate& c = candidates_[freq];
        auto rest = settings_.first_rest;
        for (int i = 0; i < c.not_better && rest < settings_.longest_rest; ++i) rest *= 2;
        rest = std::min(rest, settings_.longest_rest);
        ++c.not_better;
        c.not_better_at = current;
        c.rest_until = now + rest;
        return {AfStep::GoBack, tuned_};
    }
    if (known) return switch_to(now, freq, *known, false);
    return {AfStep::Confirm, freq};
}

AfAnswer AfFollower::on_confirmed(time_point now, std::uint32_t freq,
                                  std::optional<std::uint16_t> pi) {
    if (pi) known_[freq] = {*pi, now};
    if (!pi_ || !pi || !same_programme(*pi_, *pi, settings_.regional)) {
        rest_failed(now, freq);
        return {AfStep::GoBack, tuned_};
    }
    return switch_to(now, freq, *pi, true);
}

AfAnswer AfFollower::switch_to(time_point now, std::uint32_t freq, std::uint16_t pi,
                               bool confirmed) {
    // The transmitter left becomes an alternative of the new one until the new one's own list
    // arrives; its PI is known as of the last pass that received it.
    const std::uint32_t left = tuned_;
    if (pi_ && pi_heard_at_) known_[left] = {*pi_, *pi_heard_at_};
    if (confirmed)
        unconfirmed_.reset();
    else
        unconfirmed_ = Unconfirmed{left, *pi_, af_, std::nullopt};
    std::erase(af_, freq);
    if (std::find(af_.begin(), af_.end(), left) == af_.end()) af_.push_back(left);
    tuned_ = freq;
    pi_ = pi;
    pi_heard_at_.reset();
    next_candidate_ = 0;
    last_check_ = now;
    // What was not better than the frequency left says nothing about the new one.
    restart_rests();
    forget_signal();
    return {AfStep::Switch, freq};
}

} // namespace kv
