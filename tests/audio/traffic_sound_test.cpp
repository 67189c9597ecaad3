// SPDX-License-Identifier: MIT
// A traffic announcement as the user hears it, everything in a process of its own: the emulated
// tuner with its sound, the radio window, and two real media players (mpv with its MPRIS plug-in)
// on a private session bus, one playing a tone of its own into the same sink, the other paused
// before. The sink's recording says what was heard: the radio's tone at its volume, and mpv's.

#include "tests/audio/audio_fixture.h"
#include "tests/support/private_bus.h"
#include "tests/support/tied_child.h"

#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace kv::test {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr const char* kMprisPlugin = "/usr/lib/mpv-mpris/mpris.so";
constexpr double kRadioHz = 440;   // what the emulated station plays
constexpr double kPlayerHz = 1000; // what the playing mpv plays
constexpr double kToneAmplitude = 0.3 * 32767;

// What a command printed on its standard output.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// One second of a sine at 48 kHz, 16-bit stereo: whole periods, so that it loops without a seam.
void write_tone(const std::string& path, double hz, double amplitude) {
    constexpr int kRate = 48000;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    u32(36 + kRate * 4);
    out << "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    out << "data";
    u32(kRate * 4);
    for (int i = 0; i < kRate; ++i) {
        const auto s =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / kRate)));
        u16(static_cast<std::uint16_t>(s));
        u16(static_cast<std::uint16_t>(s));
    }
}

