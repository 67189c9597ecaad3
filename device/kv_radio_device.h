// SPDX-License-Identifier: MIT
#pragma once
// KVRadioDevice: the program's one handle on the USB FM tuner (an Si47xx receiver behind an STM32
// microcontroller, reached by 33-byte HID reports) and on its audio path.

#include "base/clock.h"
#include "device/af_follower.h"
#include "device/audio_graph.h"
#include "device/hid_transport.h"
#include "device/kv_radio_data.h"
#include "device/radio_region.h"
#include "proto/kv_reports.h"
#include "proto/si47xx.h"
#include "rds/rds_assembly.h"
#include "rds/station_decoder.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace kv {

// OpenFMRadio's results, with the numbers callers have always seen.
enum class OpenResult : std::uint8_t {
    Ok = 0,          // the radio is open
    AlreadyOpen = 1, // it was open already; nothing was done
    AudioFailed = 3, // the audio path could not be built
    NoTuner = 4,     // no tuner was found, or it could not be opened
};

// Asks for the highest of the ordinary scheduling levels for the calling thread; a refusal is
// ignored.
void raise_thread_priority();

// Whether the environment lets the radio follow alternative frequencies: false only when
// KELVO_AF_FOLLOW is "0". For the radio library and kvradio; the window has its setting.
bool af_follow_from_environment();
// Whether the environment lets the radio follow a regional variant of the programme (a PI that
// differs only in its area code): only when KELVO_AF_REGIONAL is "1".
RegionalVariants af_regional_from_environment();
// The capture device that KELVO_CAPTURE_DEVICE names (see set_capture_device); empty when unset.
// For the radio library and kvradio; the window has its setting.
std::string capture_device_from_environment();

class KVRadioDevice {
  public:
    // A device that walks the default HID backends (hidapi, then the virtual bus) and plays
    // through the default audio path.
    KVRadioDevice();
    // A device on the given backends, in walking order, and audio path.
    KVRadioDevice(std::vector<std::shared_ptr<HidBackend>> backends,
                  std::unique_ptr<AudioGraph> audio);
    ~KVRadioDevice();
    KVRadioDevice(const KVRadioDevice&) = delete;
    KVRadioDevice& operator=(const KVRadioDevice&) = delete;

    // ---- Public state, in this order. Flags are read by every thread without a lock. ----
    std::atomic<bool> muted{false};                 // audio graph paused by mute()
    std::atomic<std::int32_t> firmware_version{-1}; // -1 while closed or unread
    std::atomic<bool> opening{false};               // the open sequence issues its commands
    std::unique_ptr<HidConnection> hid_handle;      // the open HID interface
    proto::Report out_report{};                     // reused for every command, under the lock
    proto::Report in_report{};                      // reused for every command, under the lock
    std::atomic<bool> opened{false};                // the radio is open
    std::atomic<bool> closing{false};               // the close sequence runs
    kv_radio_data radio_data;                       // published status
    std::unique_ptr<AudioGraph> media_graph;        // the audio path
    std::atomic<bool> use_ac3_filter{true};         // try the optional extra filter
    std::atomic<bool> volume_ramp_active{true};     // a fade-in runs
    std::atomic<std::int32_t> target_volume{100};   // wanted output volume 0..100
    std::atomic<std::int32_t> applied_volume{0};    // volume last applied to the graph
    std::thread radio_data_thread_handle;           // the status thread

    // Serialises every exchange with the tuner, from any thread and any device object.
    static std::mutex si47_send_command_CriticalSection;

    // How long each direction of an exchange may take before it is cancelled and fails.
    std::chrono::milliseconds exchange_timeout{3000};
    // At most this many HID interfaces are examined when looking for the tuner.
    static constexpr int kMaxInterfacesExamined = 64;

