// SPDX-License-Identifier: MIT
// The status thread: polls the receiver every 50 ms, publishes the status record, assembles the
// RDS programme service name and radio text, and closes the radio after ten failed polls in a row.

#include "device/kv_radio_device.h"

#include "proto/si47xx.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kv {

void raise_thread_priority() {
    [[maybe_unused]] int r =
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -20);
}

bool KVRadioDevice::clear_rds() {
    radio_data.clear_texts();
    reset_station();
    return true;
}

void KVRadioDevice::reset_station(std::uint32_t freq) {
    std::lock_guard lock(station_mutex_);
    station_decoder_.reset(freq);
    radio_data.set_station(station_decoder_.record());
}

void KVRadioDevice::set_rds_group_observer(RdsGroupObserver observer) {
    std::lock_guard lock(observer_mutex_);
    rds_group_observer_ = std::move(observer);
}

bool KVRadioDevice::rds_init() {
    // RDSRECV as the interrupt source, raised at 8 groups, RDS on with every block threshold 3:
    // every group the receiver decodes goes into the FIFO with its error levels.
    return si47_set_property(si47::FM_RDS_INT_SOURCE, si47::RDS_INT_RDSRECV) &&
           si47_set_property(si47::FM_RDS_INT_FIFO_COUNT, kRdsGroupsPerDrain) &&
           si47_set_property(si47::FM_RDS_CONFIG, kRdsConfig);
}

bool KVRadioDevice::update_radio_data() {
    std::uint8_t resp[proto::kSi47ResponseSize];

    std::int32_t tuned = 0;
    {
        // The answer and what it tells are taken in together, under the command lock: a seek sent
        // after this answer is not ended by its complete interrupt.
        if (!command_gate_open()) return false;
        std::lock_guard lock(si47_send_command_CriticalSection);
        if (!Si47_REAL_send_command(resp, si47::FM_TUNE_STATUS, 0x00)) return false;
        // A seek in progress reads 0 now and then; keep the last frequency then.
        tuned = resp[2] * 256 + resp[3];
        if (tuned != 0) radio_data.freq = tuned;
        // Seek or tune complete: the seek has stopped, on the frequency just stored.
        if (resp[0] & si47::STATUS_STCINT) radio_data.seeking = false;
    }

    if (!Si47_send_command(resp, si47::GET_PROPERTY, 0x00, si47::high_byte(si47::RX_VOLUME),
                           si47::low_byte(si47::RX_VOLUME)))
        return false;
    radio_data.rx_volume = resp[3];

    if (!Si47_send_command(resp, si47::FM_RSQ_STATUS, 0x00)) return false;
    radio_data.rssi = resp[4];
    radio_data.stereo = (resp[3] & si47::RSQ_PILOT) != 0;
    radio_data.stereo_blend = resp[3] & si47::RSQ_BLEND_MASK;
    radio_data.snr = resp[5];
    const bool valid = (resp[2] & si47::RSQ_VALID) != 0;

    if (!Si47_send_command(resp, si47::GET_INT_STATUS)) return false;
    if (resp[0] & si47::STATUS_RDSINT) {
        for (int i = 0; i < kRdsGroupsPerDrain; ++i) {
            if (!Si47_send_command(resp, si47::FM_RDS_STATUS, si47::RDS_INTACK)) return false;
            decode_rds_group(resp);
        }
    }

    if (on_status_thread()) follow_af(tuned, radio_data.rssi, radio_data.snr, valid);

    kv_check_antenna();
    if (on_status_thread()) restore_lost_audio();

    if (!volume_ramp_active && applied_volume != target_volume)
        kv_dsound_setVolume(static_cast<std::uint32_t>(target_volume.load()));
    return true;
}

void KVRadioDevice::decode_rds_group(const std::uint8_t* RESPONSE) {
    auto completed = rds_assembly_.decode_group(RESPONSE);
    if (completed.ps) radio_data.set_ps(std::move(*completed.ps));
    if (completed.rt) radio_data.set_rt(std::move(*completed.rt));

    const rds::Group group = rds::group_from_rds_status(RESPONSE);
    rds::StationRecord changed;
    {
        std::lock_guard lock(station_mutex_);
        // The poll read the tuned frequency before the groups; method B's lists are chosen by it.
        if (const std::int32_t f = radio_data.freq; f > 0)
            station_decoder_.set_tuned_freq(static_cast<std::uint32_t>(f));
        if (!station_decoder_.decode(group, std::chrono::system_clock::now())) return;
        changed = station_decoder_.record();
        radio_data.set_station(changed);
    }
    std::lock_guard lock(observer_mutex_);
    if (rds_group_observer_) rds_group_observer_(group, changed);
}

bool KVRadioDevice::update_ps(const std::uint8_t* RESPONSE) {
    if (auto ps = rds_assembly_.add_ps_segment(RESPONSE)) radio_data.set_ps(std::move(*ps));
    return true;
}

bool KVRadioDevice::update_rt(const std::uint8_t* RESPONSE) {
    if (auto rt = rds_assembly_.add_rt_segment(RESPONSE)) radio_data.set_rt(std::move(*rt));
    return true;
}

bool KVRadioDevice::on_status_thread() const {
    // The thread's own record of itself, not the handle: the handle is assigned by the opening
    // thread while the status thread may already be running its first pass.
    return status_thread_id_.load() == std::this_thread::get_id();
}

void KVRadioDevice::sleep_between_passes() {
    std::unique_lock lock(quit_mutex_);
    quit_cv_.wait_for(lock, poll_period, [this] { return radio_data_ShouldQuit.load(); });
}

int KVRadioDevice::radio_data_thread(KVRadioDevice* lpParam) {
    KVRadioDevice& dev = *lpParam;
    dev.status_thread_id_ = std::this_thread::get_id();
    raise_thread_priority();
    int failed = 0;
    while (!dev.radio_data_ShouldQuit) {
        if (dev.update_radio_data()) {
            failed = 0;
        } else if (++failed >= kMaxFailedPasses && dev.close_from_status_thread()) {
            break;
        }
        dev.sleep_between_passes();
    }
    dev.status_thread_id_ = std::thread::id();
    return 0;
}

bool KVRadioDevice::create_threads() {
    // A status thread that closed the radio itself has ended, or is about to; collect it.
    if (radio_data_thread_handle.joinable()) radio_data_thread_handle.join();
    radio_data_ShouldQuit = false;
    af_follower_ = AfFollower(af_settings);
    af_unfinished_.reset();
    if (run_status_thread)
        radio_data_thread_handle = std::thread(&KVRadioDevice::radio_data_thread, this);
    if (media_graph->exists()) media_graph->run();
    start_fade_in();
    return true;
}

bool KVRadioDevice::delete_threads() {
    if (!radio_data_thread_handle.joinable()) return true;
    {
        std::lock_guard lock(quit_mutex_);
        radio_data_ShouldQuit = true;
    }
    quit_cv_.notify_all();
    // Waiting for the current pass to end means the HID handle and the audio path are released
    // only once nothing uses them. The status thread closing the radio cannot wait for itself;
    // the next create_threads collects it.
    if (!on_status_thread()) radio_data_thread_handle.join();
    return true;
}

} // namespace kv
