// SPDX-License-Identifier: MIT
// Tuning, stepping, seeking, volume, mute, antenna and the last station, against the emulator.

#include "proto/si47xx.h"
#include "tests/support/device_fixture.h"
#include "tests/support/temp_dir.h"

#include <fstream>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// Drives a radio device against an emulated tuner and checks both ends: the reports the tuner
// received and the state the device publishes. Tests on the shared fixture call open() when they
// need a running radio, act on dev, then read model, audio or backend for the effect. Time comes
// from a manual clock, so a test advances it before reading where a tune or seek ended. The
// parameterised suite at the end builds its own model and device, because the model takes its
// flash file's path at construction.
class TunerControl : public DeviceFixture {
  protected:
    // The frequency in the last FM_TUNE_FREQ the tuner received.
    int last_tuned() const {
        // Searched from the newest report back, so reports sent after the tune do not matter. The
        // frequency is high byte first: 0x23, 0x46 gives 0x2346, which is 9030.
        auto all = model.received();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)[1] == 0x36 && (*it)[2] == si47::FM_TUNE_FREQ) return (*it)[4] << 8 | (*it)[5];
        // Outside the FM range, so a tune that was never sent cannot match an expected frequency.
        return -1;
    }
};

struct TuneCase {
    std::uint32_t start; // radio_data.freq before
    char op;             // 't' tune(arg), 'u' tune_up(arg), 'd' tune_down(arg)
    std::uint32_t arg;
    int expected;
};

// A direct tune stops at the nearer edge (20000 gives 10800), while a step past an edge lands on
// the opposite one: 10795 up by 10 would be 10805, so it gives 6400. A step that lands exactly on
// the edge stays there, as 10790 up by 10 gives 10800.
TEST_F(TunerControl, TuneClampsAndStepsWrapToTheFarEdge) {
    open();
    const TuneCase cases[] = {
        {9030, 't', 20000, 10800}, {9030, 't', 0, 6400},    {9030, 't', 10150, 10150},
        {9030, 't', 6399, 6400},   {10800, 'u', 10, 6400},  {6400, 'd', 10, 10800},
        {10795, 'u', 10, 6400},    {9030, 'u', 10, 9040},   {9035, 'd', 10, 9025},
        {6405, 'd', 10, 10800},    {10790, 'u', 10, 10800}, {6410, 'd', 10, 6400},
        {10799, 'u', 1, 10800},    {6401, 'd', 1, 6400},    {10800, 'u', 1, 6400},
        {6400, 'd', 1, 10800},
    };
    for (const auto& c : cases) {
        // Steps count from the published frequency, so setting it here makes each case independent
        // of the one before.
        dev->radio_data.freq = static_cast<std::int32_t>(c.start);
        if (c.op == 't')
            dev->tune(c.arg);
        else if (c.op == 'u')
            dev->tune_up(c.arg);
        else
            dev->tune_down(c.arg);
        EXPECT_EQ(last_tuned(), c.expected) << c.op << " " << c.arg << " from " << c.start;
        clock.advance(100ms);
        EXPECT_EQ(model.status().freq, c.expected);
    }
}

TEST_F(TunerControl, TuningAndSeekingEmptyTheRdsTextsAtOnce) {
    open();
    // The unary plus turns each lambda into a plain function pointer; without it the elements
    // would have different types and the list would not compile.
    for (auto action :
         {+[](KVRadioDevice& d) { d.tune(9030); }, +[](KVRadioDevice& d) { d.tune_up(10); },
          +[](KVRadioDevice& d) { d.tune_down(10); }, +[](KVRadioDevice& d) { d.seek_up(); },
          +[](KVRadioDevice& d) { d.seek_down(); }}) {
        // Filled again on each pass, since the previous action has emptied both texts.
        dev->radio_data.set_ps("OLD NAME");
        dev->radio_data.set_rt("old text");
        action(*dev);
        auto t = dev->radio_data.texts();
        EXPECT_EQ(t.ps, "");
        EXPECT_EQ(t.rt, "");
    }
}

