// SPDX-License-Identifier: MIT
// libkelvoradio.so: the radio library's exports over one KVRadioDevice.

#include "radiolib/kelvoradio.h"

#include "device/kv_radio_device.h"
#include "proto/si47xx.h"
#include "rds/clock_time.h"
#include "rds/pi_code.h"
#include "rds/pty_table.h"
#include "text/code_page.h"
#include "text/rds_charset.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#define KELVORADIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace std::chrono_literals;

// How long kv_radio_init waits for the status thread's first reading of the tuned frequency.
constexpr auto kFirstReadingLimit = 1000ms;

// The library's one radio. The exports serialise on its mutex; the driver runs its own status
// thread behind it.
class Radio {
  public:
    Radio() = default;
    Radio(const Radio&) = delete;
    Radio& operator=(const Radio&) = delete;
    // Unloading the library (or the process ending) with the radio still open closes it, so the
    // tuner keeps its station and is free for the next program.
    ~Radio() {
        std::lock_guard lock(mutex_);
        if (device_ && device_->opened) device_->CloseFMRadio();
        device_.reset();
    }

    std::int32_t init() {
        std::lock_guard lock(mutex_);
        if (device_ && device_->opened) return 1;
        // A device that was closed (also one its status thread closed after losing the tuner) is
        // replaced: the tuner is looked for afresh, on the bus the environment names now.
        device_.reset();
        // KELVO_RADIO_AUDIO chooses the audio path (silent: none), KELVO_CAPTURE_DEVICE the capture
        // device in place of the tuner's own.
        auto device = std::make_unique<kv::KVRadioDevice>(kv::default_hid_backends(),
                                                          kv::make_audio_graph_from_environment());
        device->set_capture_device(kv::capture_device_from_environment());
        // KELVO_AF_FOLLOW=0 keeps the radio on the frequency it was tuned to.
        device->af_follow = kv::af_follow_from_environment();
        device->af_settings.regional = kv::af_regional_from_environment();
        // KELVO_RDS_REGION and KELVO_RDS_CHARSET: the region (else the time zone's) and the
        // letters of the RDS texts (else auto).
        device->rds_region = kv::region_setting_from_environment();
        rds_charset_ = kv::text::rds_charset_from_environment();
        const kv::OpenResult result = device->OpenFMRadio();
        if (result != kv::OpenResult::Ok && result != kv::OpenResult::AlreadyOpen) return 0;
        // The frequency becomes known with the status thread's first pass, a moment after the
        // open; callers read it straight after init.
        const auto deadline = std::chrono::steady_clock::now() + kFirstReadingLimit;
        while (device->opened && device->radio_data.freq == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        device_ = std::move(device);
        return 1;
    }

    std::int32_t deinit() {
        std::lock_guard lock(mutex_);
        const bool was_open = device_ && device_->opened;
        if (was_open) device_->CloseFMRadio();
        device_.reset();
        return was_open ? 1 : 0;
    }

    // Runs `action` on the open device; 1 when the radio was open, else 0.
    template <class Action> std::int32_t command(Action action) {
        std::lock_guard lock(mutex_);
        if (!device_ || !device_->opened) return 0;
        action(*device_);
        return 1;
    }

    // Reads the status record of the last device opened (after the status thread closed it
    // itself, its last readings); `closed` before an open and after deinit.
    template <class Read, class T> T status(Read read, T closed) {
        std::lock_guard lock(mutex_);
        if (!device_) return closed;
        return read(device_->radio_data);
    }

    // An RDS text as the station sent it, in the system's code page, where the plug-in reads it.
    std::string rds_text(std::string_view bytes) const {
        return kv::text::rds_text_to_code_page(bytes, rds_charset_.load(),
                                               kv::text::system_code_page());
    }

  private:
    std::atomic<kv::text::RdsCharset> rds_charset_{kv::text::RdsCharset::Auto};
    std::mutex mutex_;
    std::unique_ptr<kv::KVRadioDevice> device_;
};

Radio& radio() {
    static Radio instance;
    return instance;
}

} // namespace

KELVORADIO_EXPORT int32_t kv_radio_init(void) {
    try {
        return radio().init();
    } catch (...) {
        return 0;
    }
}

KELVORADIO_EXPORT int32_t kv_radio_deinit(void) {
    try {
        return radio().deinit();
    } catch (...) {
        return 0;
    }
}

KELVORADIO_EXPORT int32_t kv_SetMute(int32_t value) {
    const bool mute = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu) != 0;
    return radio().command([mute](kv::KVRadioDevice& d) { mute ? d.mute() : d.unmute(); });
}

KELVORADIO_EXPORT int32_t kv_FMTune(int32_t freq) {
    if (freq < kv::si47::kMinFreq) return 0; // AM: this tuner has no AM band
    const auto f = static_cast<std::uint32_t>(std::min<int32_t>(freq, kv::si47::kMaxFreq));
    return radio().command([f](kv::KVRadioDevice& d) {
        d.tune(f);
        // Known at once to readers of the current station; the status thread confirms it.
        d.radio_data.freq = static_cast<std::int32_t>(f);
    });
}

