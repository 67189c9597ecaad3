// SPDX-License-Identifier: MIT
// What a listener hears through the audio path.

#include "tests/audio/audio_fixture.h"

#include "proto/kv_reports.h"
#include "proto/si47xx.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

TEST_P(AudioPath, AfterAnOpenSilenceFirstThenARiseToTheTargetInAboutASecond) {
    ASSERT_TRUE(recorder.start());
    wait(300ms);
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    // Until the fade-in has ended, then what the output still holds and a while at the target:
    // on a busy machine the open and each step take longer, and a recording of fixed length
    // could end before the target level was heard.
    ASSERT_TRUE(eventually([&] { return !dev->volume_ramp_active; }, 5s));
    wait(1000ms);
    auto rms = sound::rms_windows(recorder.stop());
    SCOPED_TRACE(trace(rms));
    SCOPED_TRACE(writer_timeliness());
    ASSERT_GT(rms.size(), 200u);
    EXPECT_LT(level(rms, 0.0, 0.25), kFullRms * 0.001); // before the open
    // The first sound heard is quiet: the fade-in starts at -40 dB, and has gone only a few steps
    // by the time the sound server plays the first period.
    auto onset =
        std::find_if(rms.begin(), rms.end(), [](double r) { return r > kFullRms * 0.003; });
    ASSERT_NE(onset, rms.end());
    EXPECT_LT(*(onset + 1), kFullRms * 0.1);
    auto top = std::find_if(onset, rms.end(), [](double r) { return r > kFullRms * 0.95; });
    ASSERT_NE(top, rms.end()) << "never reached the target level";
    double rise = double(top - onset) / 100.0;
    EXPECT_GT(rise, 0.6);
    EXPECT_LT(rise, 1.5);
    // Rising all along: no window falls back below the one before by more than a step's worth.
    for (auto it = onset + 1; it != top; ++it)
        EXPECT_GE(*it, *(it - 1) * 0.85) << "at window " << (it - rms.begin());
    const double top_at = double(top - rms.begin()) / 100;
    EXPECT_NEAR(level(rms, top_at + 0.1, top_at + 0.4), kFullRms, kFullRms * 0.05);
}

TEST_P(AudioPath, TheTunedStationsToneIsWhatPlays) {
    open_and_fade_in();
    for (auto [freq, hz, other] :
         {std::tuple{9030u, 392.0, 587.0}, {10370u, 587.0, 392.0}, {8790u, 330.0, 587.0}}) {
        dev->tune(freq);
        wait(400ms);
        ASSERT_TRUE(recorder.start());
        wait(500ms);
        auto s = recorder.stop();
        ASSERT_GT(s.size(), 9600u);
        double want = sound::tone_strength(s.data() + 4800, 9600, hz);
        double not_want = sound::tone_strength(s.data() + 4800, 9600, other);
        EXPECT_GT(want, 0.25 * 32767 * 0.9) << freq;
        EXPECT_LT(not_want, want * 0.05) << freq;
    }
    dev->tune(10000); // between stations: hiss, no tone
    wait(400ms);
    ASSERT_TRUE(recorder.start());
    wait(400ms);
    auto s = recorder.stop();
    auto rms = sound::rms_windows(s);
    EXPECT_GT(level(rms, 0.05, 0.3), 500);
    EXPECT_LT(sound::tone_strength(s.data() + 2400, 9600, 392.0), 400);
}

TEST_P(AudioPath, MuteStopsTheSoundAndUnmuteBringsItBack) {
    open_and_fade_in();
    ASSERT_TRUE(recorder.start());
    wait(500ms);
    dev->mute();
    wait(700ms);
    dev->unmute();
    wait(700ms);
    auto rms = sound::rms_windows(recorder.stop());
    // Loud, then quiet for about the time muted, then loud again.
    std::size_t best = 0, run = 0, end = 0;
    for (std::size_t i = 0; i < rms.size(); ++i) {
        run = rms[i] < kFullRms * 0.01 ? run + 1 : 0;
        if (run > best) best = run, end = i;
    }
    SCOPED_TRACE(trace(rms));
    EXPECT_GT(best, 50u);
    EXPECT_LT(best, 90u);
    EXPECT_NEAR(level(rms, 0.1, 0.4), kFullRms, kFullRms * 0.05);
    EXPECT_NEAR(level(rms, double(end) / 100 + 0.2, double(end) / 100 + 0.5), kFullRms,
                kFullRms * 0.05);
}

