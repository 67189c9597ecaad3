// SPDX-License-Identifier: MIT
// The fade-in after every start of the audio graph, and the graph's build and rebuild as the driver
// runs them.

#include "tests/support/device_fixture.h"

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// Tests read back the levels recorded by `audio` and turn them into volumes, so that a fade-in can
// be written out as 0, 1, 2 and so on.
class FadeIn : public DeviceFixture {
  protected:
    FadeIn() { dev->fade_step = 1ms; }
    // The volumes the levels set since `from` stand for.
    std::vector<int> volumes_since(std::size_t from) {
        // The search runs upward and takes the first volume whose level matches, so volumes
        // sharing a level would read as the lowest. A level that matches no volume is left out,
        // which makes the result shorter than the record.
        auto levels = audio->levels();
        std::vector<int> out;
        for (std::size_t i = from; i < levels.size(); ++i)
            for (int v = 0; v <= 100; ++v)
                if (KVRadioDevice::volume_to_level(static_cast<std::uint32_t>(v)) == levels[i]) {
                    out.push_back(v);
                    break;
                }
        return out;
    }
    static std::vector<int> one_to(int n) {
        std::vector<int> v;
        for (int i = 1; i <= n; ++i) v.push_back(i);
        return v;
    }
};

TEST_F(FadeIn, OpenStartsSilentThenRisesStepByStepToTheTarget) {
    dev->target_volume = 50;
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    // The open can return while the ramp is still running, so the levels are read only once the
    // flag has fallen.
    ASSERT_TRUE(eventually([&] { return !dev->volume_ramp_active; }));
    // The leading 0 is the silence set by the build, followed by 1 to 50: 51 levels in all.
    // Comparing the whole list also catches a skipped, repeated or extra step.
    std::vector<int> want = {0};
    auto ramp = one_to(50);
    want.insert(want.end(), ramp.begin(), ramp.end());
    EXPECT_EQ(volumes_since(0), want);
    EXPECT_EQ(dev->applied_volume, 50);
}

TEST_F(FadeIn, WithoutItsThreadTheFadeInEndsBeforeTheOpenReturns) {
    dev->run_fade_in_thread = false;
    dev->target_volume = 50;
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    // There is no wait here: the flag must already be down when the open returns.
    EXPECT_FALSE(dev->volume_ramp_active);
    std::vector<int> want = {0};
    auto ramp = one_to(50);
    want.insert(want.end(), ramp.begin(), ramp.end());
    EXPECT_EQ(volumes_since(0), want);
    EXPECT_EQ(dev->applied_volume, 50);
}

TEST_F(FadeIn, ToZeroAppliesNothingAndEndsAtOnce) {
    dev->target_volume = 0;
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    ASSERT_TRUE(eventually([&] { return !dev->volume_ramp_active; }));
    EXPECT_EQ(volumes_since(0), std::vector<int>{0}); // only the build's silence
}

TEST_F(FadeIn, AChangeDuringTheFadeInIsAppliedByThePollAfterIt) {
    dev->fade_step = 5ms;
    dev->target_volume = 30;
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    // Thirty steps of 5 ms take about 150 ms, so a change after 20 ms falls inside the ramp.
    std::this_thread::sleep_for(20ms);
    dev->target_volume = 80;
    ASSERT_TRUE(eventually([&] { return !dev->volume_ramp_active; }));
    // This check must come before update_radio_data, which is what moves the applied volume on to
    // 80.
    EXPECT_EQ(dev->applied_volume, 30); // this fade-in still ends where it began to aim
    ASSERT_TRUE(dev->update_radio_data());
    EXPECT_EQ(dev->applied_volume, 80);
}

TEST_F(FadeIn, StepsThatMeetNoGraphAreSkippedAndTheFlagStillFalls) {
    dev->fade_step = 2ms;
    dev->target_volume = 40;
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    dev->kv_dsound_CloseFMRadioAudio(); // the graph goes away under the fade-in
    ASSERT_TRUE(eventually([&] { return !dev->volume_ramp_active; }));
    // Forty steps of 2 ms need about 80 ms, so the close comes long before the last one. Steps
    // without a graph leave the applied volume where it was, short of the target.
    EXPECT_LT(dev->applied_volume, 40);
}

