// SPDX-License-Identifier: MIT
// ModRadio over a stand-in radio library: start, stop and activation, what a library that cannot
// open or lacks an export does, tuning steps at the band edges, the signal level, the RDS texts,
// and the closed radio calling nothing.

#include "radio_fixture.h"
#include "text/code_page.h"

#include <limits>
#include <optional>

namespace kv::plugin::test {
namespace {

using ModRadioTest = RadioFixture;

// Runs the radio module against a fake library that writes down the calls it receives, so a test
// can compare the exact call sequence as well as the module's state. The usual order is to install
// the fake, create the plug-in with its host, call StartRadio and then SetActive; start_open() and
// activate() shorten that path. Control comes in either through the host's call() or directly
// through ModRadio, whose frequency, mute and open flags are shared by both routes. Time moves
// when a test runs the loop, which is what makes the 500 ms status poll predictable.
TEST_F(ModRadioTest, StartOpensTunesTheStoredFrequencyAndLeavesTheRadioMutedAndInactive) {
    FakeRadioState& lib = install(FAKE_RADIO_FULL);
    std::ofstream(file("Radio.ini"), std::ios::binary) << "10150|0|0\r\n8750,Radio One\r\n";
    create_with_host();
    // The switch is on for "True", "-1" and "1" and off for "0" in these tests. It must be set
    // before StartRadio, because that is where it is read.
    host->variables["=$RadioDebug$"] = "True";

    ASSERT_TRUE(call("StartRadio"));
    // The mute comes last, after tuning, and no kv_GetCurrStation() appears because 10150 from the
    // first field of the file is usable.
    EXPECT_EQ(lib.calls, (Calls{"kv_radio_init()", "kv_FMTune(10150)", "kv_SetMute(-1)"}));
    EXPECT_EQ(ModRadio::DeviceOpen, VariantBool::True);
    EXPECT_EQ(ModRadio::RadioMuted, VariantBool::True);
    EXPECT_EQ(ModRadio::CurrentFreq, 10150);
    EXPECT_FALSE(active());
    EXPECT_EQ(host->log, Calls{"Kelvo---> StartRadio"});
    EXPECT_EQ(*call("Check"), Variant(VariantBool::True));
    EXPECT_TRUE(host->error_screens.empty());

    // A second start initialises nothing and does not retune; it only reads the debug switch.
    host->variables["=$RadioDebug$"] = "0";
    ASSERT_TRUE(call("StartRadio"));
    host->variables["=$RadioDebug$"] = "-1";
    ASSERT_TRUE(call("StartRadio"));
    EXPECT_EQ(lib.calls.size(), 3u);
    // Three starts give two lines: the one with the switch at "0" logs nothing, and the one at
    // "-1" logs again although the radio was already open.
    EXPECT_EQ(host->log, (Calls{"Kelvo---> StartRadio", "Kelvo---> StartRadio"}));
}

// A usable stored frequency lies in 530 to 1710 or 6400 to 10800. The cases 1800 and 10801 sit
// just outside those bands, and 70000 and -1 far outside, so all of them fall back as a missing or
// unreadable file does.
TEST_F(ModRadioTest, WithoutAStoredFrequencyTheStartTunesTheStationTheLibraryReports) {
    // A stored frequency that no band holds counts as none: the library tunes nothing with it.
    const std::optional<std::string> files[] = {std::nullopt,
                                                "",
                                                "0|0|0\r\n8750,Radio One\r\n",
                                                "no number here\r\n",
                                                "70000|1|2\r\n",
                                                "-1|5|7\r\n",
                                                "1800|0|0\r\n",
                                                "10801|0|0\r\n"};
    for (const auto& contents : files) {
        SCOPED_TRACE(contents ? '"' + *contents + '"' : std::string("no file"));
        next_case();
        FakeRadioState& lib = install(FAKE_RADIO_FULL);
        if (contents) std::ofstream(file("Radio.ini"), std::ios::binary) << *contents;
        create_with_host();
        ASSERT_TRUE(call("StartRadio"));
        // The extra kv_GetCurrStation() is the fallback. Its answer, 8790, is sent back through
        // kv_FMTune(), so the library is tuned explicitly in this path too.
        EXPECT_EQ(lib.calls, (Calls{"kv_radio_init()", "kv_GetCurrStation()", "kv_FMTune(8790)",
                                    "kv_SetMute(-1)"}));
        EXPECT_EQ(ModRadio::CurrentFreq, 8790);
    }
}

TEST_F(ModRadioTest, ALibraryThatDoesNotOpenLeavesTheRadioClosed) {
    enum Place { Named, InCurrentFolder, NamedRelative };
    struct Case {
        const char* what;
        const char* library; // null: no library at all
        Place place;
        // The start accepts 1. Both 0 and 2 are refused, so testing the result for non-zero would
        // wrongly open the radio on 2. After a refusal no kv_radio_deinit() follows, as the
        // expected calls show.
        std::int32_t init_result;
        Calls calls;
    };
    const Case cases[] = {
        {"no library", nullptr, Named, 1, {}},
        {"no init export", FAKE_RADIO_WITHOUT_INIT, Named, 1, {}},
        {"init returns 0", FAKE_RADIO_FULL, Named, 0, {"kv_radio_init()"}},
        {"init returns 2", FAKE_RADIO_FULL, Named, 2, {"kv_radio_init()"}},
        // Whoever can write to the current folder does not get their library run.
        {"a library in the current folder", FAKE_RADIO_FULL, InCurrentFolder, 1, {}},
        {"a relative folder named", FAKE_RADIO_FULL, NamedRelative, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        next_case();
        FakeRadioState* lib = nullptr;
        // The pointer stays null for the first case, which is why the later uses of lib are
        // guarded. The two cases that use plant() expect no calls at all, not even
        // kv_radio_init().
        if (c.library) lib = c.place == Named ? &install(c.library) : &plant(c.library);
        if (c.place == NamedRelative)
            ::setenv(RadioLibrary::kFolderVariable,
                     fs::path(RadioLibrary::kRelativePath).parent_path().c_str(), 1);
        if (lib) lib->init_result = c.init_result;
        create_with_host();
        host->variables["=$RadioDebug$"] = "-1";
        // A marker that differs from the 10150 requested below and from the 8790 the fake reports,
        // so a tune or a poll that got through would show in CurrentFreq.
        ModRadio::CurrentFreq = 9030;

        ASSERT_TRUE(call("StartRadio"));
        EXPECT_EQ(ModRadio::DeviceOpen, VariantBool::False);
        EXPECT_EQ(host->log, (Calls{"Kelvo---> StartRadio",
                                    "Kelvo---> API Open failed, device not present?"}));
        // Activation after a failed start changes nothing, so the host's commands are not taken.
        ASSERT_TRUE(call("SetActive", {VariantBool::True}));
        EXPECT_FALSE(active());
        EXPECT_EQ(*call("Check"), Variant(VariantBool::False));
        // One screen for the whole sequence: the failed start and the activation after it must not
        // add up to two.
        EXPECT_EQ(host->error_screens.size(), 1u);
        EXPECT_EQ(label("rdsname"), "");
        std::int32_t f = 10150;
        ASSERT_TRUE(radio->Tune(f));
        // Long enough for two status periods of 500 ms, so a poll running on a closed radio would
        // have changed the frequency or added a library call.
        loop.run_for(1000ms);
        EXPECT_EQ(ModRadio::CurrentFreq, 9030);
        ASSERT_TRUE(call("StopRadio"));
        if (lib) {
            EXPECT_EQ(lib->calls, c.calls);
        }
        // Nothing was saved: the radio never opened.
        EXPECT_FALSE(fs::exists(file("Radio.ini")));
    }
    // The lookup says where it looked, and why a named folder was passed over.
    ::setenv(RadioLibrary::kFolderVariable, "radio", 1);
    auto found = find_radio_library();
    ASSERT_FALSE(found);
    EXPECT_NE(
        found.error().message.find("KELVO_RADIO_LIBRARY_DIR=\"radio\" is not an absolute path"),
        std::string::npos)
        << found.error().message;
}

// Activation does not start the radio on demand. The library is installed and could be loaded, yet
// it stays unloaded until StartRadio asks for it.
TEST_F(ModRadioTest, SetActiveBeforeStartChangesNothing) {
    FakeRadioState& lib = install(FAKE_RADIO_FULL);
    create_with_host();
    ASSERT_TRUE(call("SetActive", {VariantBool::True}));
    EXPECT_FALSE(active());
    EXPECT_TRUE(lib.calls.empty());
    EXPECT_FALSE(ModRadio::RadioApi.loaded());
}

TEST_F(ModRadioTest, ActivationUnmutesAndDeactivationMutesAndSavesThePresets) {
    // The leading 0 counts as no stored frequency, so the start tunes to the reported 8790. The 5
    // and 7 and the station lines are there to show that saving carries them through.
    std::ofstream(file("Radio.ini"), std::ios::binary)
        << "0|5|7\r\n8750,Radio One\r\n10150,City FM\r\n";
    start_open();
    host->variables["=$RadioDebug$"] = "1";
    ASSERT_TRUE(call("StartRadio")); // re-reads the debug switch
    // Drops what the two starts logged and called, so the comparisons below hold the effects of
    // SetActive alone.
    host->log.clear();
    fake->calls.clear();

    ASSERT_TRUE(call("SetActive", {VariantBool::True}));
    EXPECT_TRUE(active());
    EXPECT_EQ(ModRadio::RadioMuted, VariantBool::False);
    EXPECT_EQ(fake->calls, Calls{"kv_SetMute(0)"});

    ASSERT_TRUE(call("SetActive", {VariantBool::False}));
    EXPECT_FALSE(active());
    EXPECT_EQ(ModRadio::RadioMuted, VariantBool::True);
    EXPECT_EQ(fake->calls, (Calls{"kv_SetMute(0)", "kv_SetMute(-1)"}));
    EXPECT_EQ(host->log, (Calls{"Kelvo---> Radio set Active", "Kelvo---> Radio set Inactive"}));
    // Deactivation rewrites the file: the 0 in the first field has become the tuned 8790, while
    // the other fields, the station lines and the CRLF endings come back as they were read.
    EXPECT_EQ(read_file(file("Radio.ini")), "8790|5|7\r\n8750,Radio One\r\n10150,City FM\r\n");
}

TEST_F(ModRadioTest, MuteTogglesFromWhatWasLastSent) {
    start_open();
    // The start has left the radio muted, so the first toggle sends 0 and the second -1. The
    // explicit SetMute(False) then updates the same remembered state, which is why the last toggle
    // mutes again.
    ASSERT_TRUE(ModRadio::ToggleMute());
    ASSERT_TRUE(ModRadio::ToggleMute());
    ASSERT_TRUE(ModRadio::SetMute(VariantBool::False));
    ASSERT_TRUE(ModRadio::ToggleMute());
    EXPECT_EQ(fake->calls,
              (Calls{"kv_SetMute(0)", "kv_SetMute(-1)", "kv_SetMute(0)", "kv_SetMute(-1)"}));
}

TEST_F(ModRadioTest, StopSavesClosesAndKeepsTheLastFrequency) {
    start_open();
    ASSERT_TRUE(call("SetActive", {VariantBool::True}));
    fake->calls.clear();
    ASSERT_TRUE(call("StopRadio"));
    // Closing an active radio sends no mute first; kv_radio_deinit() is the single call.
    EXPECT_EQ(fake->calls, Calls{"kv_radio_deinit()"});
    EXPECT_EQ(ModRadio::DeviceOpen, VariantBool::False);
    EXPECT_FALSE(active());
    EXPECT_EQ(read_file(file("Radio.ini")), "8790|0|0\r\n");

    // Closed: the status timer reads nothing, the frequency stays.
    fake->station = 10370;
    loop.run_for(2000ms);
    EXPECT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(*radio->get_Freq(), 8790);

    // A new start opens again and tunes the frequency saved at the stop.
    ASSERT_TRUE(call("StartRadio"));
    // No kv_GetCurrStation() here: the file written at the stop holds 8790, which wins over the
    // 10370 the library would now report.
    EXPECT_EQ(fake->calls,
              (Calls{"kv_radio_deinit()", "kv_radio_init()", "kv_FMTune(8790)", "kv_SetMute(-1)"}));
}

TEST_F(ModRadioTest, TheStatusTimerFollowsTheStationTheLibraryReports) {
    start_open();
    ASSERT_TRUE(ModRadio::SeekUp());
    ASSERT_TRUE(ModRadio::SeekDown());
    // The argument is a direction flag in the style of a Boolean: -1 seeks up and 0 seeks down.
    // Seeking sets no frequency itself; the new station arrives through the status timer.
    EXPECT_EQ(fake->calls, (Calls{"kv_async_SeekStation(-1)", "kv_async_SeekStation(0)"}));
    fake->station = 10370;
    // The two runs pin the period to the millisecond: nothing at 499 ms, the new station at 500
    // ms.
    loop.run_for(499ms);
    EXPECT_EQ(ModRadio::CurrentFreq, 8790);
    loop.run_for(1ms);
    EXPECT_EQ(ModRadio::CurrentFreq, 10370);
}

// Whole steps move by 100 and wrap in the upper band: 10750 + 100 = 10850 exceeds 10800 and
// becomes 6400, while 6450 - 100 = 6350 falls below 6400 and becomes 10800. Fine steps also wrap
// between 530 and 1710. There a fine step is 10, whatever the switch says.
TEST_F(ModRadioTest, StepsAndChannelStepsWrapAtTheBandEdges) {
    start_open();
    enum Op { StepUp, StepDown, FineUp, FineDown };
    // `kept`: the library was asked for a frequency outside both bands, so the tuned frequency
    // stays `from`.
    enum Recorded { Recorded, Kept };
    struct Case {
        std::int32_t from;
        Op op;
        const char* allowallfreqs;
        std::int32_t to;
        // The keyword enum is required here, because the enumerator Recorded hides the type of the
        // same name.
        enum Recorded recorded = Recorded;
    };
    // With the switch off, fine steps in the upper band keep to channels such as 10110 and 10130:
    // 10110 moves by 20, but 10100 moves by 10 to get onto the grid. With it on, the step is a
    // plain 10, so 10155 goes down to 10145. A whole step down from 1000 gives 900, which is below
    // 6400 and so wraps to 10800.
    const Case cases[] = {
        {10150, StepUp, "", 10250},
        {6450, StepDown, "", 10800},
        {10750, StepUp, "", 6400},
        {10800, StepUp, "", 6400},
        {1000, StepUp, "", 1100},
        {1000, StepDown, "", 10800},
        {10900, StepDown, "", 10800},
        // Landing exactly on an edge is inside the band.
        {10700, StepUp, "", 10800},
        {6500, StepDown, "", 6400},
        {10790, FineUp, "1", 10800},
        {6410, FineDown, "-1", 6400},
        {1700, FineUp, "", 1710},
        {540, FineDown, "", 530},
        {1710, FineUp, "", 530},
        {530, FineDown, "", 1710},
        {1000, FineUp, "-1", 1010},
        {100, FineUp, "", 110, Kept},
        {1650, StepUp, "", 1750, Kept},
        {0, StepUp, "", 100, Kept},
        // The odd-channel grid.
        {10110, FineUp, "", 10130},
        {10100, FineUp, "", 10110},
        {10115, FineUp, "", 10110},
        {10110, FineDown, "", 10090},
        {10100, FineDown, "", 10090},
        {10790, FineUp, "", 6400},
        {6410, FineDown, "", 10800},
        {6400, FineUp, "0", 6410},
        // Every 100 kHz channel.
        {10100, FineUp, "-1", 10110},
        {10110, FineUp, "True", 10120},
        {10800, FineUp, "1", 6400},
        {6400, FineDown, "-1", 10800},
        {10155, FineDown, "-1", 10145},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " op " + std::to_string(c.op) + " allow \"" +
                     c.allowallfreqs + "\"");
        // Changed after the start and between cases, so the results hold only if the switch is
        // read again at the step and not kept from StartRadio.
        host->variables["=$allowallfreqs$"] = c.allowallfreqs;
        ModRadio::CurrentFreq = c.from;
        fake->calls.clear();
        // StepUp and StepDown return a result that can carry a library error, so it is asserted.
        // The fine steps swallow such an error and offer nothing to check.
        switch (c.op) {
        case StepUp:
            ASSERT_TRUE(ModRadio::StepUp());
            break;
        case StepDown:
            ASSERT_TRUE(ModRadio::StepDown());
            break;
        case FineUp:
            ModRadio::FineUp();
            break;
        case FineDown:
            ModRadio::FineDown();
            break;
        }
        // The two checks differ on purpose for Kept cases: from 1650 a step up still asks the
        // library for 1750, but CurrentFreq stays at 1650.
        EXPECT_EQ(ModRadio::CurrentFreq, c.recorded == Recorded ? c.to : c.from);
        EXPECT_EQ(fake->calls, Calls{"kv_FMTune(" + std::to_string(c.to) + ")"});
    }
}

TEST_F(ModRadioTest, OnlyAFrequencyInABandIsRecordedAsTunedAndStored) {
    start_open();
    // The host's Tune is taken only while the radio is active, so an open radio alone would not
    // reach the library here.
    activate();
    constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
    constexpr auto highest = std::numeric_limits<std::int32_t>::max();
    // Both bands include their edges: 530, 1710, 6400 and 10800 are recorded, and their outer
    // neighbours 529, 1711, 6399 and 10801 are not. The two extremes of the 32-bit range check
    // that the test itself does not overflow.
    const struct {
        std::int32_t freq;
        bool recorded;
    } cases[] = {{-1, false},   {0, false},     {lowest, false}, {529, false}, {530, true},
                 {1710, true},  {1711, false},  {6399, false},   {6400, true}, {10150, true},
                 {10800, true}, {10801, false}, {highest, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.freq);
        ModRadio::CurrentFreq = 9030;
        fake->calls.clear();
        // The host's Tune: the library is asked all the same, and does what it does.
        ASSERT_TRUE(call("Tune", {Variant(c.freq)}));
        EXPECT_EQ(fake->calls, Calls{"kv_FMTune(" + std::to_string(c.freq) + ")"});
        EXPECT_EQ(*call("Freq"), Variant(c.recorded ? c.freq : std::int32_t{9030}));
    }

    // What the radio stop stores is the last frequency recorded, never the refused one.
    ModRadio::CurrentFreq = 9030;
    ASSERT_TRUE(call("Tune", {Variant(std::int32_t{-1})}));
    // The label divides the stored number by 100 and shows one decimal, so the kept 9030 reads
    // 90.3 even though -1 was the last request.
    EXPECT_EQ(label("frequency"), "90.3");
    ASSERT_TRUE(call("StopRadio"));
    EXPECT_EQ(read_file(file("Radio.ini")), "9030|0|0\r\n");
}

TEST_F(ModRadioTest, TheSignalLevelScalesTheSnrSoThat30DbIsFullScale) {
    start_open();
    // The level is snr * 65535 / 30, with halves going to the even number: 15 gives 32767.5 and so
    // 32768, while 1 gives 2184.5 and so 2184. Values above 65535 are capped, as for 31 and 127,
    // but negative ones pass through.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {30, 65535}, {15, 32768},  {1, 2184},   {3, 6554},   {0, 0},
        {31, 65535}, {127, 65535}, {-1, -2184}, {-3, -6554},
    };
    for (const auto& [snr, level] : cases) {
        fake->snr = snr;
        EXPECT_EQ(*ModRadio::GetSignal(), level) << snr << " dB";
    }
    // Times 2184.5 this is about -4.4e12, which does not fit 32 bits. The low side has no cap, so
    // it has to surface as an error and not as a wrapped number.
    fake->snr = -2000000000;
    EXPECT_EQ(ModRadio::GetSignal().error().code, ErrorCode::Overflow);