TEST_P(AudioPath, AVolumeChangeReachesTheOutputAtTheLevelTheRuleGives) {
    open_and_fade_in();
    ASSERT_TRUE(recorder.start());
    const std::int32_t volumes[] = {100, 50, 25, 10, 75};
    for (auto v : volumes) {
        dev->target_volume = v;
        wait(600ms);
    }
    auto rms = sound::rms_windows(recorder.stop());
    SCOPED_TRACE(trace(rms));
    double full = level(rms, 0.3, 0.55);
    ASSERT_GT(full, kFullRms * 0.9);
    for (std::size_t i = 1; i < std::size(volumes); ++i) {
        double ratio = level(rms, 0.6 * double(i) + 0.3, 0.6 * double(i) + 0.55) / full;
        double want = std::pow(
            10.0, KVRadioDevice::volume_to_level(static_cast<std::uint32_t>(volumes[i])) / 2000.0);
        EXPECT_NEAR(ratio, want, want * 0.05) << "volume " << volumes[i];
    }
}

// Every way the sound comes back on a car PC (the tuner plugged in again, a resume, a lost audio
// path rebuilt by the status thread, the capture device back after it went) brings it back quietly
// and fades it in: the status thread runs all along and must not put the new graph to full level
// before the fade-in starts.
TEST_P(AudioPath, EveryReturnOfTheSoundStartsQuietAndFadesIn) {
    // The window reopens the radio every 500 ms until it opens.
    auto reopen = [&] {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        OpenResult r = dev->OpenFMRadio();
        while (r != OpenResult::Ok && std::chrono::steady_clock::now() < deadline) {
            wait(500ms);
            r = dev->OpenFMRadio();
        }
        EXPECT_EQ(r, OpenResult::Ok) << dev->last_failure();
    };
    // The receiver's own mute: the capture device carries silence while the path plays on.
    auto hard_mute = [&](bool on) {
        std::uint8_t response[proto::kSi47ResponseSize];
        ASSERT_TRUE(dev->Si47_send_command(response, si47::SET_PROPERTY, 0x00,
                                           si47::high_byte(si47::RX_HARD_MUTE),
                                           si47::low_byte(si47::RX_HARD_MUTE), 0x00, on ? 3 : 0));
    };
    struct Case {
        const char* name;
        std::function<void()> interrupt;
    };
    const Case cases[] = {
        {"unplugged and plugged in again",
         [&] {
             model.set_plugged(false);
             sound.set_plugged(false);
             // Ten failed polls close the radio from the status thread.
             EXPECT_TRUE(eventually([&] { return !dev->opened; }, 5s));
             wait(300ms);
             model.set_plugged(true);
             sound.set_plugged(true);
             reopen();
         }},
        {"suspended and resumed",
         [&] {
             dev->CloseFMRadio();
             wait(500ms);
             reopen();
         }},
        {"audio path lost and rebuilt",
         [&] {
             model.inject_audio_loss();
             EXPECT_TRUE(eventually([&] { return dev->volume_ramp_active.load(); }, 2s));
             EXPECT_TRUE(dev->opened);
         }},
        // The tuner stays and says nothing; only its capture device goes (the sound server lost
        // it, the USB sound interface was reset) and comes back. The path is there again within
        // 3 s of the device's return.
        {"capture device gone and back",
         [&] {
             sound.set_plugged(false);
             wait(700ms);
             EXPECT_FALSE(dev->media_graph->exists());
             sound.set_plugged(true);
             EXPECT_TRUE(eventually([&] { return dev->media_graph->exists(); }, 3s));
             EXPECT_TRUE(dev->opened);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_and_fade_in();
        ASSERT_TRUE(recorder.start());
        // The recording began before start() returned, so what is played from here on lies at
        // least this far into it.
        const auto recording_began = std::chrono::steady_clock::now();
        // A moment of silence on the station before the interruption (a pause in the programme,
        // or a dropout of the sound server's) is not the interruption's gap. The interruption
        // comes long enough after it for the silence to be heard before the interruption's moment
        // on every path (200 ms after it were too few on PipeWire's).
        wait(40ms);
        hard_mute(true);
        wait(60ms);
        hard_mute(false);
        wait(500ms);
        const auto interrupted = std::chrono::steady_clock::now();
        c.interrupt();
        wait(2000ms);
        auto rms = sound::rms_windows(recorder.stop());
        SCOPED_TRACE(trace(rms));
        SCOPED_TRACE(writer_timeliness());
        // The sound goes away after it was heard (not in a quiet moment as the recording began),
        // and not before the interruption (not in the silence above).
        const auto interruption_window =
            std::min<std::ptrdiff_t>(std::ssize(rms), (interrupted - recording_began) / 10ms);
        auto heard =
            std::find_if(rms.begin(), rms.end(), [](double r) { return r > kFullRms * 0.5; });
        auto gap = std::find_if(std::max(heard, rms.begin() + interruption_window), rms.end(),
                                [](double r) { return r < kFullRms * 0.01; });
        ASSERT_NE(gap, rms.end()) << "the sound never went away";
        auto back = std::find_if(gap, rms.end(), [](double r) { return r > kFullRms * 0.003; });
        ASSERT_LT(back + 3, rms.end()) << "the sound never came back";
        // The first 30 ms of the returning sound are quiet.
        for (auto it = back; it != back + 3; ++it)
            EXPECT_LT(*it, kFullRms * 0.1) << "at window " << (it - rms.begin());
        auto top = std::find_if(back, rms.end(), [](double r) { return r > kFullRms * 0.95; });
        ASSERT_NE(top, rms.end()) << "never reached the target level";
        EXPECT_GE(double(top - back) / 100.0, 0.4);
        dev->CloseFMRadio();
    }
}

// What this process has open, one line a descriptor: where it leads.
std::multiset<std::string> open_files() {
    std::multiset<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(entry.path(), ec);
        // A socket or pipe names its inode: only the kind is compared.
        std::string name = ec ? "?" : target.string();
        if (auto bracket = name.find(":["); bracket != std::string::npos) name.resize(bracket);
        files.insert(name);
    }
    return files;
}

std::string difference(const std::multiset<std::string>& before,
                       const std::multiset<std::string>& after) {
    std::vector<std::string> more;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(more));
    std::string out;
    for (const auto& f : more) out += " " + f;
    return out;
}

