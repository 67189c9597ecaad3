// SPDX-License-Identifier: MIT
// The hidraw backend against its contract, through a stand-in for hidapi (fake_hidapi.h): bounded
// writes and reads, whole reports only, a device that vanishes, the walk of the first 64
// interfaces, and late answers that never reach a later exchange.

#include "tests/device/fake_hidapi.h"

#include "device/kv_radio_device.h"
#include "proto/si47xx.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

class HidapiBackend : public ::testing::Test {
  protected:
    // `count` interfaces, of which the one at `tuner_at` (if any) is the tuner.
    void list(int count, int tuner_at) {
        std::vector<fake_hidapi::Interface> interfaces;
        for (int i = 0; i < count; ++i) {
            auto path = dir.file("hidraw" + std::to_string(i));
            std::ofstream{path};
            if (i == tuner_at)
                interfaces.push_back({path, proto::kVendorId, proto::kProductId});
            else
                interfaces.push_back({path, 0x046D, static_cast<std::uint16_t>(i)});
        }
        fake_hidapi::reset(std::move(interfaces));
    }
    std::unique_ptr<KVRadioDevice> make_device() {
        auto d = std::make_unique<KVRadioDevice>(
            std::vector<std::shared_ptr<HidBackend>>{make_hidapi_backend()},
            make_silent_audio_graph());
        d->run_status_thread = false;
        d->exchange_timeout = 200ms;
        return d;
    }
    // An open radio on a tuner that answers at once.
    std::unique_ptr<KVRadioDevice> open_device() {
        list(1, 0);
        auto d = make_device();
        EXPECT_EQ(d->OpenFMRadio(), OpenResult::Ok) << d->last_failure();
        return d;
    }
    // How long `fn` took.
    template <class F> static std::chrono::milliseconds timed(F fn) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - t0);
    }

    TempDir dir;
};

TEST_F(HidapiBackend, OnlyTheFirst64InterfacesAreExamined) {
    const struct {
        int count, tuner_at;
        bool found;
    } cases[] = {{1, 0, true}, {70, 63, true}, {70, 64, false}, {64, -1, false}};
    for (auto c : cases) {
        list(c.count, c.tuner_at);
        auto dev = make_device();
        EXPECT_EQ(dev->OpenFMRadio() == OpenResult::Ok, c.found)
            << c.count << " interfaces, the tuner at " << c.tuner_at;
        // Only the tuner's interface is ever opened.
        EXPECT_EQ(fake_hidapi::opens(), c.found ? 1 : 0);
        dev->CloseFMRadio();
        EXPECT_EQ(fake_hidapi::closes(), fake_hidapi::opens());
    }
}

TEST_F(HidapiBackend, AnswersAreReadWhole) {
    auto dev = open_device();
    fake_hidapi::Behaviour b;
    b.reply = {0x80, 0x00, 0x25, 0x30}; // FM_TUNE_STATUS: 95.20 MHz
    fake_hidapi::set_behaviour(b);
    std::uint8_t resp[16] = {};
    ASSERT_TRUE(dev->Si47_send_command(resp, si47::FM_TUNE_STATUS, 0x00));
    EXPECT_EQ(resp[2] * 256 + resp[3], 9520);
    auto out = fake_hidapi::written().back();
    ASSERT_EQ(out.size(), 33u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], proto::SI47_PASSTHROUGH);
    EXPECT_EQ(out[2], si47::FM_TUNE_STATUS);
}

TEST_F(HidapiBackend, FailedExchangesSayWhyAndLeaveTheCallersBufferAlone) {
    struct Case {
        const char* name;
        fake_hidapi::Behaviour behaviour;
        std::string failure;
    };
    fake_hidapi::Behaviour short_reply, silent, slow_write, vanished;
    short_reply.reply = {0x80, 0x00, 0x25, 0x30};
    short_reply.reply_size = 10;
    silent.answer = false;
    slow_write.write_blocks = 1500ms;
    vanished.vanished = true;
    const Case cases[] = {
        {"a short report", short_reply, "read: a short report of 10 of 32 bytes"},
        {"no answer", silent, "read: no answer within 200 ms"},
        {"a write that does not end", slow_write, "write: the tuner took nothing within 200 ms"},
        {"the device vanished", vanished, "write: No such device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dev = open_device();
        // The previous answer, from a tuner that still answered, is left in the report buffer.
        std::uint8_t resp[16] = {};
        ASSERT_TRUE(dev->Si47_send_command(resp, si47::GET_INT_STATUS));
        fake_hidapi::set_behaviour(c.behaviour);
        std::uint8_t kept[16];
        std::fill(std::begin(kept), std::end(kept), 0xEE);
        std::chrono::milliseconds took =
            timed([&] { EXPECT_FALSE(dev->Si47_send_command(kept, si47::FM_TUNE_STATUS, 0x00)); });
        EXPECT_EQ(dev->last_failure(), "the exchange with the tuner failed: " + c.failure);
        EXPECT_TRUE(
            std::all_of(std::begin(kept), std::end(kept), [](auto b) { return b == 0xEE; }));
        // Each direction gives up after its timeout, well before a stuck write would end.
        EXPECT_LT(took, 1000ms);
        fake_hidapi::set_behaviour({});
        dev->CloseFMRadio();
    }
}

TEST_F(HidapiBackend, AVanishedTunerIsNotFoundAgain) {
    auto dev = open_device();
    fake_hidapi::Behaviour vanished;
    vanished.vanished = true;
    fake_hidapi::set_behaviour(vanished);
    EXPECT_EQ(dev->kv_get_firmware_version(), -1);
    dev->CloseFMRadio();
    fake_hidapi::reset({});
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::NoTuner);
    EXPECT_EQ(dev->last_failure(), "no tuner found");
}

TEST_F(HidapiBackend, ALateAnswerIsDroppedBeforeTheNextWrite) {
    auto dev = open_device();
    fake_hidapi::Behaviour late;
    late.reply = {0x80, 0x00, 0x25, 0x30};
    late.delay = 300ms; // after the 200 ms timeout
    fake_hidapi::set_behaviour(late);
    std::uint8_t resp[16] = {};
    EXPECT_FALSE(dev->Si47_send_command(resp, si47::FM_TUNE_STATUS, 0x00));
    std::this_thread::sleep_for(200ms); // the late answer arrives
    fake_hidapi::Behaviour now;
    now.reply = {0x80, 0x00, 0x00, 0x3F}; // GET_PROPERTY RX_VOLUME: 63
    fake_hidapi::set_behaviour(now);
    ASSERT_TRUE(dev->Si47_send_command(resp, si47::GET_PROPERTY, 0x00, 0x40, 0x00));
    EXPECT_EQ(resp[3], 63);
}

} // namespace
} // namespace kv::test