class TrafficSound : public AudioPath {
  protected:
    TrafficSound() : AudioPath(false, AudioCase::Path::Default) {}
    void SetUp() override {
        AudioPath::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* program : {"mpv", "dbus-send"})
            if (find_program(program).empty()) GTEST_SKIP() << "not installed here: " << program;
        if (!std::filesystem::exists(kMprisPlugin))
            GTEST_SKIP() << "not installed here: mpv-mpris (" << kMprisPlugin << ")";
        ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    }
    ~TrafficSound() override {
        for (pid_t* p : {&radio_, &sim_, &playing_, &paused_}) end(*p);
    }
    static void end(pid_t& pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

    std::string on_bus(const std::string& command) const {
        return "DBUS_SESSION_BUS_ADDRESS='" + bus_.address() + "' " + command;
    }
    std::vector<std::string> names() const {
        std::istringstream in(output_of(
            on_bus("dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus "
                   "/org/freedesktop/DBus org.freedesktop.DBus.ListNames")));
        std::vector<std::string> out;
        for (std::string w; in >> w;)
            if (w.rfind("org.mpris.MediaPlayer2.", 0) == 0) out.push_back(w);
        return out;
    }
    // A player's PlaybackStatus, "" when it does not answer.
    std::string status(const std::string& name) const {
        std::istringstream in(output_of(
            on_bus("dbus-send --session --print-reply=literal --reply-timeout=1000 --dest=" + name +
                   " /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get "
                   "string:org.mpris.MediaPlayer2.Player string:PlaybackStatus 2>/dev/null")));
        std::string variant, value;
        in >> variant >> value;
        return value;
    }
    // Starts mpv looping its tone; returns its MPRIS name once it is on the bus.
    std::string start_mpv(pid_t& pid, const std::string& name, double hz, bool paused) {
        const std::string tone = dir.file(name + ".wav");
        write_tone(tone, hz, kToneAmplitude);
        const auto before = names();
        std::vector<std::string> argv = {"env",
                                         "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
                                         "HOME=" + dir.str(),
                                         "XDG_CONFIG_HOME=" + dir.file("config"),
                                         "mpv",
                                         "--no-config",
                                         "--script=" + std::string(kMprisPlugin),
                                         "--no-video",
                                         "--no-terminal",
                                         "--ao=pulse",
                                         "--loop-file=inf",
                                         "--volume=100"};
        if (paused) argv.push_back("--pause");
        argv.push_back(tone);
        pid = spawn_tied_child(argv, dir.file(name + ".out"), dir.file(name + ".err"));
        for (int i = 0; i < 100; ++i) {
            for (const auto& n : names())
                if (std::find(before.begin(), before.end(), n) == before.end()) return n;
            wait(50ms);
        }
        ADD_FAILURE() << "mpv did not come on the bus";
        return {};
    }
    // The emulated tuner, 94.2 with TP playing its tone, and the radio window on it, with the
    // options given.
    void start_radio(const std::string& options) {
        const std::string bus = dir.file("bus");
        std::filesystem::create_directories(bus);
        std::filesystem::permissions(bus, std::filesystem::perms::owner_all);
        std::ofstream(dir.file("band.ini"))
            << "[9420]\nps = HOME\nrt = Home\ntp = 1\ntone = " << int(kRadioHz)
            << "\nrssi = 50\nsnr = 30\n";
        sim_ = spawn_tied_child({KELVO_TUNER_SIM_PATH, "--bus", bus, "--band", dir.file("band.ini"),
                                 "--label", "traffic", "--audio"},
                                dir.file("sim.out"), dir.file("sim.err"));
        for (int i = 0; i < 50 && !std::filesystem::exists(bus + "/traffic.8d88-0055.sock"); ++i)
            wait(100ms);
        ASSERT_TRUE(std::filesystem::exists(bus + "/traffic.8d88-0055.sock"));
        // A copy of the window, which keeps "config.ini" beside itself.
        const std::string folder = dir.file("radio");
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(ROADELLE_RADIO_PATH, folder + "/roadelle-radio");
        std::ofstream(folder + "/config.ini") << "[options]\n" << options;
        radio_ = spawn_tied_child({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                   "KELVO_NO_AUDIO", "QT_QPA_PLATFORM=offscreen",
                                   "KELVO_TUNER_BUS=" + bus, "XDG_RUNTIME_DIR=" + dir.str(),
                                   "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
                                   "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent", "LANG=C.UTF-8",
                                   folder + "/roadelle-radio"},
                                  dir.file("radio.out"), dir.file("radio.err"));
        for (int i = 0; i < 100 && status("org.mpris.MediaPlayer2.roadelle_radio") != "Playing";
             ++i)
            wait(100ms);
        ASSERT_EQ(status("org.mpris.MediaPlayer2.roadelle_radio"), "Playing") << said("radio");
        wait(2500ms); // the fade-in, and the station's TP received
    }
    std::string said(const std::string& name) const {
        std::ifstream in(dir.file(name + ".err"));
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void set_ta(bool on) {
        const std::string answer =
            output_of(std::string(KELVO_TUNER_SIM_PATH) + " --bus '" + dir.file("bus") +
                      "' --send 'ta 9420 " + (on ? "1" : "0") + "'");
        ASSERT_EQ(answer, "ok\n");
    }
    // How long after `from` the player read `want` (polled every 20 ms); none within `limit`.
    std::optional<std::chrono::milliseconds> until_status(const std::string& name,
                                                          const std::string& want,
                                                          Steady::time_point from,
                                                          std::chrono::milliseconds limit) {
        while (Steady::now() - from < limit) {
            if (status(name) == want)
                return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - from);
            wait(20ms);
        }
        return std::nullopt;
    }

    // The amplitude of a tone in the recording from `from` to `to` after `start`: the median of
    // its 100 ms windows, so that a moment the emulated tuner's writer fell behind does not count.
    static double tone(const std::vector<std::int16_t>& s, Steady::time_point start,
                       Steady::time_point from, Steady::time_point to, double hz) {
        auto index = [&](Steady::time_point t) {
            const double seconds = std::chrono::duration<double>(t - start).count();
            return std::min(s.size(), static_cast<std::size_t>(std::max(0.0, seconds) * 48000));
        };
        constexpr std::size_t kWindow = 4800;
        std::vector<double> strengths;
        for (std::size_t a = index(from); a + kWindow <= index(to); a += kWindow)
            strengths.push_back(sound::tone_strength(s.data() + a, kWindow, hz));
        if (strengths.empty()) return -1;
        std::nth_element(strengths.begin(), strengths.begin() + strengths.size() / 2,
                         strengths.end());
        return strengths[strengths.size() / 2];
    }
    static double at_volume(std::uint32_t volume) {
        return kToneAmplitude * std::pow(10.0, KVRadioDevice::volume_to_level(volume) / 2000.0);
    }

    PrivateBus bus_{"session"};
    pid_t sim_ = -1, radio_ = -1, playing_ = -1, paused_ = -1;
};