    // ---- Connection and transport ----
    OpenResult OpenFMRadio();
    bool CloseFMRadio();
    bool OpenFMRadioData();
    bool CloseFMRadioData();
    bool Si47_send_command(std::uint8_t* RESPONSE, std::uint8_t CMD, std::uint8_t ARG1 = 0,
                           std::uint8_t ARG2 = 0, std::uint8_t ARG3 = 0, std::uint8_t ARG4 = 0,
                           std::uint8_t ARG5 = 0, std::uint8_t ARG6 = 0, std::uint8_t ARG7 = 0);
    bool Si47_REAL_send_command(std::uint8_t* RESPONSE, std::uint8_t CMD, std::uint8_t ARG1 = 0,
                                std::uint8_t ARG2 = 0, std::uint8_t ARG3 = 0, std::uint8_t ARG4 = 0,
                                std::uint8_t ARG5 = 0, std::uint8_t ARG6 = 0,
                                std::uint8_t ARG7 = 0);
    bool STM32_send_command(std::uint8_t command, std::uint8_t* response,
                            const std::uint8_t* arguments);
    bool Si47_deinit();

    // Why the last open, exchange or audio build failed, in words, such as "the audio path could
    // not be built: no capture device named KELVO Radio"; empty while nothing has failed. Kept
    // until the next failure replaces it.
    std::string last_failure() const;
    // Why the last search for the tuner refused a place to look, such as a bus folder that
    // belongs to another user; empty when it refused none. Also part of last_failure() when no
    // tuner was found.
    std::string last_refusal() const;

    // ---- Tuner control (frequencies in 10 kHz units) ----
    void tune(std::uint32_t freq);
    void tune_up(std::uint32_t step);
    void tune_down(std::uint32_t step);
    void seek_up();
    void seek_down();
    void si47_set_volume(std::uint8_t volume);
    bool mute();
    bool unmute();
    bool kv_ant_on();
    bool kv_ant_off();
    std::int32_t kv_get_firmware_version();
    bool tune_last_station();
    bool save_last_station();
    bool kv_check_antenna();

    // ---- Audio path ----
    // The capture device to play instead of the tuner's own: a sound server's source name, or an
    // ALSA PCM name where the sound plays through ALSA; empty (the default) for the tuner's own
    // device, found by "KELVO Radio" in its name. Taken by the next build.
    void set_capture_device(std::string device);
    std::string capture_device() const;
    // How soon after a lost audio path (its capture device gone while the tuner stays) the status
    // thread tries to build it again, and again after each failed try.
    std::chrono::milliseconds audio_retry{500};
    bool kv_OpenFMRadioAudio();
    bool kv_CloseFMRadioAudio();
    bool kv_dsound_OpenFMRadioAudio();
    bool kv_dsound_CloseFMRadioAudio();
    bool kv_dsound_ReinitFMRadioAudio();
    // Applies a volume 0..100 (larger counts as 100) to the graph's output level.
    bool kv_dsound_setVolume(std::uint32_t volume);
    // The graph's level in hundredths of a decibel for a volume 0..100.
    static std::int32_t volume_to_level(std::uint32_t volume);

    // ---- Status polling and RDS ----
    bool update_radio_data();
    bool rds_init();
    // One group 0A or 2A into the name or the text, which is published once complete.
    bool update_ps(const std::uint8_t* RESPONSE);
    bool update_rt(const std::uint8_t* RESPONSE);
    // Hands one FM_RDS_STATUS answer to the decoder its group type calls for.
    void decode_rds_group(const std::uint8_t* RESPONSE);
    // Empties the published texts and starts the station record afresh: a tune or a seek.
    bool clear_rds();
    // Starts the station record afresh and publishes it, for the station on `freq` (0: not known).
    void reset_station(std::uint32_t freq = 0);
    // Called on the status thread with each group that changed the station record, and the record
    // it made; an empty function stops the calls. It must not call back into the device.
    using RdsGroupObserver = std::function<void(const rds::Group&, const rds::StationRecord&)>;
    void set_rds_group_observer(RdsGroupObserver observer);
    bool create_threads();
    bool delete_threads();
    static int radio_data_thread(KVRadioDevice* lpParam);
    // Raises the output from 1 to target_volume, one step every 9 ms. `stop` ends it early; only
    // the device's destruction asks that.
    static int smooth_volume_up_thread(KVRadioDevice* lpParam, std::stop_token stop = {});
    // How far apart the fade-in's steps are.
    std::chrono::milliseconds fade_step{9};
    // Whether a fade-in runs on a thread of its own. Without it, the fade-in runs to its end on
    // the thread that starts it, before the open or rebuild returns: tools and tests that drive
    // the receiver exchange by exchange then see the same volumes on every run.
    bool run_fade_in_thread = true;

