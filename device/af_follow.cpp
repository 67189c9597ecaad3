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

void KVRadioDevice::af_ramp(Ramp direction, std::int32_t level) {
    // Straight steps of the volume (linear in amplitude) over a few milliseconds: short enough
    // to go unnoticed, long enough not to click.
    for (int i = 1; i <= kAfRampSteps; ++i) {
        const std::int32_t step = direction == Ramp::Down ? kAfRampSteps - i : i;
        kv_dsound_setVolume(static_cast<std::uint32_t>(level * step / kAfRampSteps));
        if (i < kAfRampSteps) std::this_thread::sleep_for(af_ramp_step);
    }
}

void KVRadioDevice::follow_af(std::int32_t freq, std::int32_t rssi, std::int32_t snr) {
    if (!af_follow || freq <= 0) {
        af_follower_.reset();
        return;
    }
    const auto now = af_clock->now();
    af_follower_.on_measurement(now, static_cast<std::uint32_t>(freq), rssi, snr);
    {
        std::lock_guard lock(station_mutex_);
        const rds::StationRecord& record = station_decoder_.record();
        std::vector<std::uint32_t> af;
        for (const auto& a : record.af)
            if (a.band == rds::AfBand::Fm) af.push_back(a.freq);
        af_follower_.on_station(static_cast<std::uint32_t>(freq), record.pi, af);
    }
    // A fade-in owns the output level until it ends; a check waits for it.
    if (volume_ramp_active || closing) return;
    const AfAnswer answer = af_follower_.next(now);
    if (answer.step == AfStep::Check) af_check(answer.freq);
}

void KVRadioDevice::af_check(std::uint32_t candidate) {
    using namespace std::chrono_literals;
    std::uint8_t resp[proto::kSi47ResponseSize];
    const std::uint32_t home = af_follower_.tuned();
    std::lock_guard lock(si47_send_command_CriticalSection);

    // Someone tuned or sought since the pass read the frequency: theirs wins, no check.
    if (!Si47_REAL_send_command(resp, si47::FM_TUNE_STATUS, 0x00)) return;
    if (static_cast<std::uint32_t>(resp[2] << 8 | resp[3]) != home) return;

    auto tune_and_settle = [&](std::uint32_t f) {
        if (!Si47_REAL_send_command(resp, si47::FM_TUNE_FREQ, 0x00,
                                    static_cast<std::uint8_t>(f >> 8),
                                    static_cast<std::uint8_t>(f & 0xFF), 0x00, 0x00))
            return false;
        // A tune settles in about 60 ms; give it 150.
        const auto limit = af_clock->now() + 150ms;
        while (af_clock->now() < limit) {
            if (!Si47_REAL_send_command(resp, si47::GET_INT_STATUS)) return false;
            if (resp[0] & si47::STATUS_STCINT) break;
            af_wait_step();
        }
        return Si47_REAL_send_command(resp, si47::FM_TUNE_STATUS, si47::TUNE_STATUS_INTACK);
    };

    const std::int32_t level = applied_volume;
    const auto muted_at = af_clock->now();
    af_ramp(Ramp::Down, level);

    AfReading reading;
    std::vector<std::array<std::uint8_t, proto::kSi47ResponseSize>> groups;
    if (tune_and_settle(candidate) && (resp[1] & si47::RESP1_VALID)) {
        reading.valid = true;
        if (Si47_REAL_send_command(resp, si47::FM_RSQ_STATUS, 0x00)) {
            reading.rssi = resp[4];
            reading.snr = resp[5];
        }
        // The PI from block A of the groups as they arrive, read straight from the FIFO instead
        // of waiting for the receiver's interrupt: two receptions that agree confirm it.
        std::optional<std::uint16_t> last;
        const auto limit = af_clock->now() + af_pi_limit;
        bool failed = false;
        while (!reading.pi && !failed && af_clock->now() < limit) {
            if (!Si47_REAL_send_command(resp, si47::FM_RDS_STATUS, si47::RDS_STATUSONLY)) break;
            int waiting = si47::RdsStatusView(resp).fifo_used();
            if (waiting == 0) {
                af_wait_step();
                continue;
            }
            for (; waiting > 0 && !reading.pi; --waiting) {
                if (!Si47_REAL_send_command(resp, si47::FM_RDS_STATUS, si47::RDS_INTACK)) {
                    failed = true;
                    break;
                }
                std::array<std::uint8_t, proto::kSi47ResponseSize> g;
                std::copy(resp, resp + g.size(), g.begin());
                groups.push_back(g);
                const si47::RdsStatusView view(resp);
                if (view.block_errors(0) == si47::BLE_UNCORRECTABLE) continue;
                const std::uint16_t pi = view.block(0);
                if (last == pi) reading.pi = pi;
                last = pi;
            }
        }
    }

    const AfAnswer answer = af_follower_.on_checked(af_clock->now(), candidate, reading);
    std::string outcome;
    if (answer.step == AfStep::Switch) {
        // Same programme: the texts stay shown; the station record starts afresh for the new
        // frequency (its own AF list), fed the groups the check already read.
        radio_data.freq = static_cast<std::int32_t>(candidate);
        {
            std::lock_guard station(station_mutex_);
            station_decoder_.reset(candidate);
            radio_data.set_station(station_decoder_.record());
        }
        for (const auto& g : groups) decode_rds_group(g.data());
        radio_data.af_switched_from = static_cast<std::int32_t>(home);
        ++radio_data.af_switches;
        outcome = "switch from " + mhz(home);
    } else {
        tune_and_settle(home);
        outcome = "back to " + mhz(home);
    }
    af_ramp(Ramp::Up, level);
    const auto silent =
        std::chrono::duration_cast<std::chrono::microseconds>(af_clock->now() - muted_at);
    ++radio_data.af_checks;
    radio_data.af_muted_us += silent.count();
    if (silent.count() > radio_data.af_longest_mute_us)
        radio_data.af_longest_mute_us = silent.count();

    char line[160];
    std::snprintf(line, sizeof line,
                  "AF check %s: %s, RSSI %d dBuV, SNR %d dB, PI %s: %s (%lld ms silent)",
                  mhz(candidate).c_str(), reading.valid ? "valid" : "no signal", reading.rssi,
                  reading.snr, pi_text(reading.pi).c_str(), outcome.c_str(),
                  static_cast<long long>(silent.count() / 1000));
    debug_log(line);
}

} // namespace kv