TEST_F(FadeIn, ARebuildTurnsTheReceiverUpRunsTheGraphAndFadesInAgain) {
    dev->target_volume = 20;
    open();
    ASSERT_TRUE(eventually([&] { return !dev->volume_ramp_active; }));
    // Lowered first, so that the 63 checked below can only come from the rebuild.
    dev->si47_set_volume(10);
    // The levels and runs of the first build are counted before the loss, which leaves only those
    // of the rebuild to compare.
    std::size_t from = audio->levels().size();
    int runs = audio->runs;
    model.inject_audio_loss();
    EXPECT_TRUE(dev->kv_check_antenna());
    ASSERT_TRUE(eventually([&] { return !dev->volume_ramp_active; }));
    EXPECT_EQ(audio->runs, runs + 1);
    EXPECT_EQ(model.status().rx_volume, 63); // the rebuild sets the receiver to full level
    // The 0 shows that the rebuilt graph is silenced again before it rises, instead of resuming at
    // 20.
    std::vector<int> want = {0};
    auto ramp = one_to(20);
    want.insert(want.end(), ramp.begin(), ramp.end());
    EXPECT_EQ(volumes_since(from), want);
}

// The capture device goes away while the tuner stays (the sound server restarted, the USB sound
// interface reset) and comes back: the status thread builds the path again, as it runs in use.
// Mute and unmute meanwhile decide whether the new graph plays.
TEST_F(FadeIn, ALostPathIsBuiltAgainOnceItsDeviceIsBackAndPlaysUnlessMuted) {
    dev->run_status_thread = true;
    dev->poll_period = 2ms;
    dev->audio_retry = 20ms;
    dev->target_volume = 20;
    const struct {
        const char* name;
        bool muted_before, toggled_while_away, plays;
    } cases[] = {
        {"playing", false, false, true},
        {"muted", true, false, false},
        {"unmuted while away", true, true, true},
        {"muted while away", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        ASSERT_TRUE(eventually([&] { return !dev->volume_ramp_active; }));
        if (c.muted_before) dev->mute();
        audio->take_device_away();
        const int builds = audio->builds;
        // Tried again and again while the device is away, each try failing.
        ASSERT_TRUE(eventually([&] { return audio->builds >= builds + 3; }));
        EXPECT_FALSE(dev->media_graph->exists());
        EXPECT_TRUE(dev->opened);
        if (c.toggled_while_away) c.muted_before ? dev->unmute() : dev->mute();
        const int runs = audio->runs;
        const std::size_t from = audio->levels().size();
        audio->device_away = false;
        ASSERT_TRUE(eventually([&] { return dev->media_graph->exists(); }));
        ASSERT_TRUE(eventually([&] { return !dev->volume_ramp_active; }));
        EXPECT_EQ(audio->runs, runs + (c.plays ? 1 : 0));
        EXPECT_EQ(dev->muted, !c.plays);
        std::vector<int> want = {0};
        auto ramp = one_to(20);
        want.insert(want.end(), ramp.begin(), ramp.end());
        EXPECT_EQ(volumes_since(from), want);
        dev->CloseFMRadio();
    }
}

TEST_F(FadeIn, TheFirstBuildLeavesTheReceiverVolumeAlone) {
    // Reports from before the open are left out of the search.
    std::size_t start = model.received().size();
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    for (auto& r : received_since(start))
        EXPECT_FALSE(r[1] == 0x36 && r[2] == 0x12 && r[4] == 0x40)
            << "RX_VOLUME set during the first build";
}

TEST_F(FadeIn, AnUnusableExtraFilterIsNotTriedAgain) {
    EXPECT_TRUE(dev->use_ac3_filter);
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    EXPECT_TRUE(audio->last_with_extra_filter);
    dev->CloseFMRadio();
    // The test clears the flag itself. The close before it makes the next open build a graph
    // again, and that build must follow the flag as it now stands.
    dev->use_ac3_filter = false;
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    EXPECT_FALSE(audio->last_with_extra_filter);
}

} // namespace
} // namespace kv::test
