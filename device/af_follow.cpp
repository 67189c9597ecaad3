// SPDX-License-Identifier: MIT
// The status thread's part in following a programme to its alternative frequencies: feeding the
// decisions (af_follower.h) and carrying them out on the receiver under the command lock.

#include "device/kv_radio_device.h"

#include "proto/si47xx.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kv {

namespace {

std::string mhz(std::uint32_t freq) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%02u MHz", freq / 100, freq % 100);
    return buf;
}

std::string pi_text(std::optional<std::uint16_t> pi) {
    if (!pi) return "none";
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", *pi);
    return buf;
}

} // namespace

bool af_follow_from_environment() {
    const char* v = std::getenv("KELVO_AF_FOLLOW");
    return !(v && std::string_view(v) == "0");
}

RegionalVariants af_regional_from_environment() {
    const char* v = std::getenv("KELVO_AF_REGIONAL");
    return v && std::string_view(v) == "1" ? RegionalVariants::Allowed : RegionalVariants::Refused;
}

std::string capture_device_from_environment() {
    const char* v = std::getenv("KELVO_CAPTURE_DEVICE");
    return v ? v : "";
}

void KVRadioDevice::set_debug_log(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(debug_log_mutex_);
    debug_log_ = std::move(sink);
}

void KVRadioDevice::debug_log(const std::string& line) {
    std::lock_guard lock(debug_log_mutex_);
    if (debug_log_) debug_log_(line);
}

void KVRadioDevice::af_wait_step() {
    using namespace std::chrono_literals;
    if (!af_clock->jump_to(af_clock->now() + 5ms)) std::this_thread::sleep_for(2ms);
}

std::optional<std::uint8_t> KVRadioDevice::af_volume_if_on(std::uint32_t freq) {
    std::uint8_t resp[proto::kSi47ResponseSize];
    // Someone tuned or sought since the pass read the frequency: theirs wins.
    if (!Si47_REAL_send_command(resp, si47::FM_TUNE_STATUS, 0x00)) return std::nullopt;
    if (static_cast<std::uint32_t>(resp[2] << 8 | resp[3]) != freq) return std::nullopt;
    if (!Si47_REAL_send_command(resp, si47::GET_PROPERTY, 0x00, si47::high_byte(si47::RX_VOLUME),
                                si47::low_byte(si47::RX_VOLUME)))
        return std::nullopt;
    return resp[3];
}

bool KVRadioDevice::af_set_volume(std::uint8_t volume) {
    std::uint8_t resp[proto::kSi47ResponseSize];
    return Si47_REAL_send_command(resp, si47::SET_PROPERTY, 0x00, si47::high_byte(si47::RX_VOLUME),
                                  si47::low_byte(si47::RX_VOLUME), 0x00, volume);
}

bool KVRadioDevice::af_ramp(Ramp direction, std::uint8_t level) {
    // Straight steps of the receiver's own volume over a few tens of milliseconds, short enough
    // to be heard as a dip, long enough not to click. The ramp is in the tuner's sound itself, so
    // it reaches the listener whatever the delay of the audio path, and what the receiver plays
    // while it is tuned elsewhere is silent on every path.
    bool ok = true;
    for (int i = 1; i <= kAfRampSteps; ++i) {
        const int step = direction == Ramp::Down ? kAfRampSteps - i : i;
        ok = af_set_volume(static_cast<std::uint8_t>(level * step / kAfRampSteps)) && ok;
        if (i < kAfRampSteps) std::this_thread::sleep_for(af_ramp_step);
    }
    return ok;
}

bool KVRadioDevice::af_tune(std::uint8_t* resp, std::uint32_t freq) {
    using namespace std::chrono_literals;
    if (!Si47_REAL_send_command(resp, si47::FM_TUNE_FREQ, 0x00,
                                static_cast<std::uint8_t>(freq >> 8),
                                static_cast<std::uint8_t>(freq & 0xFF), 0x00, 0x00))
        return false;
    // A tune completes in about 60 ms; give it 150.
    const auto limit = af_clock->now() + 150ms;
    while (af_clock->now() < limit) {
        if (!Si47_REAL_send_command(resp, si47::GET_INT_STATUS)) return false;
        if (resp[0] & si47::STATUS_STCINT) break;
        af_wait_step();
    }
    return Si47_REAL_send_command(resp, si47::FM_TUNE_STATUS, si47::TUNE_STATUS_INTACK);
}