TEST_F(TunerControl, SeekSendsUpAndDownWithWrap) {
    open();
    // Opening sends reports of its own, so only those after this count are examined.
    std::size_t start = model.received().size();
    dev->seek_up();
    dev->seek_down();
    auto got = received_since(start);
    // Stops the test here on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0][2], si47::FM_SEEK_START);
    // Both directions carry 0x04, the wrap bit; 0x08 is added for seeking up.
    EXPECT_EQ(got[0][3], 0x0C);
    EXPECT_EQ(got[1][2], si47::FM_SEEK_START);
    EXPECT_EQ(got[1][3], 0x04);
}

TEST_F(TunerControl, SeekFindsTheNextStation) {
    open();
    dev->tune(9000);
    clock.advance(100ms);
    dev->seek_up();
    clock.advance(5s);
    EXPECT_EQ(model.status().freq, 9030); // the default band's next station up
    dev->seek_down();
    clock.advance(5s);
    EXPECT_EQ(model.status().freq, 8790);
}

TEST_F(TunerControl, VolumeIsClampedTo63) {
    open();
    // The first element spells out std::pair so that the list's type can be deduced; the bare
    // braces then convert to it.
    for (auto [asked, sent] : {std::pair{200, 63}, {63, 63}, {0, 0}, {20, 20}}) {
        std::size_t start = model.received().size();
        dev->si47_set_volume(static_cast<std::uint8_t>(asked));
        auto got = received_since(start);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0][2], si47::SET_PROPERTY);
        // Bytes 4 and 5 are the property number, 0x4000 for the volume, and bytes 6 and 7 its
        // value, high byte first.
        EXPECT_EQ(got[0][4], 0x40);
        EXPECT_EQ(got[0][5], 0x00);
        EXPECT_EQ(got[0][6], 0x00);
        EXPECT_EQ(got[0][7], sent);
        EXPECT_EQ(model.status().rx_volume, sent);
    }
}

TEST_F(TunerControl, MuteTwicePausesOnceAndUnmuteWithoutMuteDoesNothing) {
    open();
    // A baseline, so that runs started by opening are not counted against unmute.
    int runs = audio->runs;
    EXPECT_TRUE(dev->unmute());
    EXPECT_EQ(audio->runs, runs);
    EXPECT_TRUE(dev->mute());
    EXPECT_TRUE(dev->mute());
    EXPECT_EQ(audio->pauses, 1);
    EXPECT_TRUE(dev->muted);
    EXPECT_TRUE(dev->unmute());
    EXPECT_EQ(audio->runs, runs + 1);
    EXPECT_FALSE(dev->muted);
}

TEST_F(TunerControl, MuteWithoutAGraphChangesNothing) {
    EXPECT_TRUE(dev->mute());
    EXPECT_FALSE(dev->muted);
    EXPECT_EQ(audio->pauses, 0);
}

TEST_F(TunerControl, AntennaCommandsReachTheTuner) {
    open();
    EXPECT_TRUE(dev->kv_ant_off());
    EXPECT_FALSE(model.status().antenna);
    EXPECT_TRUE(dev->kv_ant_on());
    EXPECT_TRUE(model.status().antenna);
}

TEST_F(TunerControl, FirmwareVersionIsMinusOneWhileClosed) {
    EXPECT_EQ(dev->firmware_version, -1);
    EXPECT_EQ(dev->kv_get_firmware_version(), -1);
    open();
    EXPECT_EQ(dev->firmware_version, 0x13);
    dev->CloseFMRadio();
    EXPECT_EQ(dev->firmware_version, -1);
}

TEST_F(TunerControl, LastStationFallsBackTo9520WhenTheMicrocontrollerDoesNotAnswer) {
    open();
    // Armed after open(), so the spoiled reply meets the station query and not an exchange of the
    // opening.
    model.inject_wrong_echo(1);
    EXPECT_TRUE(dev->tune_last_station());
    EXPECT_EQ(dev->radio_data.freq, 9520);
    EXPECT_EQ(last_tuned(), 9520);
}