KELVORADIO_EXPORT int32_t kv_async_SeekStation(int32_t direction) {
    return radio().command([direction](kv::KVRadioDevice& d) {
        if (direction == 0)
            d.seek_down();
        else
            d.seek_up();
    });
}

KELVORADIO_EXPORT int32_t kv_GetCurrStation(void) {
    return radio().status([](const kv::kv_radio_data& r) { return r.freq.load(); }, int32_t{0});
}

KELVORADIO_EXPORT int32_t kv_IsSeeking(void) {
    return radio().status([](const kv::kv_radio_data& r) { return r.seeking ? 1 : 0; }, int32_t{0});
}

KELVORADIO_EXPORT int32_t kv_GetSNR(void) {
    return radio().status([](const kv::kv_radio_data& r) { return r.snr.load(); }, int32_t{0});
}

KELVORADIO_EXPORT int32_t kv_IsStereo(void) {
    return radio().status([](const kv::kv_radio_data& r) { return r.stereo ? 1 : 0; }, int32_t{0});
}

namespace {

// A text read from the radio, copied where it stays readable until the next call of the same
// export on the same thread.
template <class Read> const char* text_export(std::string& copy, Read read) {
    try {
        copy = radio().status(read, std::string());
    } catch (...) {
        copy.clear();
    }
    return copy.c_str();
}

// A field of the station record, "none" while closed.
template <class Read> auto station_field(Read read, decltype(read(kv::rds::StationRecord{})) none) {
    try {
        return radio().status([&](const kv::kv_radio_data& r) { return read(r.station()); }, none);
    } catch (...) {
        return none;
    }
}

std::string item_field(const kv::rds::StationRecord& s, std::string kv::rds::RtPlus::*field) {
    if (!s.rt_plus.item_running || s.rt_plus.title.empty()) return {};
    return s.rt_plus.*field;
}

} // namespace

KELVORADIO_EXPORT const char* kv_GetRDS_ps(void) {
    thread_local std::string copy;
    return text_export(copy,
                       [](const kv::kv_radio_data& r) { return radio().rds_text(r.texts().ps); });
}

KELVORADIO_EXPORT const char* kv_GetRDSText(void) {
    thread_local std::string copy;
    return text_export(copy,
                       [](const kv::kv_radio_data& r) { return radio().rds_text(r.texts().rt); });
}

KELVORADIO_EXPORT int32_t kv_GetRDS_PTY(void) {
    return station_field(
        [](const kv::rds::StationRecord& s) { return s.pty ? int32_t{*s.pty} : -1; }, int32_t{-1});
}

KELVORADIO_EXPORT const char* kv_GetRDS_PTYName(void) {
    thread_local std::string copy;
    return text_export(copy, [](const kv::kv_radio_data& r) {
        const auto s = r.station();
        return s.pty ? std::string(kv::rds::pty_name(*s.pty, s.pty_table)) : std::string();
    });
}

KELVORADIO_EXPORT const char* kv_GetRDS_PI(void) {
    thread_local std::string copy;
    return text_export(copy, [](const kv::kv_radio_data& r) {
        const auto s = r.station();
        return s.pi ? kv::rds::pi_code_text(*s.pi) : std::string();
    });
}

KELVORADIO_EXPORT const char* kv_GetRDS_Clock(void) {
    thread_local std::string copy;
    return text_export(copy, [](const kv::kv_radio_data& r) {
        const auto s = r.station();
        return s.clock ? kv::rds::clock_time_of_day(*s.clock, std::chrono::system_clock::now())
                       : std::string();
    });
}

KELVORADIO_EXPORT int32_t kv_GetRDS_TA(void) {
    return station_field(
        [](const kv::rds::StationRecord& s) { return s.ta.value_or(false) ? 1 : 0; }, 0);
}

KELVORADIO_EXPORT int32_t kv_GetRDS_TP(void) {
    return station_field(
        [](const kv::rds::StationRecord& s) { return s.tp.value_or(false) ? 1 : 0; }, 0);
}

KELVORADIO_EXPORT int32_t kv_GetRDS_MS(void) {
    return station_field(
        [](const kv::rds::StationRecord& s) { return s.music.value_or(false) ? 1 : 0; }, 0);
}

KELVORADIO_EXPORT const char* kv_GetRDS_ItemTitle(void) {
    thread_local std::string copy;
    return text_export(copy, [](const kv::kv_radio_data& r) {
        return radio().rds_text(item_field(r.station(), &kv::rds::RtPlus::title));
    });
}

KELVORADIO_EXPORT const char* kv_GetRDS_ItemArtist(void) {
    thread_local std::string copy;
    return text_export(copy, [](const kv::kv_radio_data& r) {
        return radio().rds_text(item_field(r.station(), &kv::rds::RtPlus::artist));
    });
}
