// SPDX-License-Identifier: MIT
// libkelvoradio.so over an emulated tuner served on a private virtual bus in this process: what
// each export does with an open and a closed radio, and what the library lets others see. Sound
// is not the subject here: the library plays through its silent audio path.

#include "radio_api.h"
#include "rds/pty_table.h"
#include "sim/bus_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

class RadioLibraryTest : public ::testing::Test {
  protected:
    explicit RadioLibraryTest(sim::TunerOptions options = {})
        : model(std::move(options), clock), server(model, bus.str(), "lib") {}

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        ::setenv("KELVO_TUNER_BUS", bus.str().c_str(), 1);
        ::setenv("KELVO_RADIO_AUDIO", "silent", 1);
        // In the emulated German stations' time zone, whatever the machine's.
        env.set("TZ", "Europe/Berlin");
        api.load(KELVORADIO_PATH);
    }
    void TearDown() override {
        api.unload();
        server.stop();
        ::unsetenv("KELVO_TUNER_BUS");
        ::unsetenv("KELVO_RADIO_AUDIO");
    }

    // Waits until `pred` holds, moving the receiver's time on 20 ms at every look (a real 2 ms
    // passes meanwhile, for the status thread to poll).
    template <class Pred> bool eventually(Pred pred) {
        for (int i = 0; i < 1500; ++i) {
            if (pred()) return true;
            clock.advance(20ms);
            std::this_thread::sleep_for(2ms);
        }
        return pred();
    }

    ScopedEnv env;
    TempDir bus;
    base::ManualClock clock;
    sim::TunerModel model;
    sim::BusServer server;
    RadioApi api;
};

TEST_F(RadioLibraryTest, OnlyTheCExportsAreVisible) {
    // The driver inside is not: neither its classes nor its free functions.
    for (const char* inner :
         {"_ZN2kv13KVRadioDevice11OpenFMRadioEv", "_ZN2kv20default_hid_backendsEv",
          "_ZN2kv24make_default_audio_graphEv"})
        EXPECT_FALSE(::dlsym(api.handle, inner)) << inner;
}

TEST_F(RadioLibraryTest, WithoutATunerNothingOpensAndEveryExportAnswersClosed) {
    TempDir empty_bus;
    ::setenv("KELVO_TUNER_BUS", empty_bus.str().c_str(), 1);
    EXPECT_EQ(api.init(), 0);
    EXPECT_EQ(api.station(), 0);
    EXPECT_EQ(api.seeking(), 0);
    EXPECT_EQ(api.snr(), 0);
    EXPECT_EQ(api.stereo(), 0);
    EXPECT_STREQ(api.ps(), "");
    EXPECT_STREQ(api.rt(), "");
    EXPECT_EQ(api.pty(), -1);
    EXPECT_STREQ(api.pty_name(), "");
    EXPECT_STREQ(api.pi(), "");
    EXPECT_STREQ(api.clock(), "");
    EXPECT_EQ(api.ta(), 0);
    EXPECT_EQ(api.tp(), 0);
    EXPECT_EQ(api.ms(), 0);
    EXPECT_STREQ(api.item_title(), "");
    EXPECT_STREQ(api.item_artist(), "");
    EXPECT_EQ(api.tune(10150), 0);
    EXPECT_EQ(api.seek(-1), 0);
    EXPECT_EQ(api.set_mute(-1), 0);
    EXPECT_EQ(api.deinit(), 0);
    EXPECT_EQ(model.status().reports, 0u);
}

TEST_F(RadioLibraryTest, InitOpensTheTunerAtItsLastStationAndDeinitKeepsTheStationTuned) {
    ASSERT_EQ(api.init(), 1);
    // Known at once: the caller tunes it straight away.
    EXPECT_EQ(api.station(), 8790);
    EXPECT_EQ(api.init(), 1);
    auto s = model.status();
    EXPECT_TRUE(s.client_connected && s.powered && s.antenna);

    ASSERT_EQ(api.tune(10150), 1);
    EXPECT_EQ(api.deinit(), 1);
    EXPECT_TRUE(eventually([&] { return !model.status().client_connected; }));
    EXPECT_EQ(model.flash_station(), 10150);
    EXPECT_FALSE(model.status().antenna);
    EXPECT_EQ(api.station(), 0);
    EXPECT_EQ(api.deinit(), 0);

    ASSERT_EQ(api.init(), 1);
    EXPECT_EQ(api.station(), 10150);
}

