// SPDX-License-Identifier: MIT
// "config.ini" as anything at all, loaded by the radio window as at start: every setting must end
// within its range, and the file the window writes at close must load again to the same
// settings. The application and the window are made once; each input runs the window's own
// loading steps on a fresh store, as its constructor does, its close, and the loading steps again.

#include "app/radio_window.h"
#include "device/kv_radio_device.h"

#include <QApplication>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct Environment {
    Environment() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz_config_ini";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        // A memory-backed folder where there is one: the window's save flushes the file.
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string folder_template = (base / "fuzz-config-ini-XXXXXX").string();
        if (!::mkdtemp(folder_template.data())) std::abort();
        folder = folder_template;
        device = std::make_unique<kv::KVRadioDevice>(std::vector<std::shared_ptr<kv::HidBackend>>{},
                                                     kv::make_silent_audio_graph());
        kv::app::WindowPlatform p;
        p.tray_available = [] { return false; };
        p.power_notices = false;
        p.start_timers = false;
        p.code_page = "CP1251";
        p.settings_folder = folder;
        p.show_message = [](const QString&, const QString&) {};
        p.play_sound = [](const std::string&) {};
        p.hot_keys = false;
        p.media_controls = false;
        window = std::make_unique<kv::app::Form1>(
            kv::app::Form1::ProcessObjects{*device, deque, stations, &ini}, p);
    }
    std::unique_ptr<QApplication> app;
    std::string folder;
    std::unique_ptr<kv::KVRadioDevice> device;
    CSimpleIniA ini{false, false, false};
    std::deque<kv::app::radio_stat> deque;
    std::array<std::uint32_t, 10> stations{};
    std::unique_ptr<kv::app::Form1> window;
};

Environment* env = nullptr;

struct Settings {
    std::int32_t volume;
    std::int32_t volume_change_step;
    std::array<std::uint32_t, 10> stations;
    std::array<std::uint32_t, 36> hot_keys;

    bool operator==(const Settings&) const = default;
};

// What the window loads from the file in its folder, as at start, on a fresh store.
Settings load_window(Environment& e) {
    e.ini.Reset();
    kv::app::Form1& w = *e.window;
    w.load_radio_stations();
    w.CreateGlobalHotKeys();
    w.load_options();
    Settings s{e.device->target_volume,
               w.volume_change_step,
               e.stations,
               {w.seek_up_fsModifiers,      w.seek_up_global_hot_key,
                w.seek_down_fsModifiers,    w.seek_down_global_hot_key,
                w.tune_up_fsModifiers,      w.tune_up_global_hot_key,
                w.tune_down_fsModifiers,    w.tune_down_global_hot_key,
                w.volume_up_fsModifiers,    w.volume_up_global_hot_key,
                w.volume_down_fsModifiers,  w.volume_down_global_hot_key,
                w.station_next_fsModifiers, w.station_next_global_hot_key,
                w.station_prev_fsModifiers, w.station_prev_global_hot_key,
                w.station_1_fsModifiers,    w.station_1_global_hot_key,
                w.station_2_fsModifiers,    w.station_2_global_hot_key,
                w.station_3_fsModifiers,    w.station_3_global_hot_key,
                w.station_4_fsModifiers,    w.station_4_global_hot_key,
                w.station_5_fsModifiers,    w.station_5_global_hot_key,
                w.station_6_fsModifiers,    w.station_6_global_hot_key,
                w.station_7_fsModifiers,    w.station_7_global_hot_key,
                w.station_8_fsModifiers,    w.station_8_global_hot_key,
                w.station_9_fsModifiers,    w.station_9_global_hot_key,
                w.station_10_fsModifiers,   w.station_10_global_hot_key}};
    return s;
}

void check_ranges(const Settings& s) {
    if (s.volume < 0 || s.volume > 100) std::abort();
    for (std::uint32_t f : s.stations)
        if (f < 6400 || f > 10800) std::abort();
    for (std::size_t k = 0; k < s.hot_keys.size(); k += 2) {
        if ((s.hot_keys[k] & ~0x400Fu) != 0) std::abort();
        if (s.hot_keys[k + 1] > 255) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    env = new Environment; // lives to the end of the process, as the application does
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(env->folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = env->folder + "/config.ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const Settings first = load_window(*env);
    check_ranges(first);
    env->window->Form1_FormClosed(); // writes the file back
    const Settings second = load_window(*env);
    if (!(second == first)) std::abort();
    return 0;
}
