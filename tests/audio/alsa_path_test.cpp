// SPDX-License-Identifier: MIT
// The sound on a machine without a sound server: the default audio path, finding no server, plays
// the tuner's capture device on ALSA's default output through GStreamer's ALSA elements. ALSA is
// set up by the test alone (ALSA_CONFIG_PATH names a file of its own): the tuner's capture device
// is a "file" PCM reading the emulated tuner's sound from a pipe, and the default output a "file"
// PCM writing into a pipe that the test reads at the pace of a 48 kHz sound card, which is what a
// listener would hear.

#include "device/kv_radio_device.h"
#include "sim/sound.h"
#include "tests/audio/af_bands.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback_backend.h"
#include "tests/support/pulse_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

using sound::level;
using sound::trace;

// What the default output plays: read from its pipe 10 ms at a time, on the clock, as a sound card
// takes it; what is not there in time is heard as silence. The left channel of 16-bit stereo.
class PipeOutput {
  public:
    explicit PipeOutput(std::string path) : path_(std::move(path)) {
        ::unlink(path_.c_str());
        if (::mkfifo(path_.c_str(), 0600) == 0)
            fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // Little room: the output blocks on a full pipe, which keeps it at the card's pace.
        if (fd_ >= 0) ::fcntl(fd_, F_SETPIPE_SZ, 16384);
        thread_ = std::thread([this] { drain(); });
    }
    ~PipeOutput() {
        quit_ = true;
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    void start() {
        std::lock_guard lock(mutex_);
        samples_.clear();
        recording_ = true;
    }
    std::vector<std::int16_t> stop() {
        std::lock_guard lock(mutex_);
        recording_ = false;
        return std::move(samples_);
    }

  private:
    void drain() {
        constexpr std::size_t kChunk = 480 * 4; // 10 ms
        std::vector<char> buf(kChunk);
        auto next = std::chrono::steady_clock::now();
        while (!quit_) {
            next += 10ms;
            std::this_thread::sleep_until(next);
            std::size_t got = 0;
            while (fd_ >= 0 && got < kChunk) {
                const ssize_t n = ::read(fd_, buf.data() + got, kChunk - got);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            std::fill(buf.begin() + static_cast<std::ptrdiff_t>(got), buf.end(), 0);
            std::lock_guard lock(mutex_);
            if (!recording_) continue;
            for (std::size_t i = 0; i < kChunk; i += 4) {
                std::int16_t left;
                std::memcpy(&left, buf.data() + i, 2);
                samples_.push_back(left);
            }
        }
    }

    std::string path_;
    int fd_ = -1;
    std::atomic<bool> quit_{false};
    std::mutex mutex_;
    bool recording_ = false;
    std::vector<std::int16_t> samples_;
    std::thread thread_;
};

class AlsaPath : public ::testing::Test {
  protected:
    static constexpr double kFullRms = 0.3 * 32767 / 1.41421356;
    static constexpr const char* kTunerPcm = "kelvo_tuner";

    explicit AlsaPath(sim::Band band = sim::default_band())
        : model(sim::TunerOptions{std::move(band), {}, 0x13}, clock),
          sound(model, dir.str(), "alsa", {}, sim::SoundOutput::PipeOnly),
          output(dir.file("output.pipe")), backend(std::make_shared<LoopbackBackend>()) {
        backend->add(&model);
    }

    void SetUp() override {
        ASSERT_TRUE(output.ok());
        // Both PCMs take and give 48 kHz 16-bit stereo, as the pipes hold it; "plug" converts
        // whatever GStreamer asks for.
        std::ofstream(dir.file("asound.conf"))
            << "pcm.kv_null { type null }\n"
            << "pcm.kv_output_file { type file slave.pcm \"kv_null\" file \"" << output.path()
            << "\" format raw }\n"
            << "pcm.!default { type plug slave { pcm \"kv_output_file\" format S16_LE rate 48000 "
               "channels 2 } }\n"
            << "pcm.kv_tuner_file { type file slave.pcm \"kv_null\" file \"/dev/null\" infile \""
            << sound.pipe_path() << "\" format raw }\n"
            << "pcm." << kTunerPcm
            << " { type plug slave { pcm \"kv_tuner_file\" format S16_LE rate 48000 channels 2 } "
               "}\n";
        env.set("ALSA_CONFIG_PATH", dir.file("asound.conf").c_str());
        // No sound server answers here.
        env.set("PULSE_SERVER", ("unix:" + dir.file("no-server")).c_str());
        std::string error;
        ASSERT_TRUE(sound.start(&error)) << error;
        dev = std::make_unique<KVRadioDevice>(std::vector<std::shared_ptr<HidBackend>>{backend},
                                              make_default_audio_graph());
        dev->set_capture_device(kTunerPcm);
    }
    void TearDown() override {
        if (dev) dev->CloseFMRadio();
        dev.reset();
        sound.stop();
    }

    // The quiet start and the rise of a fade-in in `rms`, from the window `from` on: the first
    // sound is quiet, and the target is reached 0.6 to 1.5 s later, rising all along.
    static void expect_fade_in(const std::vector<double>& rms, std::size_t from) {
        auto onset = std::find_if(rms.begin() + static_cast<std::ptrdiff_t>(from), rms.end(),
                                  [](double r) { return r > kFullRms * 0.003; });
        ASSERT_LT(onset + 1, rms.end()) << "no sound";
        EXPECT_LT(*(onset + 1), kFullRms * 0.1);
        auto top = std::find_if(onset, rms.end(), [](double r) { return r > kFullRms * 0.95; });
        ASSERT_NE(top, rms.end()) << "never reached the target level";
        const double rise = double(top - onset) / 100.0;
        EXPECT_GT(rise, 0.6);
        EXPECT_LT(rise, 1.5);
        for (auto it = onset + 1; it != top; ++it)
            EXPECT_GE(*it, *(it - 1) * 0.85) << "at window " << (it - rms.begin());
    }

    TempDir dir;
    base::ScaledClock clock{1.0};
    sim::TunerModel model;
    sim::PipeSourceSound sound;
    PipeOutput output;
    std::shared_ptr<LoopbackBackend> backend;
    std::unique_ptr<KVRadioDevice> dev;
    ScopedEnv env;
};

TEST_F(AlsaPath, WithoutASoundServerTheTunedStationFadesInOnTheDefaultOutput) {
    output.start();
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok) << dev->last_failure();
    ASSERT_TRUE(eventually([&] { return !dev->volume_ramp_active; }, 5s));
    std::this_thread::sleep_for(1000ms);
    const auto samples = output.stop();
    const auto rms = sound::rms_windows(samples);
    SCOPED_TRACE(trace(rms));
    ASSERT_GT(rms.size(), 200u);
    EXPECT_LT(level(rms, 0.0, 0.25), kFullRms * 0.001); // before the open
    expect_fade_in(rms, 0);
    // The last half second is the station the tuner remembers, 87.9 MHz: its 330 Hz.
    const std::size_t tail = samples.size() - Recorder::kRate / 2;
    EXPECT_GT(sound::tone_strength(samples.data() + tail, Recorder::kRate / 2, 330), 0.25 * 32767);
    EXPECT_LT(sound::tone_strength(samples.data() + tail, Recorder::kRate / 2, 392), 0.01 * 32767);
}

TEST_F(AlsaPath, VolumeMuteAndARebuiltPathAsOnTheOtherPaths) {
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok) << dev->last_failure();
    ASSERT_TRUE(eventually([&] { return !dev->volume_ramp_active; }, 5s));
    std::this_thread::sleep_for(300ms);
    // A step every 800 ms; the output plays each some 50 to 400 ms later (the pipeline's latency,
    // the output's buffer), and each window below lies within its step for any such delay.
    output.start();
    std::this_thread::sleep_for(800ms);
    dev->target_volume = 50; // applied by the status poll
    std::this_thread::sleep_for(800ms);
    dev->mute();
    std::this_thread::sleep_for(800ms);
    dev->unmute();
    std::this_thread::sleep_for(800ms);
    model.inject_audio_loss(); // the tuner reports its audio path lost: it is built again
    ASSERT_TRUE(eventually([&] { return dev->volume_ramp_active.load(); }, 2s));
    dev->target_volume = 100;
    std::this_thread::sleep_for(2500ms);
    const auto rms = sound::rms_windows(output.stop());
    SCOPED_TRACE(trace(rms));
    ASSERT_GT(rms.size(), 550u);
    const double full = level(rms, 0.2, 0.75);
    EXPECT_NEAR(full, kFullRms, kFullRms * 0.05);
    const double half = std::pow(10.0, KVRadioDevice::volume_to_level(50) / 2000.0);
    EXPECT_NEAR(level(rms, 1.25, 1.6) / full, half, half * 0.05);
    EXPECT_LT(level(rms, 2.05, 2.4), kFullRms * 0.01);            // muted
    EXPECT_NEAR(level(rms, 2.85, 3.2) / full, half, half * 0.05); // unmuted, still at 50
    // The rebuilt path is silent at first and fades in again, to the new volume.
    auto gap =
        std::find_if(rms.begin() + 325, rms.end(), [](double r) { return r < kFullRms * 0.003; });
    ASSERT_NE(gap, rms.end()) << "the rebuilt path did not start silent";
    expect_fade_in(rms, static_cast<std::size_t>(gap - rms.begin()));
}