TEST_F(RadioLibraryTest, TuningIsReadBackWithTheStationsSignalAndRds) {
    ASSERT_EQ(api.init(), 1);
    ASSERT_EQ(api.tune(10150), 1);
    EXPECT_EQ(api.station(), 10150);
    EXPECT_TRUE(eventually([&] {
        return std::string(api.ps()) == "NEWS 24 " &&
               std::string(api.rt()).starts_with("News around the clock");
    })) << api.ps()
        << " / " << api.rt();
    EXPECT_EQ(api.snr(), 18);
    EXPECT_EQ(api.stereo(), 0);
    // Each text stays readable until the same export is called again on this thread.
    const char* name = api.ps();
    const char* text = api.rt();
    EXPECT_STREQ(name, "NEWS 24 ");
    EXPECT_TRUE(std::string(text).starts_with("News around the clock"));

    ASSERT_EQ(api.tune(10370), 1);
    EXPECT_STREQ(api.ps(), ""); // a new station's texts start empty
    EXPECT_TRUE(eventually([&] { return api.stereo() == 1 && api.snr() == 31; }));
    EXPECT_TRUE(eventually([&] { return std::string(api.ps()) == "ROCK ON "; }));

    // AM values are not for this tuner; FM beyond the band tunes its top.
    EXPECT_EQ(api.tune(1000), 0);
    EXPECT_EQ(api.station(), 10370);
    EXPECT_EQ(api.tune(20000), 1);
    EXPECT_TRUE(eventually([&] { return model.status().freq == 10800; }));
    EXPECT_EQ(api.station(), 10800);
}

// What else the emulated stations send, decoded by the driver: 87.9 MHz is a traffic programme
// playing music, 101.5 MHz news (speech), 103.7 MHz tags its song's title with RadioText Plus.
TEST_F(RadioLibraryTest, TheStationsProgrammeTypePiFlagsAndItem) {
    ASSERT_EQ(api.init(), 1);
    EXPECT_TRUE(eventually([&] { return std::string(api.pi()) == "D3A1" && api.ms() == 1; }))
        << api.pi();
    EXPECT_EQ(api.pty(), 10);
    // The name is the RDS table's: the region's (the time zone is German), and the ECC's once a
    // 1A group names Germany.
    const std::string pop(rds::pty_name(10, rds::PtyTable::Rds));
    EXPECT_TRUE(eventually([&] { return api.pty_name() == pop; })) << api.pty_name();
    EXPECT_EQ(api.tp(), 1);
    EXPECT_EQ(api.ta(), 0);
    EXPECT_STREQ(api.item_title(), ""); // a station name tag is no item
    // The station's clock: the emulator sends the machine's own time, in its local time. A clock
    // group sent late in a minute and read early in the next shows the minute before.
    EXPECT_TRUE(eventually([&] { return *api.clock() != '\0'; }));
    const auto local_minute = [](std::time_t t) {
        std::tm tm{};
        ::localtime_r(&t, &tm);
        char text[8];
        std::strftime(text, sizeof text, "%H:%M", &tm);
        return std::string(text);
    };
    const std::time_t now = std::time(nullptr);
    const std::string shown = api.clock();
    EXPECT_TRUE(shown == local_minute(now) || shown == local_minute(now - 60)) << shown;

    ASSERT_EQ(api.tune(10150), 1);
    EXPECT_STREQ(api.pi(), ""); // a new station starts afresh
    EXPECT_EQ(api.pty(), -1);
    EXPECT_TRUE(eventually([&] { return std::string(api.pi()) == "D3D4" && api.pty() == 1; }));
    EXPECT_TRUE(eventually([&] { return api.tp() == 0 && api.ms() == 0; }));

    ASSERT_EQ(api.tune(10370), 1);
    EXPECT_TRUE(eventually([&] { return std::string(api.item_title()) == "Highway Star"; }))
        << api.item_title();
    EXPECT_STREQ(api.item_artist(), "");
    EXPECT_EQ(api.pty(), 11);

    api.deinit();
    EXPECT_EQ(api.pty(), -1);
    EXPECT_STREQ(api.pi(), "");
    EXPECT_STREQ(api.clock(), "");
    EXPECT_STREQ(api.item_title(), "");
}