TEST_F(TrafficSound, AnAnnouncementPausesThePlayingPlayerRaisesTheRadioAndGivesBoth) {
    const std::string before = start_mpv(paused_, "paused", 660, true);
    const std::string mpv = start_mpv(playing_, "playing", kPlayerHz, false);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(mpv.empty());
    ASSERT_EQ(status(mpv), "Playing");
    ASSERT_EQ(status(before), "Paused");
    ASSERT_NO_FATAL_FAILURE(start_radio("volume = 30\ntraffic = 1\ntraffic_volume = 70\n"));

    ASSERT_TRUE(recorder.start());
    const Steady::time_point start = recorder.started();
    wait(1500ms);
    const Steady::time_point on = Steady::now();
    set_ta(true);
    const auto paused_after = until_status(mpv, "Paused", on, 3s);
    std::this_thread::sleep_until(on + 2500ms);
    EXPECT_EQ(status(before), "Paused");
    const Steady::time_point off = Steady::now();
    set_ta(false);
    const auto playing_after = until_status(mpv, "Playing", off, 3s);
    std::this_thread::sleep_until(off + 2500ms);
    const auto samples = recorder.stop();
    const Steady::time_point end = Steady::now();

    ASSERT_TRUE(paused_after) << "mpv was not paused; the radio said: " << said("radio");
    std::cout << "    mpv paused " << paused_after->count() << " ms after ta was set\n";
    EXPECT_LE(*paused_after, 1000ms);
    ASSERT_TRUE(playing_after) << "mpv was not played again";
    std::cout << "    mpv playing again " << playing_after->count() << " ms after ta was cleared\n";
    EXPECT_LE(*playing_after, 1500ms);
    EXPECT_EQ(status(before), "Paused") << "the player paused before stays paused";

    // What the sink carried: before, during (from a second on) and after the announcement.
    const double radio_before = tone(samples, start, start + 300ms, on, kRadioHz);
    const double radio_during = tone(samples, start, on + 1500ms, off, kRadioHz);
    const double radio_after = tone(samples, start, off + 1500ms, end, kRadioHz);
    const double mpv_before = tone(samples, start, start + 300ms, on, kPlayerHz);
    const double mpv_during = tone(samples, start, on + 1500ms, off, kPlayerHz);
    const double mpv_after = tone(samples, start, off + 1500ms, end, kPlayerHz);
    std::cout << "    radio " << radio_before << " -> " << radio_during << " -> " << radio_after
              << ", mpv " << mpv_before << " -> " << mpv_during << " -> " << mpv_after << "\n";
    EXPECT_NEAR(radio_before, at_volume(30), at_volume(30) * 0.05);
    EXPECT_NEAR(radio_during, at_volume(70), at_volume(70) * 0.05);
    EXPECT_NEAR(radio_after, at_volume(30), at_volume(30) * 0.05);
    EXPECT_NEAR(mpv_before, kToneAmplitude, kToneAmplitude * 0.05);
    EXPECT_LT(mpv_during, kToneAmplitude * 0.02);
    EXPECT_NEAR(mpv_after, kToneAmplitude, kToneAmplitude * 0.05);

    // The window ended during an announcement (this one, so soon after the last, only once its
    // flag has held for 3 s): the player plays again all the same.
    set_ta(true);
    ASSERT_TRUE(until_status(mpv, "Paused", Steady::now(), 5s));
    TrafficSound::end(radio_);
    EXPECT_EQ(status(mpv), "Playing") << said("radio");
    EXPECT_EQ(status(before), "Paused");
}

TEST_F(TrafficSound, WithTrafficOffNothingHappens) {
    const std::string mpv = start_mpv(playing_, "playing", kPlayerHz, false);
    ASSERT_FALSE(mpv.empty());
    ASSERT_NO_FATAL_FAILURE(start_radio("volume = 30\n"));
    ASSERT_TRUE(recorder.start());
    const Steady::time_point start = recorder.started();
    wait(1000ms);
    const Steady::time_point on = Steady::now();
    set_ta(true);
    wait(2500ms);
    EXPECT_EQ(status(mpv), "Playing");
    const auto samples = recorder.stop();
    const Steady::time_point end = Steady::now();
    EXPECT_NEAR(tone(samples, start, start + 300ms, on, kRadioHz), at_volume(30),
                at_volume(30) * 0.05);
    EXPECT_NEAR(tone(samples, start, on + 1000ms, end, kRadioHz), at_volume(30),
                at_volume(30) * 0.05);
    EXPECT_NEAR(tone(samples, start, on + 1000ms, end, kPlayerHz), kToneAmplitude,
                kToneAmplitude * 0.05);
}

} // namespace
} // namespace kv::test