std::optional<std::uint16_t>
KVRadioDevice::af_read_pi(std::vector<std::array<std::uint8_t, proto::kSi47ResponseSize>>& groups) {
    // Block A of the groups as they arrive, read straight from the FIFO instead of waiting for
    // the receiver's interrupt: two receptions that agree confirm the PI.
    std::uint8_t resp[proto::kSi47ResponseSize];
    std::optional<std::uint16_t> last;
    const auto limit = af_clock->now() + af_pi_limit;
    while (af_clock->now() < limit) {
        if (!Si47_REAL_send_command(resp, si47::FM_RDS_STATUS, si47::RDS_STATUSONLY))
            return std::nullopt;
        int waiting = si47::RdsStatusView(resp).fifo_used();
        if (waiting == 0) {
            af_wait_step();
            continue;
        }
        for (; waiting > 0; --waiting) {
            if (!Si47_REAL_send_command(resp, si47::FM_RDS_STATUS, si47::RDS_INTACK))
                return std::nullopt;
            std::array<std::uint8_t, proto::kSi47ResponseSize> g;
            std::copy(resp, resp + g.size(), g.begin());
            groups.push_back(g);
            const si47::RdsStatusView view(resp);
            if (view.block_errors(0) == si47::BLE_UNCORRECTABLE) continue;
            const std::uint16_t pi = view.block(0);
            if (last == pi) return pi;
            last = pi;
        }
    }
    return std::nullopt;
}

std::chrono::microseconds KVRadioDevice::af_count_silence(base::Clock::time_point since) {
    const auto silent =
        std::chrono::duration_cast<std::chrono::microseconds>(af_clock->now() - since);
    radio_data.af_muted_us += silent.count();
    if (silent.count() > radio_data.af_longest_mute_us)
        radio_data.af_longest_mute_us = silent.count();
    return silent;
}

bool KVRadioDevice::af_finish(std::uint32_t freq) {
    std::uint8_t resp[proto::kSi47ResponseSize];
    const AfUnfinished u = *af_unfinished_;
    std::lock_guard lock(si47_send_command_CriticalSection);
    // Still where the check left it (nobody tuned since): back to where it should have gone.
    const bool tune_back = u.back_to != 0 && freq == u.left_on;
    if (tune_back && !af_tune(resp, u.back_to)) return false;
    if (!af_set_volume(u.level)) return false;
    af_unfinished_.reset();
    if (tune_back) radio_data.freq = static_cast<std::int32_t>(u.back_to);
    return !tune_back;
}

void KVRadioDevice::follow_af(std::int32_t freq, std::int32_t rssi, std::int32_t snr, bool valid) {
    if (af_unfinished_ && !af_finish(static_cast<std::uint32_t>(freq))) return;
    if (!af_follow || freq <= 0) {
        af_follower_.reset();
        return;
    }
    const auto now = af_clock->now();
    af_follower_.on_measurement(now, static_cast<std::uint32_t>(freq), rssi, snr, valid);
    {
        std::lock_guard lock(station_mutex_);
        const rds::StationRecord& record = station_decoder_.record();
        std::vector<std::uint32_t> af;
        for (const auto& a : record.af)
            if (a.band == rds::AfBand::Fm) af.push_back(a.freq);
        af_follower_.on_station(static_cast<std::uint32_t>(freq), record.pi, af);
    }
    // A fade-in owns the start of the sound; a check waits for it, and for the end of a traffic
    // announcement.
    if (volume_ramp_active || closing || af_paused) return;
    const std::uint32_t here = af_follower_.tuned();
    const AfAnswer answer = af_follower_.next(now);
    if (answer.step == AfStep::Check) af_check(answer.freq);
    if (answer.step == AfStep::GoBack) af_return(here, answer.freq);
}

