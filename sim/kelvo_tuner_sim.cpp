// SPDX-License-Identifier: MIT
// kelvo-tuner-sim: one emulated tuner on the virtual bus, or as a USB device.
//
//   kelvo-tuner-sim [--bus DIR] [--band FILE] [--flash FILE] [--time-scale X] [--label NAME]
//                   [--firmware N] [--seed N] [--audio | --alsa-sound DEVICE] [--usb-gadget]
//   kelvo-tuner-sim [--bus DIR] [--label NAME] --send COMMAND
//   kelvo-tuner-sim --help | --version
//
// The first form serves until SIGINT or SIGTERM and prints where it listens. With --audio the
// tuner's sound plays into a PulseAudio capture device "KELVO Radio" while it is plugged in; with
// --alsa-sound it plays on the ALSA device named (such as "plughw:Loopback,0,0", the playback side
// of the kernel's loopback card), 48 kHz 16-bit stereo, while it is plugged in.
//
// With --usb-gadget the tuner is a USB device of this machine's kernel instead of a socket on the
// bus: a configfs gadget (vendor 8d88, product 0055, product string "KELVO Radio", one HID
// function) bound to the first USB device controller, such as dummy_hcd's; the kernel's usbhid
// gives it a hidraw node as it does the real tuner. It needs root, configfs on /sys/kernel/config
// and the modules libcomposite, usb_f_hid and a controller's. The control socket stays on the bus,
// and its unplug and replug unbind and bind the gadget: a real USB unplug. The gadget is removed
// on exit. It prints "usb device on CONTROLLER, HID node NODE" and where its control socket is.
//
// The second sends one control command to a running emulated tuner (the first on the bus, or the
// one named by --label) and prints its answer; it exits 0 when the answer starts with "ok". The
// third prints the usage, or the version, on standard output and exits 0; a command line it cannot
// read prints the usage on the error stream and exits 2.
//
// The bus folder (default as for the driver: proto/virtual_bus.h) is made with mode 0700 when
// missing. The default folder is refused unless it is a real folder of this user's own that
// nobody else can write; a folder named by --bus or KELVO_TUNER_BUS only when it is a symbolic
// link of another user. A refused folder is named on the error stream with the reason, and the
// program exits 1.

#include "base/version.h"
#include "proto/virtual_bus.h"
#include "sim/alsa_sound.h"
#include "sim/bus_server.h"
#include "sim/sound.h"
#include "sim/usb_gadget.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "usage: kelvo-tuner-sim [--bus DIR] [--band FILE] [--flash FILE] [--time-scale X]\n"
    "                       [--label NAME] [--firmware N] [--seed N]\n"
    "                       [--audio | --alsa-sound DEVICE] [--usb-gadget]\n"
    "       kelvo-tuner-sim [--bus DIR] [--label NAME] --send COMMAND\n"
    "       kelvo-tuner-sim --help | --version\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