TEST_F(RadioLibraryTest, ASeekStartsAndReturnsWithoutWaitingForTheStation) {
    ASSERT_EQ(api.init(), 1);
    ASSERT_EQ(api.tune(10150), 1);
    struct Case {
        std::int32_t direction;
        std::int32_t found;
    };
    for (const auto& c : {Case{-1, 10370}, Case{0, 10150}, Case{5, 10370}, Case{-1, 10570},
                          Case{-1, 10790}, Case{-1, 8790}}) {
        ASSERT_EQ(api.seek(c.direction), 1);
        // The receiver's time stands still until the test moves it: the seek is still running,
        // and the library says so until it has read where the seek stopped.
        EXPECT_TRUE(model.status().seek_running) << c.direction;
        EXPECT_EQ(api.seeking(), 1) << c.direction;
        EXPECT_TRUE(eventually([&] { return api.seeking() == 0; })) << c.direction;
        EXPECT_EQ(api.station(), c.found) << c.direction;
        EXPECT_FALSE(model.status().seek_running) << c.direction;
    }
    ASSERT_EQ(api.seek(-1), 1);
    api.deinit();
    EXPECT_EQ(api.seeking(), 0);
}

TEST_F(RadioLibraryTest, ARadioClosedByLosingTheTunerOpensAgainWhenItComesBack) {
    ASSERT_EQ(api.init(), 1);
    ASSERT_EQ(api.tune(9030), 1);
    server.unplug();
    // The driver's status thread closes the radio after ten failed polls; init looks afresh.
    EXPECT_TRUE(eventually([&] { return api.init() == 0; }));
    EXPECT_EQ(api.tune(10150), 0);
    server.replug();
    EXPECT_TRUE(eventually([&] { return api.init() == 1; }));
    // The tuner was gone when the radio closed, so it could not keep 90.3: it comes back at the
    // station it had kept before.
    EXPECT_EQ(api.station(), 8790);
}

// A German station that sends its letters by the RDS table ("ö" is 0x97), as MDR does.
sim::TunerOptions accented_band() {
    sim::TunerOptions options;
    sim::Station s;
    s.freq = 9030;
    s.ps = "H\x97RER   ";
    s.rt = {"H\x97rerservice: 0800-218 16 16"};
    s.pi = 0xD6F1;
    s.ecc = 0xE0;
    s.rssi = 50;
    s.snr = 30;
    options.band = {s};
    return options;
}

class AccentedStation : public RadioLibraryTest {
  protected:
    AccentedStation() : RadioLibraryTest(accented_band()) {}
};

// The texts reach the plug-in in the system's code page, which it reads them in: read by the RDS
// table, or passed on as received where the station's bytes are the code page's.
TEST_F(AccentedStation, TextsAreHandedOnInTheCodePageAsKelvoRdsCharsetSays) {
    const struct {
        const char* code_page;
        const char* charset; // null: unset
        const char* ps;
        const char* rt;
    } cases[] = {
        {"CP1252", nullptr, "H\xF6RER   ", "H\xF6rerservice: 0800-218 16 16"},
        {"CP1252", "rds", "H\xF6RER   ", "H\xF6rerservice: 0800-218 16 16"},
        {"CP1252", "codepage", "H\x97RER   ", "H\x97rerservice: 0800-218 16 16"},
        {"CP1251", nullptr, "H\x97RER   ", "H\x97rerservice: 0800-218 16 16"}, // Cyrillic: as sent
        {"CP1251", "rds", "H?RER   ", "H?rerservice: 0800-218 16 16"},         // no "ö" in CP1251
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code_page) + " " + (c.charset ? c.charset : "unset"));
        ScopedEnv row_env;
        row_env.set("KELVO_CODE_PAGE", c.code_page);
        row_env.set("KELVO_RDS_CHARSET", c.charset);
        ASSERT_EQ(api.init(), 1);
        EXPECT_TRUE(eventually([&] {
            return std::string(api.ps()) == c.ps && std::string(api.rt()).starts_with(c.rt);
        })) << api.ps()
            << " / " << api.rt();
        api.deinit();
    }
}

} // namespace
} // namespace kv::test
