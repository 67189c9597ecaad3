// SPDX-License-Identifier: MIT
#pragma once
// What the test programs that run inside the tests' guest (run_in_guest.sh) share: the check that
// they are there, the emulated tuner's hidraw node and control socket, and what a listener hears of
// a fade-in.

#include "sim/band.h"
#include "sim/bus_server.h"
#include "tests/support/pulse_server.h"
#include "tests/support/tied_child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kv::test {

using sound::level;
using sound::trace;

// Empty inside the guest; otherwise why these tests cannot run here. They change the machine's
// ALSA settings and make USB gadgets, so nowhere but in the guest, whose root is an overlay.
inline std::string outside_the_guest() {
    std::ifstream cmdline("/proc/cmdline");
    std::string line;
    std::getline(cmdline, line);
    if (line.find("kv.release=") == std::string::npos || !std::getenv("KV_GUEST_SHARE") ||
        !std::filesystem::exists("/sys/class/udc/dummy_udc.0"))
        return "not in the tests' guest: run this inside tests/kernel/run_in_guest.sh";
    return {};
}

// The tone at full volume in the recording.
inline constexpr double kFullRms = 0.3 * 32767 / 1.41421356;

// The loopback card: what its playback device 0 substream N plays, its capture device 1 substream N
// records. The emulated tuner plays on the first pair.
inline constexpr const char* kTunerPlayback = "plughw:Loopback,0,0";
inline constexpr const char* kTunerCapture = "hw:Loopback,1,0";

// Runs a program to its end; true when it exited with 0.
inline bool run(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
    const pid_t pid = spawn_tied_child(argv, out, out);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The hidraw node of the tuner (vendor 8d88, product 0055 on USB), or empty while there is none.
inline std::string tuner_node() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/sys/class/hidraw", ec)) {
        std::ifstream uevent(e.path() / "device/uevent");
        for (std::string line; std::getline(uevent, line);)
            if (line == "HID_ID=0003:00008D88:00000055")
                return "/dev/" + e.path().filename().string();
    }
    return {};
}

// The descriptors this process holds, each with what it names.
inline std::vector<std::string> open_descriptors() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code lec;
        out.push_back(e.path().filename().string() + " -> " +
                      std::filesystem::read_symlink(e.path(), lec).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += "  " + l + "\n";
    return s;
}

// What a listener hears of a start of the sound: silence, then a fade-in that begins quietly and
// rises to the full level in about a second, then the full level. Expects it in `samples`.
inline void expect_fade_in(const std::vector<std::int16_t>& samples, int tone_hz) {
    const auto rms = sound::rms_windows(samples);
    SCOPED_TRACE(trace(rms));
    const auto onset =
        std::find_if(rms.begin(), rms.end(), [](double r) { return r > kFullRms * 0.003; });
    ASSERT_NE(onset, rms.end()) << "no sound at all";
    ASSERT_GT(onset - rms.begin(), 10) << "sound from the start: no silence before the fade-in";
    const auto top = std::find_if(onset, rms.end(), [](double r) { return r > kFullRms * 0.9; });
    ASSERT_NE(top, rms.end()) << "never reached the full level";
    // The first sound is quiet: the fade-in starts at -40 dB.
    EXPECT_LT(*(onset + 1), kFullRms * 0.1);
    // About a second (100 steps of 9 ms); longer in the guest, whose processor is emulated and
    // where each step's level goes to the sound server: 2.15 s was seen with another guest running.
    const double rise = double(top - onset) / 100.0;
    EXPECT_GT(rise, 0.5) << "the sound came at once, without a fade-in";
    EXPECT_LT(rise, 4.0);
    const double top_at = double(top - rms.begin()) / 100;
    EXPECT_NEAR(level(rms, top_at + 0.2, top_at + 0.7), kFullRms, kFullRms * 0.1);
    // And it is the station's tone.
    const auto at = static_cast<std::size_t>((top_at + 0.2) * Recorder::kRate);
    ASSERT_LT(at + 4800, samples.size());
    EXPECT_GT(sound::tone_strength(samples.data() + at, 4800, tone_hz), kFullRms)
        << "not the station's " << tone_hz << " Hz";
}

// One command on the emulated tuner's control socket, and its answer; straight on the socket,
// so that the time of an unplug is not that of starting a program.
inline std::string control(const std::string& path, const std::string& command) {
    std::string error;
    return sim::send_control(path, command, &error).value_or("(" + error + ")");
}

// The tone of the built-in band's station on `freq`.
inline int station_tone(std::uint32_t freq) {
    for (const auto& s : sim::default_band())
        if (s.freq == freq) return s.tone_hz;
    return 0;
}

} // namespace kv::test
