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
    return true;
}

bool KVRadioDevice::rds_init() {
    std::uint8_t resp[proto::kSi47ResponseSize];
    // RDSRECV as the interrupt source, raised at 8 groups, RDS on with every block threshold 2.
    return Si47_send_command(resp, si47::SET_PROPERTY, 0x00, 0x15, 0x00, 0x00, 0x01) &&
           Si47_send_command(resp, si47::SET_PROPERTY, 0x00, 0x15, 0x01, 0x00, 0x08) &&
           Si47_send_command(resp, si47::SET_PROPERTY, 0x00, 0x15, 0x02, 0xAA, 0x01);
}

bool KVRadioDevice::update_radio_data() {
    std::uint8_t resp[proto::kSi47ResponseSize];

    if (!Si47_send_command(resp, si47::FM_TUNE_STATUS, 0x00)) return false;
    // A seek in progress reads 0 now and then; keep the last frequency then.
    if (std::int32_t f = resp[2] * 256 + resp[3]; f != 0) radio_data.freq = f;

    if (!Si47_send_command(resp, si47::GET_PROPERTY, 0x00, 0x40, 0x00)) return false;
    radio_data.rx_volume = resp[3];

    if (!Si47_send_command(resp, si47::FM_RSQ_STATUS, 0x00)) return false;
    radio_data.rssi = resp[4];
    radio_data.stereo = (resp[3] & si47::RSQ_PILOT) != 0;
    radio_data.stereo_blend = resp[3] & si47::RSQ_BLEND_MASK;
    radio_data.snr = resp[5];

    if (!Si47_send_command(resp, si47::GET_INT_STATUS)) return false;
    if (resp[0] & si47::STATUS_RDSINT) {
        for (int i = 0; i < 8; ++i) {
            if (!Si47_send_command(resp, si47::FM_RDS_STATUS, si47::RDS_INTACK)) return false;
            decode_rds_group(resp);
        }
    }

    kv_check_antenna();

    if (!volume_ramp_active && applied_volume != target_volume)
        kv_dsound_setVolume(static_cast<std::uint32_t>(target_volume.load()));
    return true;
}

void KVRadioDevice::decode_rds_group(const std::uint8_t* RESPONSE) {
    // Block B bits 15..11: the group type code and the version bit.
    switch (RESPONSE[6] >> 3) {
    case 0: // 0A
        update_ps(RESPONSE);
        break;
    case 4: // 2A
        update_rt(RESPONSE);
        break;
    default:
        break;
    }
}

bool KVRadioDevice::update_ps(const std::uint8_t* RESPONSE) {
    const int index = (RESPONSE[7] & 0x03) * 2;
    if (index == ps_prev_addr + 1) {
        ps_str.push_back(static_cast<char>(RESPONSE[10]));
        ps_str.push_back(static_cast<char>(RESPONSE[11]));
        ps_prev_addr += 2;
    } else {
        // Out of order: the name being built is abandoned with the segment that broke it.
        ps_str.clear();
        ps_prev_addr = -1;
    }
    if (index == 6) {
        if (ps_str.size() == 8) radio_data.set_ps(ps_str);
        ps_str.clear();
        ps_prev_addr = -1;
    }
    return true;
}

bool KVRadioDevice::update_rt(const std::uint8_t* RESPONSE) {
    const int index = (RESPONSE[7] & 0x0F) * 4;
    bool end = false;
    if (index == rt_prev_addr + 1) {
        for (int i = 8; i <= 11; ++i) {
            if (!end && RESPONSE[i] == 0x0D) {
                end = true;
                continue;
            }
            rt_str.push_back(static_cast<char>(RESPONSE[i]));
            ++rt_prev_addr;
        }
    } else {
        rt_str.clear();
        rt_prev_addr = -1;
        end = false;
    }
    if (end || rt_prev_addr == 63) {
        radio_data.set_rt(rt_str);
        rt_str.clear();
        rt_prev_addr = -1;
    }
    return true;
}

bool KVRadioDevice::on_status_thread() const {
    return radio_data_thread_handle.get_id() == std::this_thread::get_id();
}

void KVRadioDevice::sleep_between_passes() {
    std::unique_lock lock(quit_mutex_);
    quit_cv_.wait_for(lock, poll_period, [this] { return radio_data_ShouldQuit.load(); });
}

int KVRadioDevice::radio_data_thread(KVRadioDevice* lpParam) {
    KVRadioDevice& dev = *lpParam;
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
    return 0;
}

bool KVRadioDevice::create_threads() {
    // A status thread that closed the radio itself has ended, or is about to; collect it.
    if (radio_data_thread_handle.joinable()) radio_data_thread_handle.join();
    radio_data_ShouldQuit = false;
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
