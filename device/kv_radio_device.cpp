// SPDX-License-Identifier: MIT
#include "device/kv_radio_device.h"

#include "proto/si47xx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kv {

std::mutex KVRadioDevice::si47_send_command_CriticalSection;

KVRadioDevice::KVRadioDevice()
    : KVRadioDevice(default_hid_backends(), make_default_audio_graph()) {}

KVRadioDevice::KVRadioDevice(std::vector<std::shared_ptr<HidBackend>> backends,
                             std::unique_ptr<AudioGraph> audio)
    : media_graph(std::move(audio)), backends_(std::move(backends)) {
    clear_rds();
}

// Destruction does not close the radio, but a status thread must not outlive its device.
KVRadioDevice::~KVRadioDevice() {
    {
        std::lock_guard lock(fade_mutex_);
        for (auto& f : fade_ins_) f.thread.request_stop();
    }
    fade_ins_.clear(); // joins them
    radio_data_ShouldQuit = true;
    quit_cv_.notify_all();
    if (radio_data_thread_handle.joinable()) {
        if (on_status_thread())
            radio_data_thread_handle.detach();
        else
            radio_data_thread_handle.join();
    }
}

// ---------------------------------------------------------------------------------------------
// Finding and opening the tuner

bool KVRadioDevice::OpenFMRadioData() {
    int examined = 0;
    std::string refused;  // why the last tuner that was found could not be opened
    std::string declined; // why a backend would not look where it looks
    auto keep_refusal = [&] {
        std::lock_guard lock(failure_mutex_);
        last_refusal_ = declined;
    };
    for (auto& backend : backends_) {
        const auto interfaces = backend->enumerate();
        if (auto why = backend->refusal(); !why.empty())
            declined += (declined.empty() ? "" : "; ") + why;
        for (const auto& iface : interfaces) {
            if (examined >= kMaxInterfacesExamined) {
                keep_refusal();
                set_failure(refused.empty()
                                ? "no tuner among the first " +
                                      std::to_string(kMaxInterfacesExamined) + " HID interfaces"
                                : refused);
                return false;
            }
            ++examined;
            // Only an interface that announces the tuner's IDs is worth opening; one that cannot
            // be opened (held by another program) is skipped.
            if (iface.vendor_id != proto::kVendorId || iface.product_id != proto::kProductId)
                continue;
            auto opened_iface = backend->open(iface.path);
            if (!opened_iface.connection) {
                refused =
                    "the tuner at " + iface.path + " could not be opened: " + opened_iface.failure;
                continue;
            }
            auto attrs = opened_iface.connection->attributes();
            if (attrs.vendor_id == proto::kVendorId && attrs.product_id == proto::kProductId) {
                keep_refusal();
                std::lock_guard lock(si47_send_command_CriticalSection);
                hid_handle = std::move(opened_iface.connection);
                tuner_owner_ = hid_handle->capture_owner();
                return true;
            }
        }
    }
    keep_refusal();
    if (!refused.empty())
        set_failure(refused);
    else
        set_failure(declined.empty() ? "no tuner found" : "no tuner found; " + declined);
    return false;
}

bool KVRadioDevice::CloseFMRadioData() {
    // Another thread's exchange may still hold the handle; it is released between exchanges.
    std::lock_guard lock(si47_send_command_CriticalSection);
    hid_handle.reset();
    tuner_owner_ = {};
    return true;
}

// ---------------------------------------------------------------------------------------------
// Exchanges

bool KVRadioDevice::transfer_locked() {
    if (!hid_handle) {
        set_failure("the tuner is not open");
        return false;
    }
    IoResult r = hid_handle->write(out_report, exchange_timeout);
    if (r.ok()) {
        in_report[0] = 0;
        r = hid_handle->read(in_report, exchange_timeout);
    }
    if (!r.ok()) {
        hid_handle->cancel();
        set_failure("the exchange with the tuner failed: " + r.failure);
        return false;
    }
    if (in_report[1] != out_report[1]) {
        char why[64];
        std::snprintf(why, sizeof why, "the tuner answered command 0x%02X with 0x%02X",
                      out_report[1], in_report[1]);
        set_failure(why);
        return false;
    }
    return true;
}