    // Told to the status thread; it quits at its next turn.
    std::atomic<bool> radio_data_ShouldQuit{false};
    // Whether the open sequence starts the status thread. Tools and tests that drive the
    // receiver themselves, exchange by exchange, can go without it.
    bool run_status_thread = true;
    // The status thread's sleep between passes.
    std::chrono::milliseconds poll_period{50};
    // The groups the receiver collects before it raises its RDS interrupt, and that each poll
    // that sees the interrupt reads.
    static constexpr int kRdsGroupsPerDrain = 8;
    // The receiver's RDS set-up (FM_RDS_CONFIG 0xFF01): RDS on, and no block error threshold
    // (3 on every block), so that every group it decodes reaches the FIFO with its error levels.
    // The station decoder needs them all: a group lost unseen could hide a segment of another
    // name between two segments of a run. The window's name and text still take only the groups
    // that thresholds of 2 store (RdsAssembly).
    static constexpr std::uint16_t kRdsConfig = si47::rds_config(3, 3, 3, 3, true);
    // Consecutive failed passes after which the status thread closes the radio.
    static constexpr int kMaxFailedPasses = 10;

    // ---- The region (radio_region.h) ----
    // Taken at every open: from the system's time zone (Auto), or the table set outright. It
    // names the programme types until the station's ECC does, and sets the receiver's
    // de-emphasis (FM_DEEMPHASIS, after the RDS set-up).
    std::atomic<RegionSetting> rds_region{RegionSetting::Auto};
    // What the last open made of it; the RDS table and 50 µs before the first.
    RadioRegion region() const;

    // ---- Following the programme to its alternative frequencies (AF) ----
    // While on, the status thread checks the tuned station's alternative frequencies when its
    // signal weakens and moves to one that carries the same programme and is clearly better.
    std::atomic<bool> af_follow{true};
    // While set (a traffic announcement plays), no alternative frequency is checked.
    std::atomic<bool> af_paused{false};
    // The thresholds and pacing; taken when the status thread starts.
    AfFollowSettings af_settings;
    // How long a check that found a clearly better candidate waits for its PI once the tune has
    // settled: three groups' time, so that two receptions agree even when one is lost.
    std::chrono::milliseconds af_pi_limit{270};
    // The ramp of the receiver's own volume that takes the sound down before a check and back
    // after it: kAfRampSteps steps this far apart.
    std::chrono::milliseconds af_ramp_step{5};
    static constexpr int kAfRampSteps = 10;
    // The time AF following decides and waits by; the emulated tuner's own clock in tests.
    // Must outlive the device.
    base::Clock* af_clock = &steady_clock_;
    // Debug lines (one per check and per switch); nothing is written without a sink. Called on
    // the status thread; it must not call back into the device.
    void set_debug_log(std::function<void(const std::string&)> sink);

  private:
    // AF following's part of a status pass, after the receiver was read; `valid` is the
    // receiver's valid flag.
    void follow_af(std::int32_t freq, std::int32_t rssi, std::int32_t snr, bool valid);
    // One check of `candidate`, under the command lock, the sound held down around it.
    void af_check(std::uint32_t candidate);
    // Back from `here` to `back` after a switch found another programme on `here`.
    void af_return(std::uint32_t here, std::uint32_t back);
    // The receiver's own volume (0..63), when it is still tuned to `freq`: nobody tuned or sought
    // since the pass read it. Under the command lock.
    std::optional<std::uint8_t> af_volume_if_on(std::uint32_t freq);
    // Sets the receiver's own volume. Under the command lock.
    bool af_set_volume(std::uint8_t volume);
    // Takes the receiver's own volume from `level` (0..63) to silence (Down) or from silence to
    // `level` (Up) in a short ramp. Under the command lock; false when an exchange failed.
    enum class Ramp : std::uint8_t { Down, Up };
    bool af_ramp(Ramp direction, std::uint8_t level);
    // Tunes `freq` and waits for the tune to complete; the answer of FM_TUNE_STATUS that
    // acknowledges it is left in `resp`. Under the command lock.
    bool af_tune(std::uint8_t* resp, std::uint32_t freq);
    // Reads the RDS FIFO until block A of two groups agrees, at most af_pi_limit; the groups read
    // are added to `groups`. Under the command lock.
    std::optional<std::uint16_t>
    af_read_pi(std::vector<std::array<std::uint8_t, proto::kSi47ResponseSize>>& groups);
    // Finishes what an earlier check or return left undone, the receiver now reading `freq`;
    // true when this pass may go on, false when it tuned (what the pass read is stale) or failed.
    bool af_finish(std::uint32_t freq);
    // Counts a silence of AF following from `since` to now into radio_data; returns it.
    std::chrono::microseconds af_count_silence(base::Clock::time_point since);
    // Waits a moment on af_clock: jumps a manual clock ahead, sleeps briefly on a real one.
    void af_wait_step();
    void debug_log(const std::string& line);