    // Any non-zero flag counts as stereo, hence the 5 next to the 1.
    for (const auto& [flag, stereo] : {std::pair{0, false}, {1, true}, {5, true}}) {
        fake->stereo = flag;
        EXPECT_EQ(*ModRadio::IsStereo(), to_variant_bool(stereo)) << flag;
    }
}

// Trimming removes spaces at both ends but keeps tabs, and a null pointer from the library gives
// an empty text. The results are UTF-8, so the one byte E9 becomes the two bytes C3 A9.
TEST_F(ModRadioTest, RdsTextsComeTrimmedFromTheAnsiCodePage) {
    start_open();
    struct Case {
        std::optional<std::string> bytes;
        const char* code_page;
        std::string text;
    };
    const Case cases[] = {
        {"        ", "1252", ""},
        {"NEWS 24 ", "1252", "NEWS 24"},
        {"  JAZZ  ", "1252", "JAZZ"},
        {std::nullopt, "1252", ""},
        {"", "1252", ""},
        {"\tTAB\t", "1252", "\tTAB\t"},
        {"Caf\xE9 ", "1252", "Caf\xC3\xA9"},
        {"\xD0\xE0\xE4\xE8\xEE", "1251", "\xD0\xA0\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE"}, // Радио
        {"\xD0\xE0\xE4\xE8\xEE", "1252", "\xC3\x90\xC3\xA0\xC3\xA4\xC3\xA8\xC3\xAE"}, // Ðàäèî
        {"A\x81Z", "1252", "A\xC2\x81Z"}, // undefined in CP1252: the character of its number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes ? '"' + *c.bytes + '"' : std::string("null"));
        ::setenv(text::kCodePageVariable, c.code_page, 1);
        // Both texts get the same bytes because the name and the longer text must be converted and
        // trimmed alike.
        fake->ps = c.bytes;
        fake->rt = c.bytes;
        EXPECT_EQ(*ModRadio::GetRDSName(), c.text);
        EXPECT_EQ(*ModRadio::GetRDSText(), c.text);
    }
    // The host reads them as labels, by name in any case.
    fake->ps = "ROCK ON ";
    fake->rt = "Rock On 103.7 - now playing: Highway Star   ";
    EXPECT_EQ(label("RDSName"), "ROCK ON");
    EXPECT_EQ(label("rdstext"), "Rock On 103.7 - now playing: Highway Star");
}

TEST_F(ModRadioTest, WhileClosedNoProcedureCallsTheLibrary) {
    FakeRadioState& lib = install(FAKE_RADIO_FULL);
    create_with_host();
    ModRadio::CurrentFreq = 9030;
    // Closed is not an error: the procedures report success and leave the state alone, so a caller
    // cannot tell from the result that nothing was tuned. StepUp must not move the 9030 either,
    // unlike on an open radio whose library call fails.
    EXPECT_TRUE(ModRadio::TuneTo(10150));
    EXPECT_TRUE(ModRadio::StepUp());
    ModRadio::FineDown();
    EXPECT_TRUE(ModRadio::SeekUp());
    EXPECT_TRUE(ModRadio::SetMute(VariantBool::True));
    EXPECT_TRUE(ModRadio::PollFrequency());
    EXPECT_EQ(*ModRadio::IsStereo(), VariantBool::False);
    EXPECT_EQ(*ModRadio::GetSignal(), 0);
    EXPECT_EQ(*ModRadio::GetRDSName(), "");
    EXPECT_EQ(*ModRadio::GetRDSText(), "");
    EXPECT_EQ(ModRadio::CurrentFreq, 9030);
    // The request to mute was dropped, not remembered; the flag follows what was sent to the
    // library.
    EXPECT_EQ(ModRadio::RadioMuted, VariantBool::False);
    EXPECT_TRUE(lib.calls.empty());
    EXPECT_FALSE(ModRadio::RadioApi.loaded());
}

TEST_F(ModRadioTest, AMissingExportFailsTheMethodInProgress) {
    FakeRadioState& lib = install(FAKE_RADIO_WITHOUT_TUNE);
    create_with_host();
    // Starting skips the step that fails: the radio opens untuned.
    ASSERT_TRUE(call("StartRadio"));
    EXPECT_EQ(ModRadio::DeviceOpen, VariantBool::True);
    // With no stored frequency the start still asks for the station, then passes over the missing
    // kv_FMTune and goes on to mute. An early return at the failure would leave the radio
    // sounding.
    EXPECT_EQ(lib.calls, (Calls{"kv_radio_init()", "kv_GetCurrStation()", "kv_SetMute(-1)"}));
    ASSERT_TRUE(call("SetActive", {VariantBool::True}));

    auto tune = call("Tune", {std::int32_t{10150}});
    ASSERT_FALSE(tune);
    EXPECT_EQ(tune.error().code, ErrorCode::Library);
    // The message must name the export, so that a user with an unsuitable library can see what it
    // lacks.
    EXPECT_NE(tune.error().message.find("kv_FMTune"), std::string::npos) << tune.error().message;
    // A 1 MHz step changes the frequency before it calls the library.
    ModRadio::CurrentFreq = 10150;
    EXPECT_FALSE(ModRadio::StepUp());
    // The failure does not roll the change back: 10250 stays although the library never received
    // it, until the next status tick replaces it.
    EXPECT_EQ(ModRadio::CurrentFreq, 10250);
    // The channel steps skip the failing step.
    ModRadio::FineUp();
    EXPECT_EQ(ModRadio::CurrentFreq, 10250);
    // The status tick reads on regardless.
    loop.run_for(500ms);
    EXPECT_EQ(ModRadio::CurrentFreq, 8790);
}

} // namespace
} // namespace kv::plugin::test