bool KVRadioDevice::Si47_REAL_send_command(std::uint8_t* RESPONSE, std::uint8_t CMD,
                                           std::uint8_t ARG1, std::uint8_t ARG2, std::uint8_t ARG3,
                                           std::uint8_t ARG4, std::uint8_t ARG5, std::uint8_t ARG6,
                                           std::uint8_t ARG7) {
    if (!command_gate_open()) return false;
    out_report[0] = 0;
    out_report[1] = proto::SI47_PASSTHROUGH;
    out_report[2] = CMD;
    const std::uint8_t args[proto::kPassArgCount] = {ARG1, ARG2, ARG3, ARG4, ARG5, ARG6, ARG7};
    std::memcpy(&out_report[3], args, sizeof args);
    // Bytes 10..32 keep whatever the previous report left there.
    if (!transfer_locked()) return false;
    if (RESPONSE)
        std::memcpy(RESPONSE, &in_report[proto::kPassRespOffset], proto::kSi47ResponseSize);
    return true;
}

bool KVRadioDevice::Si47_send_command(std::uint8_t* RESPONSE, std::uint8_t CMD, std::uint8_t ARG1,
                                      std::uint8_t ARG2, std::uint8_t ARG3, std::uint8_t ARG4,
                                      std::uint8_t ARG5, std::uint8_t ARG6, std::uint8_t ARG7) {
    if (!command_gate_open()) return false;
    std::lock_guard lock(si47_send_command_CriticalSection);
    return Si47_REAL_send_command(RESPONSE, CMD, ARG1, ARG2, ARG3, ARG4, ARG5, ARG6, ARG7);
}

bool KVRadioDevice::STM32_send_command(std::uint8_t command, std::uint8_t* response,
                                       const std::uint8_t* arguments) {
    std::lock_guard lock(si47_send_command_CriticalSection);
    if (!command_gate_open()) return false;
    out_report[0] = 0;
    out_report[1] = command;
    // Without an argument block, bytes 2..32 keep whatever the previous report left there.
    if (arguments) std::memcpy(&out_report[2], arguments, proto::kStm32ArgSize);
    if (!transfer_locked()) return false;
    if (response) std::memcpy(response, &in_report[1], proto::kStm32ResponseSize);
    return true;
}