    // The close sequence proper; the caller holds lifecycle_mutex_.
    void close_sequence();
    // The status thread's own close after too many failed passes. False when an open or close
    // runs on another thread just now; the status thread then tries again after its next pass.
    bool close_from_status_thread();
    bool on_status_thread() const;
    // The running status thread, as it recorded itself; empty while none runs.
    std::atomic<std::thread::id> status_thread_id_{};
    void sleep_between_passes();
    // Ends the fade-ins still running and raises volume_ramp_active, so that a graph about to
    // be built stays silent until its own fade-in starts. Every build calls it first.
    void hold_volume_for_fade_in();
    // Starts a fade-in of its own; nobody waits for it, but the device outlives it.
    void start_fade_in();
    // The status thread's part for a lost audio path: while the radio is open and its graph is
    // gone, a build every audio_retry until one succeeds; the new graph plays (unless muted) and
    // fades in.
    void restore_lost_audio();
    std::chrono::steady_clock::time_point audio_retry_at_{}; // the status thread's alone
    bool command_gate_open() const { return opened || opening; }
    // Writes out_report and reads the answer into in_report, each direction within
    // exchange_timeout; false, with the reason kept, when either fails or the answer does not
    // echo byte 1 of the request. Under the command lock only.
    bool transfer_locked();
    void tune_raw(std::uint32_t freq);
    // FM_SEEK_START with `arg1`; radio_data.seeking is raised once the receiver has taken it.
    void seek_start(std::uint8_t arg1);
    // SET_PROPERTY: `value` into the receiver's `property`.
    bool si47_set_property(std::uint16_t property, std::uint16_t value);
    // Keeps `why` as the last failure.
    void set_failure(std::string why);
    // The open sequence's part: the region from the setting and the system's time zone, for the
    // station decoder now and for kv_set_deemphasis.
    void take_region();
    // FM_DEEMPHASIS as the region has it.
    bool kv_set_deemphasis();

    std::vector<std::shared_ptr<HidBackend>> backends_;

    mutable std::mutex failure_mutex_;
    std::string last_failure_;
    std::string last_refusal_;
    std::string capture_device_; // under failure_mutex_

    // The owner of the tuner's capture device, read from hid_handle when it was opened; under the
    // command lock.
    CaptureOwner tuner_owner_;

    // Open and close sequences, mute and unmute run one at a time, whichever thread starts them.
    std::mutex lifecycle_mutex_;
    // Wakes the status thread's sleep when it is told to quit.
    std::mutex quit_mutex_;
    std::condition_variable quit_cv_;

    std::mutex fade_mutex_;
    struct FadeIn {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::vector<FadeIn> fade_ins_;

    // The name and text being built; kept across tuning and across close and open.
    RdsAssembly rds_assembly_;
    // The whole station, decoded from the same groups; started afresh by every tune and seek.
    // Tuning threads reset it while the status thread feeds it, hence the lock.
    mutable std::mutex station_mutex_;
    rds::StationDecoder station_decoder_;
    RadioRegion region_; // under station_mutex_
    std::mutex observer_mutex_;
    RdsGroupObserver rds_group_observer_;

    base::SteadyClock steady_clock_;
    AfFollower af_follower_; // the status thread's alone
    // A check or return whose last steps failed (an exchange failed): the frequency it left
    // the receiver on, the one it should have gone back to (0: none, it was to stay), and the
    // receiver volume it should have restored. The next status passes finish it. The status
    // thread's alone.
    struct AfUnfinished {
        std::uint32_t left_on = 0;
        std::uint32_t back_to = 0;
        std::uint8_t level = 63;
    };
    std::optional<AfUnfinished> af_unfinished_;
    std::mutex debug_log_mutex_;
    std::function<void(const std::string&)> debug_log_;
};

} // namespace kv
