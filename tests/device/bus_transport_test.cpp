// SPDX-License-Identifier: MIT
// The driver over the virtual bus, with an emulated tuner served in this process.

#include "proto/si47xx.h"
#include "proto/virtual_bus.h"
#include "sim/bus_server.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

#include "device/kv_radio_device.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// Runs the driver against a tuner model served through sockets in a temporary directory. The
// constructor starts the server as "t1", and make_device builds a driver whose one backend looks
// in that same directory, so the two sides meet through the files there. Tests steer the server
// with the text commands of control() and hold the driver's results against model.status(). The
// order of the members matters: server is built from model and dir, and model from clock.
class BusTransport : public ::testing::Test {
  protected:
    BusTransport() : model(sim::TunerOptions{}, clock), server(model, dir.str(), "t1") {
        std::string error;
        // ADD_FAILURE is not fatal, so the test body still runs after a failed start; gtest's
        // fatal assertions cannot be used in a constructor.
        if (!server.start(&error)) ADD_FAILURE() << error;
    }
    std::unique_ptr<KVRadioDevice> make_device() {
        auto d = std::make_unique<KVRadioDevice>(
            std::vector<std::shared_ptr<HidBackend>>{make_bus_backend(dir.str())},
            make_silent_audio_graph());
        // The timeout tests depend on this value, both for their time bounds and for the "within
        // 200 ms" in the failure text.
        d->exchange_timeout = 200ms;
        return d;
    }

    TempDir dir;
    base::ScaledClock clock;
    sim::TunerModel model;
    sim::BusServer server;
};

TEST_F(BusTransport, OpensExchangesAndCloses) {
    auto dev = make_device();
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    EXPECT_EQ(dev->firmware_version, 0x13);
    EXPECT_TRUE(model.status().client_connected);
    dev->CloseFMRadio();
    // The tuner notices the client is gone.
    for (int i = 0; i < 100 && model.status().client_connected; ++i)
        std::this_thread::sleep_for(10ms);
    // The wait above ends after 100 rounds of 10 ms, so a server that misses the disconnect fails
    // here after about a second instead of hanging.
    EXPECT_FALSE(model.status().client_connected);
}

TEST_F(BusTransport, ASecondClientIsRefused) {
    auto first = make_device();
    auto second = make_device();
    ASSERT_EQ(first->OpenFMRadio(), OpenResult::Ok);
    EXPECT_EQ(second->OpenFMRadio(), OpenResult::NoTuner);
    // NoTuner is also the result when nothing is on the bus, so only this text tells a held tuner
    // from a missing one.
    EXPECT_EQ(second->last_failure(), "the tuner at " + server.report_socket_path() +
                                          " could not be opened: held by another program");
    first->CloseFMRadio();
    // The server learns of the close a little later; opening before that could still meet the old
    // client.
    for (int i = 0; i < 100 && model.status().client_connected; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(second->OpenFMRadio(), OpenResult::Ok);
    second->CloseFMRadio();
}

TEST_F(BusTransport, AHungTunerTimesOutAndAnswersAgainOnceItRecovers) {
    auto dev = make_device();
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    server.control("hang");
    std::uint8_t resp[32] = {};
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(dev->STM32_send_command(proto::STM32_GET_FW_VERSION, resp, nullptr));
    auto took = std::chrono::steady_clock::now() - t0;
    // The lower bound shows that the full timeout was waited for, the upper one that the wait is
    // bounded, with room for a slow machine.
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 2s);
    EXPECT_EQ(dev->last_failure(),
              "the exchange with the tuner failed: read: no answer within 200 ms");
    server.control("unhang");
    std::uint8_t r16[16] = {};
    // Asks for property 0x4000, the receiver volume: a zero byte, then the high and low byte of
    // the number. The value comes back high byte first in bytes 2 and 3, so 63 stands in r16[3].
    EXPECT_TRUE(dev->Si47_send_command(r16, si47::GET_PROPERTY, 0x00, 0x40, 0x00));
    EXPECT_EQ(r16[3], 63);
    dev->CloseFMRadio();
}