// A car PC rebuilds the path at every replug and every lost path: each build must give back all it
// took from the sound server.
TEST_P(AudioPath, OpeningAndClosingAgainKeepsNoFileOpen) {
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok) << dev->last_failure();
    dev->CloseFMRadio();
    const auto before = open_files();
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok) << dev->last_failure();
        dev->CloseFMRadio();
    }
    const auto after = open_files();
    EXPECT_LE(after.size(), before.size()) << "left open:" << difference(before, after);
}

INSTANTIATE_TEST_SUITE_P(Paths, AudioPath, ::testing::ValuesIn(kAudioCases), audio_case_name);

class NoCaptureDevice : public AudioPath {
  protected:
    NoCaptureDevice() : AudioPath(false) {}
};

TEST_P(NoCaptureDevice, OpenGivesThreeAndReleasesTheTuner) {
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::AudioFailed);
    EXPECT_EQ(dev->last_failure(),
              "the audio path could not be built: no capture device named KELVO Radio");
    EXPECT_FALSE(dev->opened);
    EXPECT_EQ(dev->hid_handle, nullptr);
    EXPECT_EQ(backend->open_connections, 0);
    EXPECT_FALSE(dev->media_graph->exists());
    // The extra filter is not installed here: the graph would have gone without it.
    EXPECT_FALSE(dev->use_ac3_filter);
}

// The capture device is the one whose name holds "KELVO Radio" exactly, anywhere in it.
TEST_P(NoCaptureDevice, TheCaptureDeviceIsFoundByItsNameWithinALongerOneAndInItsOwnCase) {
    const struct {
        const char* description;
        OpenResult result;
    } cases[] = {
        {"USB KELVO Radio Tuner", OpenResult::Ok},
        {"kelvo radio", OpenResult::AudioFailed},
        {"KELVO RADIO", OpenResult::AudioFailed},
    };
    for (auto c : cases) {
        std::string load = "pactl load-module module-pipe-source source_name=named file=" +
                           dir.file("named.audio") +
                           " format=s16le rate=48000 channels=2 "
                           "\"source_properties='device.description=\\\"" +
                           c.description + "\\\"'\"";
        FILE* out = ::popen(load.c_str(), "r");
        ASSERT_NE(out, nullptr);
        int module = -1;
        if (std::fscanf(out, "%d", &module) != 1) module = -1;
        ::pclose(out);
        ASSERT_GE(module, 0) << load;
        EXPECT_EQ(dev->OpenFMRadio(), c.result) << c.description << ": " << dev->last_failure();
        dev->CloseFMRadio();
        EXPECT_EQ(std::system(("pactl unload-module " + std::to_string(module)).c_str()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, NoCaptureDevice, ::testing::ValuesIn(kAudioCases), audio_case_name);

} // namespace
} // namespace kv::test
