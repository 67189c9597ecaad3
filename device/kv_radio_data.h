#pragma once
// The published status record: what the status poll last read from the receiver.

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

  private:
    mutable std::mutex text_mutex_;
    std::string rt_;
    std::string ps_;
};

} // namespace kv
