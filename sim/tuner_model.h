#pragma once
// A model of the tuner: an Si47xx FM receiver behind its STM32 microcontroller, answering the
// 33-byte reports as the hardware does. A state machine behind one mutex; time comes from a Clock,
// and everything time-dependent (tune settling, seek progress) is worked out when asked.

#include "proto/kv_reports.h"
#include "sim/band.h"
#include "sim/clock.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kv::sim {

struct TunerStatus {
    std::uint16_t freq = 0;
    bool seek_running = false;
    bool antenna = false;
    bool powered = false;
    std::uint8_t rx_volume = 63;
    bool plugged = true;
    bool hung = false;
    bool client_connected = false;
    std::uint32_t reports = 0; // reports received so far
};

// One RDS group as the receiver's FIFO holds it: blocks A..D and their error levels (0 none,
// 1 one or two bits corrected, 2 three to five corrected, 3 uncorrectable).
struct RdsGroup {
    std::uint16_t block[4] = {};
    std::uint8_t errors[4] = {};
};

struct TunerOptions {
    Band band = default_band();
    std::string flash_path;            // where the last station is kept; empty: in memory only
    std::uint8_t firmware_version = 0x13;
};

class TunerModel {
  public:
    TunerModel(TunerOptions options, const Clock& clock);

    // Answers one output report. nullopt when the tuner does not answer (hung or unplugged).
    std::optional<proto::Report> handle(const proto::Report& request);

    // Fault injection and inspection.
    void set_plugged(bool plugged);
    void set_hung(bool hung);
    void inject_wrong_echo(int count = 1);   // the next `count` answers echo the wrong code
    void inject_audio_loss();                // the next antenna query answers 0
    void set_client_connected(bool connected);
    TunerStatus status();
    // The last output reports received, oldest first (at most 256).
    std::deque<proto::Report> received() const;
    std::optional<std::uint16_t> property(std::uint16_t id) const;
    std::uint16_t flash_station() const;

    static constexpr Nanos kTuneTime = std::chrono::milliseconds(60);
    static constexpr Nanos kSeekChannelTime = std::chrono::milliseconds(60);
    // While a seek runs, READFREQ reads 0 during this first part of each channel's dwell.
    static constexpr Nanos kSeekFreqBlank = std::chrono::milliseconds(15);

  private:
    struct Signal {
        int rssi = 0;
        int snr = 0;
        bool pilot = false;
        int blend = 0;
    };

    proto::Report answer_receiver(const proto::Report& request);
    proto::Report answer_mcu(const proto::Report& request);
    void advance();           // brings tune and seek up to the clock
    void power_up();
    void start_tune(std::uint16_t freq);
    void clear_rds_fifo();
    bool rds_int() const;
    std::uint8_t status_byte(bool err) const;
    Signal signal_at(std::uint16_t freq) const;
    bool seek_stops_at(std::uint16_t freq) const;
    void save_flash();

    mutable std::mutex mutex_;
    TunerOptions options_;
    const Clock& clock_;

    // Microcontroller.
    bool plugged_ = true;
    bool hung_ = false;
    bool client_connected_ = false;
    int wrong_echo_left_ = 0;
    bool audio_lost_ = false;
    bool antenna_ = false;
    std::uint16_t flash_station_ = 0;
    std::uint32_t report_count_ = 0;
    std::deque<proto::Report> received_;

    // Receiver.
    bool powered_ = true;
    std::uint16_t freq_ = 0;
    bool stc_int_ = false;
    bool stc_pending_ = false;
    Nanos stc_at_{0};
    bool bltf_ = false;
    struct Seek {
        bool active = false;
        bool up = true;
        bool wrap = true;
        std::uint16_t start_freq = 0;
        Nanos next_step_at{0};
        Nanos channel_since{0};
    } seek_;
    std::map<std::uint16_t, std::uint16_t> properties_;
    std::deque<RdsGroup> rds_fifo_;
    static constexpr std::size_t kRdsFifoDepth = 25;
};

} // namespace kv::sim