TEST_F(TunerControl, LastStationOnAClosedRadioStillSets9520) {
    EXPECT_TRUE(dev->tune_last_station());
    EXPECT_EQ(dev->radio_data.freq, 9520);
    // The fallback is published without a single write to the backend.
    EXPECT_EQ(backend->writes, 0);
}

TEST_F(TunerControl, AntennaCheckRebuildsTheAudioPathOnlyWhenAsked) {
    open();
    int builds = audio->builds;
    EXPECT_TRUE(dev->kv_check_antenna());
    EXPECT_EQ(audio->builds, builds); // the tuner says all is well

    // Both faults are set before the call: the loss is there to be reported, but the reply that
    // would report it is spoiled.
    model.inject_wrong_echo(1); // a failed query leaves the audio path alone
    model.inject_audio_loss();
    EXPECT_TRUE(dev->kv_check_antenna());
    EXPECT_EQ(audio->builds, builds);

    int runs = audio->runs;
    model.inject_audio_loss();
    EXPECT_TRUE(dev->kv_check_antenna()); // the loss is heard this time
    EXPECT_EQ(audio->builds, builds + 1);
    EXPECT_EQ(audio->runs, runs + 1);
    EXPECT_TRUE(model.status().antenna);

    dev->closing = true; // while closing, nothing is asked
    std::size_t before = model.received().size();
    model.inject_audio_loss();
    EXPECT_TRUE(dev->kv_check_antenna());
    EXPECT_EQ(model.received().size(), before);
    dev->closing = false;
}

// The last station, kept in the tuner's flash across runs.
struct LastStationCase {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    const char* flash; // the flash file's content
    int tuned;         // what the receiver is tuned to
    // May lie outside the band: 20000 is published as read although the receiver is tuned to
    // 10800.
    int published;     // radio_data.freq right after the open
};

class LastStation : public ::testing::TestWithParam<LastStationCase> {};

TEST_P(LastStation, IsReadClampedAndStoredOnClose) {
    const auto& c = GetParam();
    TempDir dir;
    std::string flash = dir.file("flash");
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the model is built.
    std::ofstream(flash) << c.flash;
    base::ManualClock clock;
    sim::TunerOptions options;
    options.flash_path = flash;
    sim::TunerModel model(options, clock);
    auto backend = std::make_shared<LoopbackBackend>();
    // The backend is given a plain pointer; the model is declared before the backend and the
    // device, so it outlives both.
    backend->add(&model);
    KVRadioDevice dev({backend}, make_silent_audio_graph());
    // Set before the open, so no background poll can replace the published frequency that is
    // checked below.
    dev.run_status_thread = false;
    ASSERT_EQ(dev.OpenFMRadio(), OpenResult::Ok);
    clock.advance(100ms);
    EXPECT_EQ(model.status().freq, c.tuned);
    EXPECT_EQ(dev.radio_data.freq, c.published);

    // Differs from the three starting values, so finding it in the file proves that the close
    // wrote it.
    dev.radio_data.freq = 10150; // what the status poll would have read by now
    dev.CloseFMRadio();
    std::ifstream in(flash);
    // Stays 0 if the file is missing or empty, which fails the comparison.
    int stored = 0;
    in >> stored;
    EXPECT_EQ(stored, 10150);
}

INSTANTIATE_TEST_SUITE_P(Cases, LastStation,
                         ::testing::Values(LastStationCase{"InBand", "10370\n", 10370, 10370},
                                           LastStationCase{"AboveBand", "20000\n", 10800, 20000},
                                           LastStationCase{"BelowBand", "100\n", 6400, 100}),
                         [](const auto& tp) { return std::string(tp.param.name); });

} // namespace
} // namespace kv::test
