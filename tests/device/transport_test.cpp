// SPDX-License-Identifier: MIT
// The command transport and the open and close sequences, against the in-process emulator.

#include "proto/si47xx.h"
#include "tests/support/device_fixture.h"
#include "tests/support/scoped_env.h"

#include <array>
#include <future>

namespace kv::test {
namespace {

using namespace std::chrono_literals;
using proto::Report;

// Checks the bytes that the send commands put into a report, what they do with the answer, and
// what opening and closing the radio send and release. The emulated tuner logs the reports it
// receives, while the backend counts opens, writes and open connections, which is how a test shows
// that nothing was sent or left open. The closing tests build devices and backends of their own to
// see which HID interface the walk picks. Expected reports are made here from their leading bytes,
// with the rest set to one fill value.
Report report(std::initializer_list<std::uint8_t> head, std::uint8_t fill = 0) {
    Report r;
    r.fill(fill);
    std::size_t i = 0;
    for (auto b : head) r[i++] = b;
    return r;
}

class Transport : public DeviceFixture {};

TEST_F(Transport, ReportsLeaveUndefinedBytesAsThePreviousReportLeftThem) {
    open();
    std::size_t start = model.received().size();

    // The arguments take the distinct values 0xA0 to 0xBE, none of them zero, so a byte left over
    // from this report can be recognised in the later ones.
    std::uint8_t args[31];
    for (int i = 0; i < 31; ++i) args[i] = static_cast<std::uint8_t>(0xA0 + i);
    std::uint8_t resp[32];
    ASSERT_TRUE(dev->STM32_send_command(proto::STM32_GET_FW_VERSION, resp, args));
    std::uint8_t r16[16];
    // 0x27 and 0xA6 are the frequency, high byte first: 0x27A6 is 10150, or 101.5 MHz.
    ASSERT_TRUE(dev->Si47_send_command(r16, si47::FM_TUNE_FREQ, 0x00, 0x27, 0xA6, 0x00, 0x00));
    ASSERT_TRUE(dev->STM32_send_command(proto::STM32_ANT_ON, nullptr, nullptr));

    auto got = received_since(start);
    ASSERT_EQ(got.size(), 3u);
    // The argument block fills bytes 2..32.
    Report first = report({0x00, 0x41});
    for (int i = 0; i < 31; ++i) first[2 + i] = args[i];
    EXPECT_EQ(got[0], first);
    // A receiver command writes bytes 0..9; 10..32 still hold the argument block's tail.
    Report second = first;
    // The call gives five arguments, for bytes 3..7; bytes 8 and 9 are sent as zero all the same
    // and do not keep the old values.
    const std::uint8_t head[] = {0x00, 0x36, 0x20, 0x00, 0x27, 0xA6, 0x00, 0x00, 0x00, 0x00};
    std::copy(std::begin(head), std::end(head), second.begin());
    EXPECT_EQ(got[1], second);
    // A microcontroller command without arguments changes byte 1 only.
    Report third = second;
    // Byte 2 therefore still holds 0x20, the receiver command of the report before, though it
    // means nothing to this command.
    third[1] = 0x38;
    EXPECT_EQ(got[2], third);
}

TEST_F(Transport, ReceiverCommandLayoutAndResponse) {
    open();
    std::size_t start = model.received().size();
    std::uint8_t resp[16] = {};
    // After a zero byte come the high and low bytes of the property's number, 0x4000.
    ASSERT_TRUE(dev->Si47_send_command(resp, si47::GET_PROPERTY, 0x00, 0x40, 0x00));
    auto got = received_since(start);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][1], 0x36);
    EXPECT_EQ(got[0][2], si47::GET_PROPERTY);
    EXPECT_EQ(got[0][3], 0x00);
    EXPECT_EQ(got[0][4], 0x40);
    EXPECT_EQ(got[0][5], 0x00);
    // The answer is masked because other status bits may be set beside this one.
    EXPECT_EQ(resp[0] & si47::STATUS_CTS, si47::STATUS_CTS);
    EXPECT_EQ(resp[3], 63); // RX_VOLUME's power-up value, RESP3
}