// Without the setting, the tuner's own card is looked for by its name; here there is none.
TEST_F(AlsaPath, WithoutTheSettingACardNamedKelvoRadioIsWanted) {
    dev->set_capture_device("");
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::AudioFailed);
    EXPECT_EQ(dev->last_failure(),
              "the audio path could not be built: no capture device named KELVO Radio");
    dev->set_capture_device("no_such_pcm"); // one that ALSA does not know
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::AudioFailed);
    EXPECT_EQ(dev->last_failure().rfind("the audio path could not be built: the capture device "
                                        "\"no_such_pcm\" could not be opened: ",
                                        0),
              0u)
        << dev->last_failure();
}

// Where nothing is better (94.2 and 102.3 carry one programme, each the other's AF, both weak),
// each check is a dip of at most 150 ms below 5 % of the level, and nothing of 102.3's own tone is
// heard: the check's ramp is in the tuner's sound, whatever the path.
class AlsaWeakArea : public AlsaPath {
  protected:
    AlsaWeakArea() : AlsaPath(weak_area_band()) {}
};

TEST_F(AlsaWeakArea, AfChecksAreShortDipsWithNothingOfTheOtherFrequency) {
    std::vector<std::string> log;
    std::mutex log_mutex;
    dev->set_debug_log([&](const std::string& line) {
        std::lock_guard lock(log_mutex);
        log.push_back(line);
    });
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok) << dev->last_failure();
    ASSERT_TRUE(eventually([&] { return !dev->volume_ramp_active; }, 5s));
    std::this_thread::sleep_for(300ms);
    output.start();
    const std::uint32_t before = dev->radio_data.af_checks;
    // The first check after the PI, the list and two weak seconds, the next 3 s later.
    ASSERT_TRUE(eventually([&] { return dev->radio_data.af_checks >= before + 2; }, 15s));
    std::this_thread::sleep_for(1000ms);
    const auto samples = output.stop();
    dev->set_debug_log({});
    for (const auto& l : log) std::cout << "    " << l << "\n";
    for (const auto& l : log)
        EXPECT_NE(l.find("PI not read: back to 94.20 MHz"), std::string::npos) << l;
    // The checks made while the output was recorded.
    const std::size_t heard = dev->radio_data.af_checks - before;

    std::vector<double> dips;
    for (double r : sound::silences(samples, 0.05 * kFullRms).runs_ms)
        if (r >= 50) dips.push_back(r);
    std::string all;
    for (double d : dips) all += " " + std::to_string(int(d));
    std::cout << "    silences of 50 ms or more (ms):" << all << "\n";
    EXPECT_EQ(dips.size(), heard) << all;
    for (double d : dips) EXPECT_LE(d, 150) << all;
    double loudest = 0;
    for (std::size_t i = 0; i + sound::kWindow <= samples.size(); i += sound::kWindow)
        loudest = std::max(loudest, sound::tone_strength(&samples[i], sound::kWindow, 660));
    EXPECT_LT(loudest, 0.1 * kFullRms * std::sqrt(2.0));
}

} // namespace
} // namespace kv::test