void KVRadioDevice::af_check(std::uint32_t candidate) {
    std::uint8_t resp[proto::kSi47ResponseSize];
    const std::uint32_t home = af_follower_.tuned();
    std::lock_guard lock(si47_send_command_CriticalSection);
    const auto volume = af_volume_if_on(home);
    if (!volume) return;
    const std::uint8_t level = *volume;

    const auto muted_at = af_clock->now();
    const bool ramped_down = af_ramp(Ramp::Down, level);

    // The candidate is measured as soon as its tune completes, and its PI is read only when it
    // is clearly better. The tunes go without FREEZE: a switch stays on the candidate, whose own
    // metrics the status poll then reads.
    AfReading reading;
    AfAnswer answer{AfStep::GoBack, home};
    std::string pi_seen = "not read";
    std::vector<std::array<std::uint8_t, proto::kSi47ResponseSize>> groups;
    if (ramped_down && af_tune(resp, candidate) &&
        Si47_REAL_send_command(resp, si47::FM_RSQ_STATUS, 0x00)) {
        reading.valid = (resp[2] & si47::RSQ_VALID) != 0;
        reading.rssi = resp[4];
        reading.snr = resp[5];
        answer = af_follower_.on_measured(af_clock->now(), candidate, reading);
        if (answer.step == AfStep::Confirm) {
            const auto pi = af_read_pi(groups);
            pi_seen = pi_text(pi);
            answer = af_follower_.on_confirmed(af_clock->now(), candidate, pi);
        } else if (answer.step == AfStep::Switch) {
            pi_seen = pi_text(af_follower_.pi()) + " known";
        } else if (const auto known = af_follower_.known_pi(af_clock->now(), candidate)) {
            pi_seen = pi_text(known) + " known";
        }
    }

    std::string outcome;
    bool back = true; // the receiver is where the answer wants it
    if (answer.step == AfStep::Switch) {
        // Same programme: the texts stay shown; the station record starts afresh for the new
        // frequency (its own AF list), fed the groups the check already read.
        radio_data.freq = static_cast<std::int32_t>(candidate);
        reset_station(candidate);
        for (const auto& g : groups) decode_rds_group(g.data());
        radio_data.af_switched_from = static_cast<std::int32_t>(home);
        ++radio_data.af_switches;
        outcome = "switch from " + mhz(home);
    } else {
        back = !ramped_down || af_tune(resp, home);
        outcome = "back to " + mhz(home);
    }
    if (!af_ramp(Ramp::Up, level) || !back) {
        af_unfinished_ = AfUnfinished{candidate, back ? 0u : home, level};
        outcome += ", to be finished by the next pass: " + last_failure();
    }
    const auto silent = af_count_silence(muted_at);
    ++radio_data.af_checks;

    char line[400];
    std::snprintf(
        line, sizeof line, "AF check %s: %s, RSSI %d dBuV, SNR %d dB, PI %s: %s (%lld ms silent)",
        mhz(candidate).c_str(), reading.valid ? "valid" : "no signal", reading.rssi, reading.snr,
        pi_seen.c_str(), outcome.c_str(), static_cast<long long>(silent.count() / 1000));
    debug_log(line);
}

void KVRadioDevice::af_return(std::uint32_t here, std::uint32_t back) {
    std::uint8_t resp[proto::kSi47ResponseSize];
    std::lock_guard lock(si47_send_command_CriticalSection);
    const auto volume = af_volume_if_on(here);
    if (!volume) return;
    const std::uint8_t level = *volume;
    const auto muted_at = af_clock->now();
    af_ramp(Ramp::Down, level);
    const bool returned = af_tune(resp, back);
    // What was shown came from another programme: the texts and the record start afresh.
    radio_data.freq = static_cast<std::int32_t>(back);
    radio_data.clear_texts();
    reset_station(back);
    radio_data.af_switched_from = static_cast<std::int32_t>(here);
    ++radio_data.af_switches;
    std::string unfinished;
    if (!af_ramp(Ramp::Up, level) || !returned) {
        af_unfinished_ = AfUnfinished{here, returned ? 0u : back, level};
        unfinished = ", to be finished by the next pass: " + last_failure();
    }
    const auto silent = af_count_silence(muted_at);
    char line[400];
    std::snprintf(line, sizeof line, "AF return to %s: another programme on %s%s (%lld ms silent)",
                  mhz(back).c_str(), mhz(here).c_str(), unfinished.c_str(),
                  static_cast<long long>(silent.count() / 1000));
    debug_log(line);
}

} // namespace kv
