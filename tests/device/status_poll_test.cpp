// SPDX-License-Identifier: MIT
// One poll pass, the RDS drain, and the status thread's life, against the emulator.

#include "proto/si47xx.h"
#include "tests/support/device_fixture.h"

#include <mutex>
#include <thread>
#include <vector>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// Runs update_radio_data() against the emulated tuner and checks which commands a pass sends and
// which fields of radio_data it fills. The first tests call the pass by hand and move the emulated
// time with clock.advance(), so they decide what the receiver has reached when it is read. The
// last ones set run_status_thread before open(), let the device's own thread poll, and wait for
// the result. A test that looks at commands first takes model.received().size() as a mark, so that
// the reports of opening and tuning are left out.
class StatusPoll : public DeviceFixture {
  protected:
    // Receiver commands in the reports received since `start`.
    std::vector<int> commands_since(std::size_t start) const {
        std::vector<int> out;
        // Byte 1 is 0x36 when the report passes a command to the receiver, whose code is then byte
        // 2. For other reports byte 1 is the command itself; 0x100 keeps it apart from receiver
        // codes, so 0x41 becomes 0x141.
        for (auto& r : received_since(start)) out.push_back(r[1] == 0x36 ? r[2] : 0x100 | r[1]);
        return out;
    }
};

TEST_F(StatusPoll, OnePassReadsTheReceiverInOrderAndPublishesIt) {
    open();
    dev->tune(10370); // stereo, blend 100: RESP3 of FM_RSQ_STATUS reads 0xE4
    settle();
    std::size_t start = model.received().size();
    ASSERT_TRUE(dev->update_radio_data());
    EXPECT_EQ(commands_since(start),
              (std::vector<int>{si47::FM_TUNE_STATUS, si47::GET_PROPERTY, si47::FM_RSQ_STATUS,
                                si47::GET_INT_STATUS, 0x100 | proto::STM32_CHECK_ANTENNA}));
    EXPECT_EQ(dev->radio_data.freq, 10370);
    EXPECT_EQ(dev->radio_data.rx_volume, 63);
    EXPECT_EQ(dev->radio_data.rssi, 55);
    EXPECT_EQ(dev->radio_data.snr, 31);
    // Both values come from the one byte: the top bit of 0xE4 is the stereo flag, and the
    // remaining 0x64 is the blend, 100.
    EXPECT_TRUE(dev->radio_data.stereo);
    EXPECT_EQ(dev->radio_data.stereo_blend, 100);

    dev->tune(10150); // mono: 0x00
    settle();
    // This pass has to overwrite the stereo values of the one before; a flag that is set but not
    // cleared would still be true here.
    ASSERT_TRUE(dev->update_radio_data());
    EXPECT_FALSE(dev->radio_data.stereo);
    EXPECT_EQ(dev->radio_data.stereo_blend, 0);
}

TEST_F(StatusPoll, FrequencyZeroInTheMiddleOfASeekIsNotPublished) {
    open();
    dev->tune(8800);
    settle();
    ASSERT_TRUE(dev->update_radio_data());
    dev->seek_up(); // READFREQ reads 0 while the synthesiser settles on the first channel
    // Reading 0 does not fail the pass: the value is dropped, and 8800 from the pass before stays
    // published.
    ASSERT_TRUE(dev->update_radio_data());
    EXPECT_EQ(dev->radio_data.freq, 8800);
    clock.advance(75ms); // a channel on, past the settling
    ASSERT_TRUE(dev->update_radio_data());
    EXPECT_EQ(dev->radio_data.freq, 8810);
}

TEST_F(StatusPoll, ASeekIsUnderWayUntilThePollSeesTheReceiverStopOnAStation) {
    open();
    dev->tune(9930); // 2.2 MHz below the next station, 101.5: 22 channels of 60 ms
    settle();
    ASSERT_TRUE(dev->update_radio_data());
    EXPECT_FALSE(dev->radio_data.seeking);

    dev->seek_up();
    EXPECT_TRUE(dev->radio_data.seeking); // at once, before any poll
    // Ten polls of 75 ms make 750 ms, while 22 channels of 60 ms need 1320 ms, so the seek
    // outlasts the loop. The further second brings the total to 1750 ms, past the station.
    for (int i = 0; i < 10; ++i) {
        clock.advance(75ms);
        ASSERT_TRUE(dev->update_radio_data());
        EXPECT_TRUE(dev->radio_data.seeking) << "poll " << i;
        EXPECT_LT(dev->radio_data.freq, 10150) << "poll " << i;
    }
    clock.advance(1s);
    ASSERT_TRUE(dev->update_radio_data());
    EXPECT_FALSE(dev->radio_data.seeking);
    EXPECT_EQ(dev->radio_data.freq, 10150);

    // A tune ends a seek at once; so does closing the radio.
    dev->seek_up();
    dev->tune(9030);
    // No pass ran since the seek began, so tune() itself must have cleared the flag.
    EXPECT_FALSE(dev->radio_data.seeking);
    dev->seek_up();
    // Without this check, a flag that was already false would let the one after the close succeed
    // for nothing.
    ASSERT_TRUE(dev->radio_data.seeking);
    dev->CloseFMRadio();
    EXPECT_FALSE(dev->radio_data.seeking);
}