TEST_F(Transport, WrongEchoFailsAndLeavesTheCallersBufferUntouched) {
    open();
    std::uint8_t r16[16];
    // The fill makes a partial copy visible: a single byte taken from the rejected answer would
    // break the check below.
    std::fill(std::begin(r16), std::end(r16), 0xEE);
    model.inject_wrong_echo(1);
    EXPECT_FALSE(dev->Si47_send_command(r16, si47::GET_INT_STATUS));
    EXPECT_TRUE(std::all_of(std::begin(r16), std::end(r16), [](auto b) { return b == 0xEE; }));
    // The echo repeats byte 1 of the report, so the message names the pass-through code 0x36 and
    // not the receiver command inside it.
    EXPECT_EQ(dev->last_failure(), "the tuner answered command 0x36 with 0x37");

    std::uint8_t r32[32];
    std::fill(std::begin(r32), std::end(r32), 0xEE);
    model.inject_wrong_echo(1);
    EXPECT_FALSE(dev->STM32_send_command(proto::STM32_GET_FW_VERSION, r32, nullptr));
    EXPECT_TRUE(std::all_of(std::begin(r32), std::end(r32), [](auto b) { return b == 0xEE; }));

    // No retry: the next exchange works again.
    EXPECT_TRUE(dev->STM32_send_command(proto::STM32_GET_FW_VERSION, r32, nullptr));
    // Byte 0 is the echo of the command, and the version follows it in byte 1.
    EXPECT_EQ(r32[0], 0x41);
    EXPECT_EQ(r32[1], 0x13);
}

TEST_F(Transport, CommandGateClosedMeansNoIoAndNoLockForReceiverCommands) {
    std::uint8_t r16[16];
    std::uint8_t r32[32];
    // The fixture has not opened the radio yet, so these calls must fail before they reach the
    // backend.
    EXPECT_FALSE(dev->Si47_send_command(r16, si47::GET_INT_STATUS));
    EXPECT_FALSE(dev->Si47_REAL_send_command(r16, si47::GET_INT_STATUS));
    EXPECT_FALSE(dev->STM32_send_command(proto::STM32_ANT_ON, r32, nullptr));
    EXPECT_EQ(backend->writes, 0);

    // With the lock held elsewhere, a receiver command on a closed radio still returns at once.
    std::unique_lock held(KVRadioDevice::si47_send_command_CriticalSection);
    // The lock is a static member, shared by all devices, and this thread holds it. The call on
    // the other thread can return only if the closed radio is noticed before the lock is asked
    // for.
    auto result = std::async(std::launch::async,
                             [&] { return dev->Si47_send_command(r16, si47::GET_INT_STATUS); });
    ASSERT_EQ(result.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(result.get());
}

TEST_F(Transport, OpenSequenceSendsItsCommandsInOrder) {
    ScopedEnv env;
    // The region comes from the time zone, and Berlin leads to the 50 µs de-emphasis checked
    // below. It is set before the open, which writes that property.
    env.set("TZ", "Europe/Berlin");
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    auto got = model.received();
    std::vector<std::array<int, 4>> seen; // byte 1; for pass-through the command and ARG2, ARG3
    for (auto& r : got) {
        // With receiver command 0x12, bytes 4 and 5 are the property's number, high byte first:
        // 0x15 and 2 stand for 0x1502. Elsewhere these bytes may be left over from an earlier
        // report, so -1 takes their place.
        if (r[1] == 0x36)
            seen.push_back({r[1], r[2], r[2] == 0x12 ? r[4] : -1, r[2] == 0x12 ? r[5] : -1});
        else
            seen.push_back({r[1], -1, -1, -1});
    }
    // rds_init's three properties in order, then the region's de-emphasis.
    const std::vector<std::array<int, 4>> want = {
        {0x41, -1, -1, -1},    {0x38, -1, -1, -1},    {0x42, -1, -1, -1},    {0x36, 0x20, -1, -1},
        {0x36, 0x12, 0x15, 0}, {0x36, 0x12, 0x15, 1}, {0x36, 0x12, 0x15, 2}, {0x36, 0x12, 0x11, 0}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(model.property(si47::FM_RDS_INT_SOURCE), 0x0001);
    // This is the number of groups that one pass of the status poll drains; the two have to agree.
    EXPECT_EQ(model.property(si47::FM_RDS_INT_FIFO_COUNT), 8);
    // RDS on with no block error threshold: every group reaches the FIFO with its error levels, for
    // the station decoder (the window's name and text still pass over a group with an
    // uncorrectable block, as thresholds of 2 would have).
    EXPECT_EQ(model.property(si47::FM_RDS_CONFIG), 0xFF01);
    EXPECT_EQ(model.property(si47::FM_DEEMPHASIS), si47::DEEMPHASIS_50US);
    EXPECT_TRUE(dev->opened);
    EXPECT_FALSE(dev->opening);
    EXPECT_EQ(dev->firmware_version, 0x13);
    EXPECT_EQ(audio->builds, 1);
    EXPECT_EQ(audio->runs, 1);
}

TEST_F(Transport, OpenOnAnOpenRadioReturnsOneWithoutIo) {
    open();
    int writes = backend->writes;
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::AlreadyOpen);
    EXPECT_EQ(backend->writes, writes);
    // Not even a second connection was tried.
    EXPECT_EQ(backend->opens, 1);
}

TEST_F(Transport, NoTunerGivesFourAndReleasesEverythingWithoutIo) {
    backend->entries.clear();
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::NoTuner);
    EXPECT_EQ(dev->last_failure(), "no tuner found");
    EXPECT_EQ(backend->writes, 0);
    EXPECT_FALSE(dev->opened);
    EXPECT_EQ(dev->hid_handle, nullptr);
    // A radio that is not open has the version -1, the same as after a close.
    EXPECT_EQ(dev->firmware_version, -1);
}

