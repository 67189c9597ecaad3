// SPDX-License-Identifier: MIT
// libkelvoradio.so as a listener hears it: an emulated tuner on a private virtual bus whose
// sound plays into a "KELVO Radio" capture device of a private PulseAudio server, the library's
// GStreamer audio path, and a recording of the server's output.

#include "radio_api.h"
#include "sim/bus_server.h"
#include "sim/sound.h"
#include "tests/support/pulse_suite.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <thread>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

class RadioLibrarySound : public WithSharedPulseServer<> {
  protected:
    RadioLibrarySound()
        : model(sim::TunerOptions{}, clock), server(model, dir.str(), "snd"),
          sound(model, dir.str(), "snd"), recorder(dir.file("rec.raw")) {}

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sound.start(&error)) << error;
        server.on_plug_change([this](bool plugged) { sound.set_plugged(plugged); });
        ASSERT_TRUE(server.start(&error)) << error;
        ::setenv("KELVO_TUNER_BUS", dir.str().c_str(), 1);
        ::unsetenv("KELVO_RADIO_AUDIO");
        api.load(KELVORADIO_PATH);
    }
    void TearDown() override {
        api.unload();
        server.stop();
        sound.stop();
        ::unsetenv("KELVO_TUNER_BUS");
    }

    // The median level over `ms` of what plays now. A recording that fails fails the test.
    double level_for(std::chrono::milliseconds ms) {
        if (!recorder.start()) {
            ADD_FAILURE() << "cannot record";
            return -1;
        }
        std::this_thread::sleep_for(ms);
        auto rms = sound::rms_windows(recorder.stop());
        if (rms.size() < 20) {
            ADD_FAILURE() << "the recording holds only " << rms.size() << " windows";
            return -1;
        }
        // The first windows still hold what the output had before.
        std::vector<double> part(rms.begin() + 5, rms.end());
        std::nth_element(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(part.size() / 2),
                         part.end());
        return part[part.size() / 2];
    }

    static constexpr double kFullRms = 0.3 * 32767 / 1.41421356;
    TempDir dir;
    base::ScaledClock clock{1.0};
    sim::TunerModel model;
    sim::BusServer server;
    sim::PipeSourceSound sound;
    Recorder recorder;
    RadioApi api;
};

TEST_F(RadioLibrarySound, TheTunedStationPlaysAndMuteTakesOnlyTheLow16Bits) {
    ASSERT_EQ(api.init(), 1);
    ASSERT_EQ(api.tune(9030), 1);
    std::this_thread::sleep_for(1500ms); // the fade-in
    EXPECT_GT(level_for(400ms), kFullRms * 0.9);

    struct Case {
        std::int32_t value;
        bool muted;
    };
    const Case cases[] = {
        {-1, true},
        {0x00010000, false}, // low half 0
        {0x0000FFFF, true},  // low half -1
        {static_cast<std::int32_t>(0xFFFF0000u), false},
        {1, true},
        {0, false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(api.set_mute(c.value), 1);
        std::this_thread::sleep_for(300ms);
        const double level = level_for(400ms);
        if (c.muted)
            EXPECT_LT(level, kFullRms * 0.01) << std::hex << c.value;
        else
            EXPECT_GT(level, kFullRms * 0.5) << std::hex << c.value;
    }
}

// The host chain's radio keeps playing through a lost capture device: once the device is back, the
// sound is back within 3 s, with no call from the host.
TEST_F(RadioLibrarySound, ACaptureDeviceThatWentAndCameBackPlaysAgainWithin3s) {
    ASSERT_EQ(api.init(), 1);
    ASSERT_EQ(api.tune(9030), 1);
    std::this_thread::sleep_for(1500ms); // the fade-in
    ASSERT_GT(level_for(400ms), kFullRms * 0.9);
    sound.set_plugged(false); // the tuner stays; its capture device goes
    std::this_thread::sleep_for(700ms);
    EXPECT_LT(level_for(400ms), kFullRms * 0.01);
    sound.set_plugged(true);
    std::this_thread::sleep_for(2600ms);
    EXPECT_GT(level_for(400ms), kFullRms * 0.5) << "not back 3 s after the device";
    std::this_thread::sleep_for(1000ms);
    EXPECT_GT(level_for(400ms), kFullRms * 0.9);
    EXPECT_EQ(api.station(), 9030);
}

} // namespace
} // namespace kv::test