TEST_F(StatusPoll, RdsGroupsAreDrainedEightAtATimeOnlyWhenTheReceiverSaysSo) {
    open();
    dev->tune(8790);
    settle();
    std::size_t start = model.received().size();
    ASSERT_TRUE(dev->update_radio_data()); // fewer than 8 groups yet
    auto cmds = commands_since(start);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), si47::FM_RDS_STATUS), 0);

    // An RDS group is 104 bits at 1187.5 bit/s, about 87.6 ms, so 800 ms hold nine whole groups,
    // enough to pass the threshold of eight.
    clock.advance(800ms); // 9 groups on air
    ASSERT_GE(model.rds_fifo_used(), 8u);
    start = model.received().size();
    ASSERT_TRUE(dev->update_radio_data());
    cmds = commands_since(start);
    // Groups beyond the eighth wait in the receiver for a later pass.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), si47::FM_RDS_STATUS), 8);
    // A few drains later the station's whole name has come in order.
    for (int i = 0; i < 3 && dev->radio_data.texts().ps.empty(); ++i) {
        clock.advance(800ms);
        ASSERT_TRUE(dev->update_radio_data());
    }
    EXPECT_EQ(dev->radio_data.texts().ps, "ROADELLE");
}

TEST_F(StatusPoll, AnyFailedExchangeFailsThePassAndKeepsWhatWasRead) {
    open();
    dev->tune(10370);
    settle();
    // The commands are listed in the order the pass sends them, so the fault comes one step later
    // each round. The presets 1 and -1 are values this station does not give, which shows how far
    // the pass got.
    for (std::uint8_t failing :
         {si47::FM_TUNE_STATUS, si47::GET_PROPERTY, si47::FM_RSQ_STATUS, si47::GET_INT_STATUS}) {
        dev->radio_data.freq = 1;
        dev->radio_data.rssi = -1;
        model.inject_wrong_echo_for(failing);
        EXPECT_FALSE(dev->update_radio_data()) << int(failing);
        EXPECT_EQ(dev->radio_data.freq, failing == si47::FM_TUNE_STATUS ? 1 : 10370)
            << int(failing);
        bool rsq_read = failing == si47::GET_INT_STATUS;
        EXPECT_EQ(dev->radio_data.rssi, rsq_read ? 55 : -1) << int(failing);
    }
    // The drain needs at least eight waiting groups; without this advance FM_RDS_STATUS would not
    // be sent and the injected fault would not be met.
    clock.advance(800ms);
    model.inject_wrong_echo_for(si47::FM_RDS_STATUS);
    EXPECT_FALSE(dev->update_radio_data());
}

TEST_F(StatusPoll, VolumeIsReappliedOnlyAfterTheFadeIn) {
    open();
    // The fade-in that follows open() has to be over before the flag and the volumes are set by
    // hand, or it could change them again.
    ASSERT_TRUE(eventually([&] { return !dev->volume_ramp_active; }));
    dev->target_volume = 50;
    dev->applied_volume = 0;
    dev->volume_ramp_active = true;
    ASSERT_TRUE(dev->update_radio_data());
    EXPECT_EQ(dev->applied_volume, 0);
    dev->volume_ramp_active = false;
    ASSERT_TRUE(dev->update_radio_data());
    EXPECT_EQ(dev->applied_volume, 50);
    EXPECT_EQ(audio->last_level, -602);
}

TEST(VolumeLevel, FollowsTheRuleInHundredthsOfADecibel) {
    // The levels are 2000 * log10(volume / 100), cut towards zero: 2 gives -3397.9 and so -3397,
    // 75 gives -249.9 and so -249. Zero, which has no logarithm, is -10000, and a volume above 100
    // counts as 100.
    const std::pair<std::uint32_t, std::int32_t> table[] = {
        {0, -10000}, {1, -4000}, {2, -3397}, {10, -2000}, {25, -1204}, {50, -602},
        {75, -249},  {90, -91},  {99, -8},   {100, 0},    {150, 0}};
    for (auto [volume, level] : table)
        EXPECT_EQ(KVRadioDevice::volume_to_level(volume), level) << volume;
}

