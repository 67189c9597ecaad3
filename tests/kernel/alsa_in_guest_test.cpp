// SPDX-License-Identifier: MIT
// Sound without a sound server, on the kernel's own drivers, inside the tests' guest
// (run_in_guest.sh): no sound server runs, the emulated tuner is a USB device whose sound plays on
// the kernel's loopback card, and ALSA's default output, as a car PC without a sound server would
// have it set in /etc/asound.conf, is the same card's second pair, which the test records. kvradio
// runs as in use, in a process of its own, with KELVO_CAPTURE_DEVICE naming the tuner's capture
// device (the loopback card's name is not the tuner's); what it plays must be the station's tone,
// fading in.

#include "tests/kernel/guest_fixture.h"
#include "tests/support/temp_dir.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// The default output plays into the loopback card's second pair; its capture side is what a
// listener hears.
constexpr const char* kDefaultOutput = "hw:Loopback,0,1";
constexpr const char* kListener = "hw:Loopback,1,1";

// Records an ALSA capture device: 48 kHz 16-bit stereo, its left channel kept.
class AlsaRecorder {
  public:
    explicit AlsaRecorder(std::string device) : device_(std::move(device)) {}
    ~AlsaRecorder() { stop(); }
    AlsaRecorder(const AlsaRecorder&) = delete;
    AlsaRecorder& operator=(const AlsaRecorder&) = delete;

    // Opens the device and starts recording; false, with ALSA's reason, when it cannot. Periods
    // of 10 ms in a buffer of 100 ms, set outright: with what snd_pcm_set_params chose for a
    // latency of 100 ms, every read from the loopback card's capture side failed with EIO.
    bool start(std::string* error) {
        snd_pcm_t* pcm = nullptr;
        int rc = snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_CAPTURE, 0);
        if (rc == 0) {
            snd_pcm_hw_params_t* hw = nullptr;
            snd_pcm_hw_params_alloca(&hw);
            unsigned rate = Recorder::kRate;
            snd_pcm_uframes_t period = 480, buffer = 4800;
            if ((rc = snd_pcm_hw_params_any(pcm, hw)) >= 0 &&
                (rc = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) >= 0 &&
                (rc = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) >= 0 &&
                (rc = snd_pcm_hw_params_set_channels(pcm, hw, 2)) >= 0 &&
                (rc = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) >= 0 &&
                (rc = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr)) >= 0 &&
                (rc = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer)) >= 0)
                rc = snd_pcm_hw_params(pcm, hw);
            if (rc > 0) rc = 0;
        }
        if (rc != 0) {
            if (pcm) snd_pcm_close(pcm);
            *error = "cannot record " + device_ + ": " + snd_strerror(rc);
            return false;
        }
        pcm_ = pcm;
        quit_ = false;
        thread_ = std::thread([this] { read(); });
        return true;
    }
    std::vector<std::int16_t> stop() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
        if (pcm_) snd_pcm_close(pcm_);
        pcm_ = nullptr;
        std::lock_guard lock(mutex_);
        return std::move(samples_);
    }

  private:
    void read() {
        std::vector<std::int16_t> frames(2 * 480);
        while (!quit_) {
            snd_pcm_sframes_t n = snd_pcm_readi(pcm_, frames.data(), 480);
            if (n < 0) n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
            if (n <= 0) continue;
            std::lock_guard lock(mutex_);
            for (snd_pcm_sframes_t i = 0; i < n; ++i) samples_.push_back(frames[2 * i]);
        }
    }

    std::string device_;
    snd_pcm_t* pcm_ = nullptr;
    std::atomic<bool> quit_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::int16_t> samples_;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(GuestWithoutSoundServer, KvradioPlaysTheTunersCaptureDeviceOnAlsasDefaultOutputFadingIn) {
    ASSERT_EQ(outside_the_guest(), "");
    TempDir work;
    const std::string bus = work.file("bus");
    std::filesystem::create_directories(bus);
    // The machine's default output (the guest's root is an overlay: the host keeps its own).
    std::ofstream("/etc/asound.conf")
        << "pcm.!default { type plug slave.pcm \"" << kDefaultOutput << "\" }\n"
        << "ctl.!default { type hw card Loopback }\n";
    ::setenv("KELVO_TUNER_BUS", bus.c_str(), 1);
    // No sound server answers.
    ::setenv("PULSE_SERVER", ("unix:" + work.file("no-sound-server")).c_str(), 1);
    ::setenv("KELVO_CAPTURE_DEVICE", kTunerCapture, 1);

    // The tuner first: whoever opens a pair of the loopback card first sets its rate.
    const pid_t sim = spawn_tied_child({KELVO_TUNER_SIM_PATH, "--usb-gadget", "--alsa-sound",
                                        kTunerPlayback, "--bus", bus, "--label", "usb"},
                                       work.file("sim.out"), work.file("sim.err"));
    ASSERT_GT(sim, 0);
    for (int i = 0; i < 750 && tuner_node().empty(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_NE(tuner_node(), "") << "the tuner's hidraw node did not appear: "
                                << read_file(work.file("sim.err"));
    AlsaRecorder listener(kListener);
    std::string error;
    ASSERT_TRUE(listener.start(&error)) << error;
    std::this_thread::sleep_for(300ms);

    const pid_t radio = spawn_tied_child({KVRADIO_PATH, "watch", "--seconds", "6"},
                                         work.file("kvradio.out"), work.file("kvradio.err"));
    ASSERT_GT(radio, 0);
    int status = 0;
    ::waitpid(radio, &status, 0);
    const auto samples = listener.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "kvradio ended with " << status << ": " << read_file(work.file("kvradio.err"));
    EXPECT_NE(read_file(work.file("kvradio.out")).find("freq=87.90"), std::string::npos)
        << read_file(work.file("kvradio.out"));
    expect_fade_in(samples, station_tone(8790));

    ::kill(sim, SIGTERM);
    ::waitpid(sim, &status, 0);
}

} // namespace
} // namespace kv::test