TEST_F(Transport, AudioFailureGivesThreeAndClosesTheTunerWithoutIo) {
    audio->fail_build = true;
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::AudioFailed);
    EXPECT_EQ(dev->last_failure(),
              "the audio path could not be built: the test's audio graph refuses to build");
    // The audio path has to stand before the first command goes out, so a failed build leaves
    // nothing on the tuner to undo.
    EXPECT_EQ(backend->writes, 0);
    EXPECT_EQ(backend->open_connections, 0);
    EXPECT_EQ(dev->hid_handle, nullptr);
    EXPECT_FALSE(dev->opened);
    EXPECT_FALSE(model.status().client_connected);
    // The window tries again later, and then it works.
    audio->fail_build = false;
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
}

TEST_F(Transport, CloseStoresTheStationDeinitialisesAndReleases) {
    open();
    // The close stores the published frequency, so setting the field is enough and no tuning is
    // needed.
    dev->radio_data.freq = 10370;
    std::size_t start = model.received().size();
    EXPECT_TRUE(dev->CloseFMRadio());
    auto got = received_since(start);
    // The station is stored first, while the tuner is still up; the other two commands then leave
    // antenna and power off, as the model's status shows below.
    ASSERT_EQ(got.size(), 3u);
    // The frequency goes high byte first: 10370 is 0x2882, so byte 2 is 0x28 and byte 3 is 0x82.
    EXPECT_EQ(got[0][1], 0x43);
    EXPECT_EQ(got[0][2], 10370 >> 8);
    EXPECT_EQ(got[0][3], 10370 & 0xFF);
    // Here the rest of the report is cleared, unlike the commands that leave old bytes in place.
    EXPECT_TRUE(std::all_of(got[0].begin() + 4, got[0].end(), [](auto b) { return b == 0; }));
    EXPECT_EQ(got[1][1], 0x40);
    EXPECT_EQ(got[2][1], 0x39);
    EXPECT_EQ(model.flash_station(), 10370);
    EXPECT_FALSE(model.status().antenna);
    EXPECT_FALSE(model.status().powered);
    EXPECT_EQ(dev->firmware_version, -1);
    EXPECT_FALSE(dev->opened);
    EXPECT_FALSE(dev->closing);
    EXPECT_EQ(dev->hid_handle, nullptr);
    EXPECT_EQ(backend->open_connections, 0);
    EXPECT_GE(audio->teardowns, 1);
}

TEST_F(Transport, SecondClientSeesTheTunerAsAbsent) {
    open();
    // Both devices share one backend and so compete for the same tuner. A held tuner has no result
    // of its own: it counts as NoTuner until the first device closes.
    KVRadioDevice other({backend}, make_silent_audio_graph());
    EXPECT_EQ(other.OpenFMRadio(), OpenResult::NoTuner);
    dev->CloseFMRadio();
    EXPECT_EQ(other.OpenFMRadio(), OpenResult::Ok);
    other.CloseFMRadio();
}

TEST_F(Transport, UnplugFailsExchangesAtOnceAndReplugOpensAgain) {
    open();
    model.set_plugged(false);
    std::uint8_t r16[16];
    EXPECT_FALSE(dev->Si47_send_command(r16, si47::GET_INT_STATUS));
    EXPECT_EQ(dev->last_failure(),
              "the exchange with the tuner failed: write: the tuner was unplugged");
    EXPECT_EQ(dev->kv_get_firmware_version(), -1);
    // The close succeeds although its commands can no longer reach the tuner; otherwise the radio
    // would stay open and could not be opened after the replug.
    EXPECT_TRUE(dev->CloseFMRadio());
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::NoTuner);
    // The unplugged tuner is still listed, so the reason names its path, where an empty list gives
    // "no tuner found".
    EXPECT_EQ(dev->last_failure(), "the tuner at loopback:0 could not be opened: unplugged");
    model.set_plugged(true);
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    EXPECT_TRUE(model.status().antenna);
}

