// SPDX-License-Identifier: MIT
#pragma once
// A model of the tuner: an Si47xx FM receiver behind its STM32 microcontroller, answering the
// 33-byte reports as the hardware does. A state machine behind one mutex; time comes from a Clock,
// and everything time-dependent (tune settling, seek progress) is worked out when asked.

#include "base/clock.h"
#include "proto/kv_reports.h"
#include "sim/band.h"
#include "sim/rds.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace kv::sim {

// Emulated time since the tuner's clock started.
using Nanos = std::chrono::nanoseconds;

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
    std::chrono::milliseconds answer_delay{0};
    std::optional<std::uint16_t> pi; // of the station on the tuned frequency, if it sends RDS
    int deemphasis_us = 75;          // the receiver's FM_DEEMPHASIS: 50 or 75 µs
};

// What the tuner's audio output carries right now.
struct SoundState {
    enum class Kind { Silence, Tone, Hiss } kind = Kind::Silence;
    int tone_hz = 0;
    double gain = 0;          // the receiver's volume, 0..1
    unsigned audio_epoch = 0; // changes whenever the audio path is lost and comes back
};

struct TunerOptions {
    Band band = default_band();
    std::string flash_path; // where the last station is kept; empty: in memory only
    std::uint8_t firmware_version = 0x13;
    std::uint32_t seed = 20261216; // the tuner's chance (RDS blocks in error): same seed, same run
};

class TunerModel {
  public:
    // `clock` counts from the zero time point (a base::ScaledClock or a base::ManualClock).
    TunerModel(TunerOptions options, const base::Clock& clock);

    // Answers one output report. nullopt when the tuner does not answer (hung or unplugged).
    std::optional<proto::Report> handle(const proto::Report& request);

    // Fault injection and inspection.
    void set_plugged(bool plugged);
    void set_hung(bool hung);
    void inject_wrong_echo(int count = 1); // the next `count` answers echo the wrong code
    // The next pass-through carrying receiver command `cmd` answers with the wrong echo.
    void inject_wrong_echo_for(std::uint8_t cmd);
    int wrong_echoes_pending() const;
    void inject_audio_loss(); // the next antenna query answers 0
    // A slow tuner: each answer reaches the client this long (real time) after its request,
    // answers in the order of their requests; zero answers at once again. The model works out
    // the answer when the request comes; holding it back is the transport's part.
    void set_answer_delay(std::chrono::milliseconds delay);
    std::chrono::milliseconds answer_delay() const;
    // Each block of each group is received in error with this probability (0..1); the error
    // level is then 1, 2 or 3 with equal chance. An uncorrectable block (3) is garbled; a
    // corrected one (1 or 2) is now and then corrected wrongly, one bit off, as real receivers
    // do (kMiscorrected gives how often).
    void set_rds_error_rate(double rate);
    // How long a station with several radio texts keeps each, in the receiver's seconds; less
    // than one group's time changes the text with every group.
    void set_rds_text_seconds(double seconds);
    std::size_t rds_fifo_used();
    // From the next measurement on, the station on `freq` is received at this RSSI (dBµV) and
    // SNR (dB), whatever its band entry or route says. False when no station is on `freq`.
    bool set_signal(std::uint16_t freq, int rssi, int snr);
    // From now on the station on `freq` sets or clears its traffic announcement flag (TA), or
    // sends another programme type (0..31), in its own groups and in the 14A and 14B groups of the
    // stations that name it as an other network. False when no station is on `freq`.
    bool set_traffic_announcement(std::uint16_t freq, bool ta);
    bool set_programme_type(std::uint16_t freq, std::uint8_t pty);
    // From now on the station on `freq` broadcasts the programme `pi` (its transmitter taken over
    // by another network, as where two areas reuse a frequency); its RDS starts afresh. False
    // when no station with generated RDS is on `freq`.
    bool set_station_pi(std::uint16_t freq, std::uint16_t pi);
    void set_client_connected(bool connected);
    TunerStatus status();
    SoundState sound();
    // A sound output plays this tuner: a lost audio path is then reported to the driver only once
    // the output has brought the capture device back (audio_path_restored).
    void attach_sound(bool attached);
    void audio_path_restored();
    // The last output reports received, oldest first (at most 256).
    std::deque<proto::Report> received() const;
    std::optional<std::uint16_t> property(std::uint16_t id) const;
    std::uint16_t flash_station() const;

    // How often a block received with error level 1 or 2 is corrected to a wrong value.
    static constexpr double kMiscorrected[3] = {0.0, 0.1, 0.4};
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
    void advance(); // brings tune and seek up to the clock
    void power_up();
    void start_tune(std::uint16_t freq);
    void clear_rds_fifo();
    void raise_rds_int();
    bool receiving_rds() const;
    void receive_rds(Nanos now);
    RdsSource* rds_source(const Station& station);
    std::uint8_t status_byte(bool err) const;
    Signal signal_at(std::uint16_t freq) const;
    bool seek_stops_at(std::uint16_t freq) const;
    // Whether the station on `freq` is received at all: its signal reaches the receiver's seek
    // thresholds. Below them it is noise, as between stations (no valid flag, no RDS, hiss).
    bool heard(std::uint16_t freq) const { return seek_stops_at(freq); }
    void save_flash();

    mutable std::mutex mutex_;
    TunerOptions options_;
    Nanos elapsed() const { return clock_.now().time_since_epoch(); }

    const base::Clock& clock_;

    // Microcontroller.
    bool plugged_ = true;
    bool hung_ = false;
    bool client_connected_ = false;
    int wrong_echo_left_ = 0;
    int wrong_echo_cmd_ = -1;
    bool audio_lost_ = false;
    std::chrono::milliseconds answer_delay_{0};
    unsigned audio_epoch_ = 0;
    bool sound_attached_ = false;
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
        int channels_left = 0; // a wrapping seek gives up after one turn of the band
        Nanos next_step_at{0};
        Nanos channel_since{0};
    } seek_;
    std::map<std::uint16_t, std::uint16_t> properties_;
    std::deque<RdsGroup> rds_fifo_;
    static constexpr std::size_t kRdsFifoDepth = 25;
    bool rds_grplost_ = false;
    bool rds_int_ = false; // latched: raised by a group received over the threshold, INTACK clears
    Nanos rds_next_at_{0};
    std::uint16_t rds_heard_freq_ = 0; // the station whose groups the receiver takes in; 0: none
    double rds_error_rate_ = 0;
    double rds_text_seconds_ = 20;
    std::mt19937 rng_;
    std::map<std::uint16_t, std::unique_ptr<RdsSource>> rds_sources_;
    struct SetSignal {
        int rssi;
        int snr;
    };
    std::map<std::uint16_t, SetSignal> set_signals_; // by the control channel's `signal`
};

} // namespace kv::sim
