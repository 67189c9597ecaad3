// SPDX-License-Identifier: MIT
#pragma once
// The published status record: what the status poll last read from the receiver.

#include "rds/station.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace kv {

// Both RDS texts, copied out together.
struct RdsTexts {
    std::string rt;
    std::string ps;
};

class kv_radio_data {
  public:
    // Numbers and flags are single values, each written in one store and read without a lock;
    // a reader may see a mix of two polls.
    std::atomic<std::int32_t> freq{0};         // tuned frequency, 10 kHz units
    std::atomic<std::int32_t> rx_volume{0};    // receiver volume 0..63
    std::atomic<std::int32_t> rssi{0};         // dBµV
    std::atomic<std::int32_t> snr{0};          // dB
    std::atomic<bool> stereo{false};           // stereo pilot present
    std::atomic<std::int32_t> stereo_blend{0}; // percent, 100 full stereo
    // A seek is under way: set when seek_up or seek_down sends it, cleared by the first status
    // poll whose answer shows the receiver's seek/tune complete interrupt (freq holds where the
    // seek stopped by then), by a tune, and by closing the radio. While it is set, freq is a
    // channel the seek is passing.
    std::atomic<bool> seeking{false};

    // AF following: the checks and switches (returns from a wrong programme among them) made
    // since the device was made, the frequency left by the last switch, and how long checks and
    // returns held the sound down, ramps included (in the time of the device's af_clock), all of
    // them together and the longest one.
    std::atomic<std::uint32_t> af_checks{0};
    std::atomic<std::uint32_t> af_switches{0};
    std::atomic<std::int32_t> af_switched_from{0};
    std::atomic<std::int64_t> af_muted_us{0};
    std::atomic<std::int64_t> af_longest_mute_us{0};

    // The RDS texts are 8-bit characters as received, never converted or trimmed: the radio
    // text (at most 64 characters) and the programme service name (8 characters or empty).
    // Replacing one and reading them exclude each other; readers only ever get a copy.
    RdsTexts texts() const {
        std::lock_guard lock(text_mutex_);
        return {rt_, ps_};
    }
    void set_rt(std::string rt) {
        std::lock_guard lock(text_mutex_);
        rt_ = std::move(rt);
    }
    void set_ps(std::string ps) {
        std::lock_guard lock(text_mutex_);
        ps_ = std::move(ps);
    }
    void clear_texts() {
        std::lock_guard lock(text_mutex_);
        rt_.clear();
        ps_.clear();
    }

    // Everything the station says of itself (rds/station.h), decoded beside the texts above and
    // emptied by every tune and seek. Readers get a copy; station_changes() rises by one with
    // every change, so a reader can tell cheaply whether there is anything new to copy.
    rds::StationRecord station() const {
        std::lock_guard lock(station_mutex_);
        return station_;
    }
    std::uint64_t station_changes() const { return station_changes_.load(); }
    void set_station(rds::StationRecord record) {
        std::lock_guard lock(station_mutex_);
        station_ = std::move(record);
        station_changes_.fetch_add(1);
    }

  private:
    mutable std::mutex text_mutex_;
    std::string rt_;
    std::string ps_;

    mutable std::mutex station_mutex_;
    rds::StationRecord station_;
    std::atomic<std::uint64_t> station_changes_{0};
};

} // namespace kv