// The walk over HID interfaces: at most 64 are examined, the first match wins.
struct WalkCase {
    const char* name;
    int others_before;   // non-matching interfaces listed first
    int tuners;          // matching interfaces after them
    bool held_first;     // the first tuner is held by another program
    OpenResult expected; // OpenFMRadio's result
    // Counts the tuners alone, not the interfaces: after 63 others the first tuner is still 0. It
    // is -1 where none is opened.
    int expected_tuner;  // which tuner is opened
    const char* failure; // the reason it gives when it fails
};

class InterfaceWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(InterfaceWalk, FindsTheFirstMatchAmongTheFirst64) {
    const auto& c = GetParam();
    base::ManualClock clock;
    // The backend keeps plain pointers to the models. Holding them by unique_ptr keeps those valid
    // when the vector grows, and declaring it before the device lets the models outlive it.
    std::vector<std::unique_ptr<sim::TunerModel>> tuners;
    auto backend = std::make_shared<LoopbackBackend>();
    for (int i = 0; i < c.others_before; ++i)
        backend->add(nullptr, static_cast<std::uint16_t>(0x1000 + i), 0x0001);
    for (int i = 0; i < c.tuners; ++i) {
        tuners.push_back(std::make_unique<sim::TunerModel>(sim::TunerOptions{}, clock));
        backend->add(tuners.back().get());
    }
    if (c.held_first) tuners[0]->set_client_connected(true);
    KVRadioDevice dev({backend}, make_silent_audio_graph());
    EXPECT_EQ(dev.OpenFMRadio(), c.expected);
    EXPECT_EQ(dev.last_failure(), c.failure);
    if (c.expected == OpenResult::Ok) {
        // The check works both ways: the chosen tuner has received reports, and the ones passed
        // over have received none.
        for (int i = 0; i < c.tuners; ++i)
            EXPECT_EQ(tuners[i]->status().reports > 0, i == c.expected_tuner) << "tuner " << i;
    }
    dev.CloseFMRadio();
}

// With 63 others the tuner is the 64th interface and the last one examined; with 64 it lies just
// outside. The reason tells a walk cut short by the limit from one that saw the whole list, and a
// tuner that could not be opened is named by its place, counted from 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, InterfaceWalk,
    ::testing::Values(
        WalkCase{"FirstOfTwoTuners", 0, 2, false, OpenResult::Ok, 0, ""},
        WalkCase{"HeldTunerIsSkipped", 2, 2, true, OpenResult::Ok, 1, ""},
        WalkCase{"TunerAt64thPlace", 63, 1, false, OpenResult::Ok, 0, ""},
        WalkCase{"TunerAt65thPlaceIsNotFound", 64, 1, false, OpenResult::NoTuner, -1,
                 "no tuner among the first 64 HID interfaces"},
        WalkCase{"OnlyOtherDevices", 5, 0, false, OpenResult::NoTuner, -1, "no tuner found"},
        WalkCase{"OnlyTunerHeld", 1, 1, true, OpenResult::NoTuner, -1,
                 "the tuner at loopback:1 could not be opened: held by another program"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(InterfaceWalkAcrossBackends, LaterBackendsCountTowardsTheSameLimit) {
    base::ManualClock clock;
    sim::TunerModel tuner(sim::TunerOptions{}, clock);
    auto first = std::make_shared<LoopbackBackend>();
    // 40 and 24 others fill the 64 places, so the tuner is 65th overall but 25th in its own
    // backend. A limit counted per backend would find it.
    for (int i = 0; i < 40; ++i) first->add(nullptr, 0x2000, static_cast<std::uint16_t>(i));
    auto second = std::make_shared<LoopbackBackend>();
    for (int i = 0; i < 24; ++i) second->add(nullptr, 0x3000, static_cast<std::uint16_t>(i));
    second->add(&tuner);
    KVRadioDevice dev({first, second}, make_silent_audio_graph());
    EXPECT_EQ(dev.OpenFMRadio(), OpenResult::NoTuner);
    // One interface fewer moves the tuner up to the 64th place, and the same device now finds it.
    second->entries.erase(second->entries.begin());
    EXPECT_EQ(dev.OpenFMRadio(), OpenResult::Ok);
    dev.CloseFMRadio();
}

} // namespace
} // namespace kv::test