// An answer that comes after its exchange gave up must not be taken for the answer to a later
// command: every receiver answer echoes the same byte, so nothing else would tell them apart.
TEST_F(BusTransport, AfterALateAnswerTheStatusThreadPublishesTheTunersTrueValues) {
    auto dev = make_device();
    dev->exchange_timeout = 3000ms; // as in use
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    auto true_values = [&] {
        auto st = model.status();
        return dev->radio_data.freq == st.freq && dev->radio_data.rx_volume == st.rx_volume;
    };
    // Start from values known to be right, so that a mismatch later can only come from what
    // follows.
    ASSERT_TRUE(eventually(true_values, 2s));
    // One exchange of the status thread is answered 3.5 s late, after it has timed out.
    auto reports = model.status().reports;
    EXPECT_EQ(server.control("slow 3500"), "ok");
    // A risen report count shows that a command reached the tuner while it was slow; the delay can
    // then be lifted for the later ones.
    ASSERT_TRUE(eventually([&] { return model.status().reports > reports; }, 2s));
    EXPECT_EQ(server.control("slow 0"), "ok");
    // 3000 ms until the exchange gives up and 500 ms more until its answer comes leave about 1000
    // ms for ordinary passes.
    std::this_thread::sleep_for(4500ms); // the timeout, the late answer, a few passes
    // Pass after pass, what is published is what the tuner says.
    for (int i = 0; i < 50; ++i) {
        auto st = model.status();
        // A stale answer taken for the next command's would put foreign bytes into these fields.
        ASSERT_EQ(dev->radio_data.freq, st.freq) << "sample " << i;
        ASSERT_EQ(dev->radio_data.rx_volume, st.rx_volume) << "sample " << i;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(dev->opened);
    dev->CloseFMRadio();
}

TEST_F(BusTransport, UnplugFailsAtOnceRemovesTheSocketAndReplugComesBack) {
    auto dev = make_device();
    ASSERT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    EXPECT_EQ(server.control("unplug"), "ok");
    EXPECT_FALSE(std::filesystem::exists(server.report_socket_path()));
    std::uint8_t r16[16];
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(dev->Si47_send_command(r16, si47::GET_INT_STATUS));
    // 150 ms is below the 200 ms exchange timeout, so the failure was reported and not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 150ms);
    EXPECT_EQ(dev->last_failure(),
              "the exchange with the tuner failed: write: the tuner was unplugged");
    dev->CloseFMRadio();
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::NoTuner);
    EXPECT_EQ(dev->last_failure(), "no tuner found");
    EXPECT_EQ(server.control("replug"), "ok");
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    dev->CloseFMRadio();
}

TEST_F(BusTransport, ControlChannelAnswersStatusAndRefusesNonsense) {
    auto st = server.control("status");
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(st.rfind("ok freq=", 0), 0u) << st;
    EXPECT_NE(st.find("client=0"), std::string::npos);
    EXPECT_EQ(server.control("explode"), "error unknown command");
    EXPECT_EQ(server.control("wrong-echo -3"), "error count must not be negative");
}

TEST_F(BusTransport, OnlyTheFirst64InterfacesOnTheBusAreExamined) {
    // Other devices sort before the tuner ("t1...").
    for (int i = 0; i < 64; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "a%02d", i);
        // An empty plain file is enough to use up a place, as the name carries the ids; vendor
        // 0x1234 keeps it from being taken for the tuner.
        std::ofstream(
            dir.file(bus::report_socket_name(name, {0x1234, static_cast<std::uint16_t>(i)})));
    }
    auto dev = make_device();
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::NoTuner);
    // With 63 names left before it, the tuner is the 64th and the last to be examined.
    std::filesystem::remove(dir.file(bus::report_socket_name("a00", {0x1234, 0})));
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::Ok);
    dev->CloseFMRadio();
}

TEST(BusNames, ReportSocketNamesCarryTheIds) {
    auto name = bus::report_socket_name("tuner-1", {0x8D88, 0x0055});
    EXPECT_EQ(name, "tuner-1.8d88-0055.sock");
    auto ids = bus::parse_report_socket_name(name);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->vendor_id, 0x8D88);
    EXPECT_EQ(ids->product_id, 0x0055);
    // In turn: another suffix, a digit that is not hexadecimal, no name before the ids, nothing
    // but the suffix, and an underscore between the ids.
    for (const char* bad :
         {"tuner-1.ctl", "x.8d88-005g.sock", "8d88-0055.sock", ".sock", "a.8d88_0055.sock"})
        EXPECT_FALSE(bus::parse_report_socket_name(bad)) << bad;
}

} // namespace
} // namespace kv::test