bool KVRadioDevice::Si47_deinit() {
    return STM32_send_command(proto::STM32_SI47_DEINIT, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Open and close sequences

OpenResult KVRadioDevice::OpenFMRadio() {
    if (opened) return OpenResult::AlreadyOpen;
    std::lock_guard life(lifecycle_mutex_);
    if (opened) return OpenResult::AlreadyOpen;
    OpenResult result = OpenResult::Ok;
    if (!OpenFMRadioData()) {
        result = OpenResult::NoTuner;
    } else if (!kv_OpenFMRadioAudio()) {
        result = OpenResult::AudioFailed;
    }
    if (result != OpenResult::Ok) {
        // Nothing was opened for good: release what was, without a word to the tuner (the
        // command gate is still closed).
        close_sequence();
        return result;
    }
    opening = true;
    take_region();
    firmware_version = kv_get_firmware_version();
    kv_ant_on();
    tune_last_station();
    opened = true;
    create_threads();
    rds_init();
    kv_set_deemphasis();
    opening = false;
    return OpenResult::Ok;
}

void KVRadioDevice::take_region() {
    RadioRegion region = system_region(rds_region);
    std::lock_guard lock(station_mutex_);
    if (station_decoder_.set_region(region.pty_table))
        radio_data.set_station(station_decoder_.record());
    region_ = std::move(region);
}

RadioRegion KVRadioDevice::region() const {
    std::lock_guard lock(station_mutex_);
    return region_;
}

bool KVRadioDevice::kv_set_deemphasis() {
    const Deemphasis d = region().deemphasis;
    return si47_set_property(si47::FM_DEEMPHASIS,
                             d == Deemphasis::Us75 ? si47::DEEMPHASIS_75US : si47::DEEMPHASIS_50US);
}

bool KVRadioDevice::CloseFMRadio() {
    std::lock_guard life(lifecycle_mutex_);
    close_sequence();
    return true;
}

bool KVRadioDevice::close_from_status_thread() {
    std::unique_lock life(lifecycle_mutex_, std::try_to_lock);
    if (!life) return false;
    close_sequence();
    return true;
}

void KVRadioDevice::close_sequence() {
    closing = true;
    save_last_station();
    Si47_deinit();
    kv_ant_off();
    firmware_version = -1;
    delete_threads();
    kv_CloseFMRadioAudio();
    CloseFMRadioData();
    // The next open builds a graph that plays: it starts unmuted.
    muted = false;
    radio_data.seeking = false;
    opened = false;
    closing = false;
}

std::string KVRadioDevice::last_failure() const {
    std::lock_guard lock(failure_mutex_);
    return last_failure_;
}

std::string KVRadioDevice::last_refusal() const {
    std::lock_guard lock(failure_mutex_);
    return last_refusal_;
}

void KVRadioDevice::set_failure(std::string why) {
    std::lock_guard lock(failure_mutex_);
    last_failure_ = std::move(why);
}

// ---------------------------------------------------------------------------------------------
// Tuner control

void KVRadioDevice::tune_raw(std::uint32_t freq) {
    std::uint8_t resp[proto::kSi47ResponseSize];
    Si47_send_command(resp, si47::FM_TUNE_FREQ, 0x00, static_cast<std::uint8_t>(freq >> 8),
                      static_cast<std::uint8_t>(freq & 0xFF), 0x00, 0x00);
    // A tune ends a seek the receiver was running.
    radio_data.seeking = false;
    clear_rds();
}

void KVRadioDevice::tune(std::uint32_t freq) {
    tune_raw(std::clamp<std::uint32_t>(freq, si47::kMinFreq, si47::kMaxFreq));
}

void KVRadioDevice::tune_up(std::uint32_t step) {
    std::int64_t f = std::int64_t{radio_data.freq} + std::int64_t{step};
    if (f > si47::kMaxFreq) f = si47::kMinFreq;
    if (f < si47::kMinFreq) f = si47::kMaxFreq;
    tune_raw(static_cast<std::uint32_t>(f));
}

void KVRadioDevice::tune_down(std::uint32_t step) {
    std::int64_t f = std::int64_t{radio_data.freq} - std::int64_t{step};
    if (f > si47::kMaxFreq) f = si47::kMinFreq;
    if (f < si47::kMinFreq) f = si47::kMaxFreq;
    tune_raw(static_cast<std::uint32_t>(f));
}

void KVRadioDevice::seek_up() {
    seek_start(si47::SEEK_UP | si47::SEEK_WRAP);
}

void KVRadioDevice::seek_down() {
    seek_start(si47::SEEK_WRAP);
}

void KVRadioDevice::seek_start(std::uint8_t arg1) {
    std::uint8_t resp[proto::kSi47ResponseSize];
    if (command_gate_open()) {
        // Under the command lock, so that a poll whose answer came before the seek began cannot
        // take that answer's complete interrupt for the end of this seek.
        std::lock_guard lock(si47_send_command_CriticalSection);
        if (Si47_REAL_send_command(resp, si47::FM_SEEK_START, arg1)) radio_data.seeking = true;
    }
    clear_rds();
}

void KVRadioDevice::si47_set_volume(std::uint8_t volume) {
    si47_set_property(si47::RX_VOLUME, std::min<std::uint8_t>(volume, 63));
}

bool KVRadioDevice::si47_set_property(std::uint16_t property, std::uint16_t value) {
    std::uint8_t resp[proto::kSi47ResponseSize];
    return Si47_send_command(resp, si47::SET_PROPERTY, 0x00, si47::high_byte(property),
                             si47::low_byte(property), si47::high_byte(value),
                             si47::low_byte(value));
}

// While the radio is open and its audio path lost, mute and unmute still take effect: the flag
// says whether the rebuilt graph plays. An unmute that found no graph and left the flag would keep
// the returning sound paused while the program shows it on.
bool KVRadioDevice::mute() {
    // Not while a close runs: the status thread may close the radio on an unplug, and a mute
    // that set its flag after the close had cleared it would leave the next open "muted" with a
    // playing graph, and the next mute doing nothing.
    std::lock_guard life(lifecycle_mutex_);
    const bool graph = media_graph->exists();
    if (!muted && (graph || opened)) {
        if (graph) media_graph->pause();
        muted = true;
    }
    return true;
}

bool KVRadioDevice::unmute() {
    std::lock_guard life(lifecycle_mutex_);
    const bool graph = media_graph->exists();
    if (muted && (graph || opened)) {
        if (graph) media_graph->run();
        muted = false;
    }
    return true;
}

bool KVRadioDevice::kv_ant_on() {
    return STM32_send_command(proto::STM32_ANT_ON, nullptr, nullptr);
}

bool KVRadioDevice::kv_ant_off() {
    return STM32_send_command(proto::STM32_ANT_OFF, nullptr, nullptr);
}

std::int32_t KVRadioDevice::kv_get_firmware_version() {
    std::uint8_t response[proto::kStm32ResponseSize];
    if (!STM32_send_command(proto::STM32_GET_FW_VERSION, response, nullptr)) return -1;
    return response[1];
}

bool KVRadioDevice::tune_last_station() {
    std::uint8_t response[proto::kStm32ResponseSize];
    std::uint32_t freq = 9520;
    if (STM32_send_command(proto::STM32_GET_LAST_STATION, response, nullptr))
        freq = std::uint32_t{response[1]} * 256 + response[2];
    tune(freq);
    radio_data.freq = static_cast<std::int32_t>(freq);
    return true;
}

bool KVRadioDevice::save_last_station() {
    std::uint8_t arguments[proto::kStm32ArgSize] = {};
    std::uint32_t freq = static_cast<std::uint32_t>(radio_data.freq.load());
    arguments[0] = static_cast<std::uint8_t>((freq >> 8) & 0xFF);
    arguments[1] = static_cast<std::uint8_t>(freq & 0xFF);
    return STM32_send_command(proto::STM32_SAVE_LAST_STATION, nullptr, arguments);
}

bool KVRadioDevice::kv_check_antenna() {
    if (closing) return true;
    std::uint8_t response[proto::kStm32ResponseSize];
    if (STM32_send_command(proto::STM32_CHECK_ANTENNA, response, nullptr) && response[1] == 0)
        kv_dsound_ReinitFMRadioAudio();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Audio path seams

bool KVRadioDevice::kv_OpenFMRadioAudio() {
    return kv_dsound_OpenFMRadioAudio();
}

bool KVRadioDevice::kv_CloseFMRadioAudio() {
    return kv_dsound_CloseFMRadioAudio();
}

void KVRadioDevice::set_capture_device(std::string device) {
    std::lock_guard lock(failure_mutex_);
    capture_device_ = std::move(device);
}

std::string KVRadioDevice::capture_device() const {
    std::lock_guard lock(failure_mutex_);
    return capture_device_;
}

bool KVRadioDevice::kv_dsound_OpenFMRadioAudio() {
    // The new graph is left to the fade-in that follows its start: from here on the status poll
    // applies nothing, and no earlier fade-in is still raising the level.
    hold_volume_for_fade_in();
    kv_dsound_CloseFMRadioAudio();
    AudioRequest request;
    request.with_extra_filter = use_ac3_filter;
    request.capture_device = capture_device();
    {
        std::lock_guard lock(si47_send_command_CriticalSection);
        request.tuner = tuner_owner_;
    }
    AudioBuild build = media_graph->build(request);
    if (build.extra_filter_unusable) use_ac3_filter = false;
    if (!build.built) {
        set_failure("the audio path could not be built: " + build.failure);
        return false;
    }
    // The graph starts silent for the fade-in; the receiver plays at full level (only on a
    // rebuild: during the first build the command gate is still closed).
    kv_dsound_setVolume(0);
    si47_set_volume(63);
    return true;
}

bool KVRadioDevice::kv_dsound_CloseFMRadioAudio() {
    media_graph->teardown();
    return true;
}

bool KVRadioDevice::kv_dsound_ReinitFMRadioAudio() {
    kv_ant_on();
    kv_dsound_CloseFMRadioAudio();
    kv_dsound_OpenFMRadioAudio();
    // A muted radio stays muted: the new graph waits for unmute() to run it.
    if (media_graph->exists() && !muted) media_graph->run();
    start_fade_in();
    return true;
}

void KVRadioDevice::restore_lost_audio() {
    const auto now = std::chrono::steady_clock::now();
    if (!opened || closing || media_graph->exists()) {
        audio_retry_at_ = {};
        return;
    }
    // The first pass that finds the graph gone tries at once; each failed try waits its turn.
    if (audio_retry_at_ != std::chrono::steady_clock::time_point{} && now < audio_retry_at_) return;
    audio_retry_at_ = now + audio_retry;
    // With mute and unmute held off, so that the new graph plays exactly when the radio is not
    // muted. Not while an open or close runs on another thread (a close waits for this thread):
    // then the next pass tries.
    std::unique_lock life(lifecycle_mutex_, std::try_to_lock);
    if (!life || !opened || closing) return;
    if (!kv_dsound_OpenFMRadioAudio()) return;
    if (!muted) media_graph->run();
    start_fade_in();
}

std::int32_t KVRadioDevice::volume_to_level(std::uint32_t volume) {
    if (volume >= 100) return 0;
    if (volume == 0) return -10000;
    // Single precision, truncated toward zero.
    float level = 2000.0f * std::log10(static_cast<float>(volume) / 100.0f);
    return static_cast<std::int32_t>(level);
}

bool KVRadioDevice::kv_dsound_setVolume(std::uint32_t volume) {
    volume = std::min<std::uint32_t>(volume, 100);
    if (!media_graph->exists()) return false;
    if (!media_graph->set_level(volume_to_level(volume))) return false;
    applied_volume = static_cast<std::int32_t>(volume);
    return true;
}

int KVRadioDevice::smooth_volume_up_thread(KVRadioDevice* lpParam, std::stop_token stop) {
    KVRadioDevice& dev = *lpParam;
    const std::int32_t target = dev.target_volume;
    dev.volume_ramp_active = true;
    for (std::int32_t v = 1; v <= target && !stop.stop_requested(); ++v) {
        dev.kv_dsound_setVolume(
            static_cast<std::uint32_t>(v)); // a step that meets no graph is skipped
        std::this_thread::sleep_for(dev.fade_step);
    }
    dev.volume_ramp_active = false;
    return 0;
}

void KVRadioDevice::hold_volume_for_fade_in() {
    std::vector<FadeIn> earlier;
    {
        std::lock_guard lock(fade_mutex_);
        for (auto& f : fade_ins_) f.thread.request_stop();
        earlier.swap(fade_ins_);
    }
    earlier.clear(); // joins them: none can lower the flag or step the new graph any more
    volume_ramp_active = true;
}

void KVRadioDevice::start_fade_in() {
    // Raised before the thread runs, so that the status poll cannot put the silent graph to full
    // volume in the moment before the fade-in begins.
    volume_ramp_active = true;
    if (!run_fade_in_thread) {
        smooth_volume_up_thread(this);
        return;
    }
    std::lock_guard lock(fade_mutex_);
    std::erase_if(fade_ins_, [](const FadeIn& f) { return f.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    fade_ins_.push_back({done, std::jthread([this, done](std::stop_token stop) {
                             raise_thread_priority();
                             smooth_volume_up_thread(this, stop);
                             *done = true;
                         })});
}

} // namespace kv