TEST_F(StatusPoll, SetVolumeWithoutAGraphChangesNothing) {
    dev->applied_volume = 42;
    EXPECT_FALSE(dev->kv_dsound_setVolume(10));
    EXPECT_EQ(dev->applied_volume, 42);
    open();
    EXPECT_TRUE(dev->kv_dsound_setVolume(150));
    EXPECT_EQ(dev->applied_volume, 100);
    EXPECT_EQ(audio->last_level, 0);
}

TEST_F(StatusPoll, TenFailedPassesInARowCloseTheRadioAndOneGoodPassResetsTheCount) {
    dev->run_status_thread = true;
    dev->poll_period = 2ms;
    open();
    // Nine failures, some good passes, nine more: still open.
    for (int round = 0; round < 2; ++round) {
        // A pass ends at its first failed exchange, so nine wrong echoes make nine failed passes.
        model.inject_wrong_echo(9);
        ASSERT_TRUE(eventually([&] { return model.wrong_echoes_pending() == 0; }));
        // A pass without an RDS drain sends five reports, so twelve more contain at least one
        // whole good pass, which resets the count.
        auto reports = model.status().reports;
        ASSERT_TRUE(eventually([&] { return model.status().reports >= reports + 12; }));
    }
    EXPECT_TRUE(dev->opened);
    model.inject_wrong_echo(10);
    EXPECT_TRUE(eventually([&] { return !dev->opened; }));
    EXPECT_EQ(dev->hid_handle, nullptr);
    EXPECT_FALSE(model.status().client_connected);
    // The window's next attempt opens it again.
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    EXPECT_TRUE(dev->CloseFMRadio());
}

TEST_F(StatusPoll, TheStatusThreadPublishesTheStationAndItsRds) {
    dev->run_status_thread = true;
    open();
    dev->tune(9030);
    // Let the emulated receiver's time run until the name is on air.
    std::string ps;
    for (int i = 0; i < 200 && ps.empty(); ++i) {
        // The clock moves the receiver's time, and the sleep gives the status thread real time to
        // poll. 200 rounds are at most 4 s on air.
        clock.advance(20ms);
        std::this_thread::sleep_for(2ms);
        ps = dev->radio_data.texts().ps;
    }
    EXPECT_EQ(ps, "KELVO FM");
    EXPECT_EQ(dev->radio_data.freq, 9030);
    EXPECT_TRUE(dev->CloseFMRadio());
    // The close has joined the thread; a std::thread still joinable when destroyed would end the
    // program.
    EXPECT_FALSE(dev->radio_data_thread_handle.joinable());
}

TEST_F(StatusPoll, TheStatusThreadPublishesTheStationRecordAndTellsItsObserver) {
    dev->run_status_thread = true;
    open();
    std::mutex m;
    std::vector<std::thread::id> callers;
    dev->set_rds_group_observer([&](const rds::Group&, const rds::StationRecord&) {
        // The observer runs on the status thread while the vector belongs to this one, hence the
        // lock on both sides.
        std::lock_guard lock(m);
        callers.push_back(std::this_thread::get_id());
    });
    dev->tune(9030);
    rds::StationRecord station;
    for (int i = 0; i < 300 && (!station.pi || station.ps.empty()); ++i) {
        clock.advance(20ms);
        std::this_thread::sleep_for(2ms);
        station = dev->radio_data.station();
    }
    EXPECT_EQ(station.pi, 0xD3B2); // the band's PI for 90.3 MHz
    EXPECT_EQ(station.ps, "KELVO FM");
    // The observer refers to the local mutex and vector, so it is removed before they go out of
    // scope.
    dev->set_rds_group_observer({});
    {
        std::lock_guard lock(m);
        ASSERT_FALSE(callers.empty());
        for (const auto& id : callers) EXPECT_NE(id, std::this_thread::get_id());
    }
    EXPECT_TRUE(dev->CloseFMRadio());
}

TEST_F(StatusPoll, AnUnpluggedTunerIsClosedByTheStatusThread) {
    dev->run_status_thread = true;
    dev->poll_period = 2ms;
    open();
    model.set_plugged(false);
    EXPECT_TRUE(eventually([&] { return !dev->opened; }));
    // A connection left behind would keep the tuner held, and the open below would not find it
    // free.
    EXPECT_EQ(backend->open_connections, 0);
    model.set_plugged(true);
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    dev->CloseFMRadio();
}

} // namespace
} // namespace kv::test