int send_command(const kv::bus::BusDir& bus, const std::string& label, const std::string& command) {
    // A folder that is not this user's own may hold anyone's control socket.
    if (auto checked = kv::bus::check_bus_dir(bus, kv::base::WhenMissing::Leave);
        checked.verdict == kv::base::PathCheck::Verdict::Refused) {
        std::cerr << "kelvo-tuner-sim: " << checked.reason << "\n";
        return 1;
    }
    const std::string& dir = bus.path;
    std::string path;
    if (!label.empty()) {
        path = dir + "/" + kv::bus::control_socket_name(label);
    } else {
        std::error_code ec;
        std::vector<std::string> found;
        for (auto& e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().extension() == kv::bus::kControlSuffix) found.push_back(e.path().string());
        std::sort(found.begin(), found.end());
        if (found.empty()) {
            std::cerr << "kelvo-tuner-sim: no emulated tuner on " << dir << "\n";
            return 1;
        }
        path = found.front();
    }
    std::string error;
    const auto answer = kv::sim::send_control(path, command, &error);
    if (!answer) {
        std::cerr << "kelvo-tuner-sim: " << error << "\n";
        return 1;
    }
    std::cout << *answer << "\n";
    return answer->rfind("ok", 0) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    kv::bus::BusDir bus = kv::bus::default_bus_dir();
    std::string band_file, flash_file, label, send, alsa_device;
    double scale = 1.0;
    bool audio = false, usb_gadget = false;
    int firmware = 0x13;
    std::optional<std::uint32_t> seed;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--version") {
            std::cout << kv::version_line("kelvo-tuner-sim");
            return 0;
        }
        if (a == "--bus" && value(v))
            bus = {v, kv::bus::BusDirOrigin::Chosen};
        else if (a == "--band" && value(v))
            band_file = v;
        else if (a == "--flash" && value(v))
            flash_file = v;
        else if (a == "--label" && value(v))
            label = v;
        else if (a == "--send" && value(v))
            send = v;
        else if (a == "--audio")
            audio = true;
        else if (a == "--alsa-sound" && value(v) && !v.empty())
            alsa_device = v;
        else if (a == "--usb-gadget")
            usb_gadget = true;
        else if (a == "--time-scale" && value(v)) {
            try {
                scale = std::stod(v);
            } catch (...) {
                return usage();
            }
            if (!(scale > 0)) return usage();
        } else if (a == "--firmware" && value(v)) {
            try {
                firmware = std::stoi(v);
            } catch (...) {
                return usage();
            }
            if (firmware < 0 || firmware > 255) return usage();
        } else if (a == "--seed" && value(v)) {
            std::uint32_t n = 0;
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || end != v.data() + v.size()) return usage();
            seed = n;
        } else {
            return usage();
        }
    }
    if (!send.empty()) return send_command(bus, label, send);
    if (audio && !alsa_device.empty()) return usage();

    kv::sim::TunerOptions options;
    if (!band_file.empty()) {
        auto loaded = kv::sim::load_band_file(band_file);
        if (!loaded.band) {
            std::cerr << "kelvo-tuner-sim: " << loaded.error << "\n";
            return 1;
        }
        options.band = std::move(*loaded.band);
    }
    options.flash_path = flash_file;
    options.firmware_version = static_cast<std::uint8_t>(firmware);
    if (seed) options.seed = *seed;
    if (label.empty()) label = "tuner-" + std::to_string(::getpid());

    // The folder is made for this user alone; one that another user made or could change is
    // not served in.
    if (auto checked = kv::bus::check_bus_dir(bus, kv::base::WhenMissing::Create); !checked) {
        std::cerr << "kelvo-tuner-sim: " << checked.reason << "\n";
        return 1;
    }
    const std::string& bus_dir = bus.path;

    // Block the stop signals before any thread starts, and wait for them here.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    kv::base::ScaledClock clock(scale);
    kv::sim::TunerModel model(std::move(options), clock);
    kv::sim::BusServer server(model, bus_dir, label,
                              usb_gadget ? kv::sim::Reports::Elsewhere : kv::sim::Reports::OnBus);
    std::string error;
    auto fail = [&error] {
        std::cerr << "kelvo-tuner-sim: " << error << "\n";
        return 1;
    };
    std::unique_ptr<kv::sim::PipeSourceSound> pipe_sound;
    std::unique_ptr<kv::sim::AlsaSound> alsa_sound;
    if (audio) {
        // A tuner on USB has no report socket for its source to name.
        pipe_sound = std::make_unique<kv::sim::PipeSourceSound>(
            model, bus_dir, label, usb_gadget ? std::string() : server.report_socket_path());
        if (!pipe_sound->start(&error)) return fail();
        server.on_plug_change([&pipe_sound](bool plugged) { pipe_sound->set_plugged(plugged); });
    } else if (!alsa_device.empty()) {
        alsa_sound = std::make_unique<kv::sim::AlsaSound>(model, alsa_device);
        if (!alsa_sound->start(&error)) return fail();
        server.on_plug_change([&alsa_sound](bool plugged) { alsa_sound->set_plugged(plugged); });
    }
    std::unique_ptr<kv::sim::UsbGadget> gadget;
    if (usb_gadget) {
        gadget = std::make_unique<kv::sim::UsbGadget>(model, "kelvo_" + kv::sim::safe_name(label),
                                                      label);
        if (!gadget->start(&error)) return fail();
        server.set_plug_switch(
            [&gadget](bool plugged, std::string* why) { return gadget->plug(plugged, why); });
    }
    if (!server.start(&error)) return fail();
    if (gadget)
        std::cout << "usb device on " << gadget->controller() << ", HID node " << gadget->hid_node()
                  << "\n";
    else
        std::cout << "listening on " << server.report_socket_path() << "\n";
    std::cout << "control on " << server.control_socket_path() << std::endl;

    int sig = 0;
    sigwait(&stop_signals, &sig);
    server.stop();
    if (gadget) gadget->stop();
    if (pipe_sound) pipe_sound->stop();
    if (alsa_sound) alsa_sound->stop();
    return 0;
}
