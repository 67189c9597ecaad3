// SPDX-License-Identifier: MIT
// rrhost driving the plug-in, the radio library and the driver against kelvo-tuner-sim.

#include "tests/host/host_chain.h"
#include "tests/support/pulse_suite.h"

#include <thread>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// One session from start to stop, checked from four sides: the script's output, the host's log,
// the saved preset file and the emulator's own state.
TEST_F(HostChain, StartActivateTuneReadTheRdsAndStop) {
    start_tuner();
    // Frequencies are in units of 10 kHz, so 9030 is 90.3 MHz, and -1 is the automation value for
    // true. The sleep gives the station time to send its name and text, which arrive in pieces
    // over many RDS groups. RadioDebug turns on the log lines compared below.
    const std::string out = run_script(R"(StartRadio
IsActive
Freq
SetActive -1
IsActive
Tune 9030
:sleep 2500
Freq
ReturnLabel "rdsname" ""
ReturnLabel "RDSText" ""
Check
SetActive 0
StopRadio
Freq
Check
)",
                                       {"--var", "RadioDebug=-1"});
    // Before any tune Freq gives the default of 8790, and after the stop it still gives the last
    // station. The closing Check fails because the radio is closed by then; its error screen line
    // comes first, as it is raised while the call is still running.
    EXPECT_EQ(out, "StartRadio() = Empty\n"
                   "IsActive() = False\n"
                   "Freq() = 8790\n"
                   "SetActive(-1) = Empty\n"
                   "IsActive() = True\n"
                   "Tune(9030) = Empty\n"
                   "Freq() = 9030\n"
                   "ReturnLabel(\"rdsname\", \"\") = \"KELVO FM\"\n"
                   "ReturnLabel(\"RDSText\", \"\") = \"Kelvo FM: the sound of the city\"\n"
                   "Check() = True\n"
                   "SetActive(0) = Empty\n"
                   "StopRadio() = Empty\n"
                   "Freq() = 9030\n"
                   "error screen: \"Radio\", \"Device Error\", \"Device failed to respond, is it "
                   "connected?\", -1\n"
                   "Check() = False\n");
    // Tuning, reading labels and stopping leave no line here, so an added log message in those
    // paths breaks this comparison.
    EXPECT_EQ(read(work.file("host.log")), "Kelvo---> StartRadio\n"
                                           "Kelvo---> Radio set Active\n"
                                           "Kelvo---> Radio set Inactive\n");
    // Saved at deactivation and at the stop; the tuner keeps the station and is free again.
    EXPECT_EQ(read(work.file("cache/Radio.ini")), "9030|0|0\r\n");
    EXPECT_EQ(read(work.file("flash")), "9030\n");
    EXPECT_NE(tuner_control("status").find("client=0"), std::string::npos);

    // The next start tunes what was saved.
    EXPECT_EQ(run_script("StartRadio\nFreq\nStopRadio\n"),
              "StartRadio() = Empty\nFreq() = 9030\nStopRadio() = Empty\n");
}

// What else the station sends, through the radio library's station exports: 103.7 MHz is rock
// music and tags its song's title with RadioText Plus; the track title is the song's then.
TEST_F(HostChain, TheStationsProgrammeTypePiFlagsAndSongReachTheSkin) {
    start_tuner();
    // The sleep must be long enough for the title tag as well as the plain fields, since a tag
    // only marks a piece of a radio text that has to arrive too.
    const std::string out = run_script(R"(StartRadio
SetActive -1
Tune 10370
:sleep 3000
ReturnLabel "rdspi" ""
ReturnLabel "rdspty" ""
ReturnIndicatorEx "rdsms"
ReturnIndicatorEx "rdstp"
ReturnLabel "tagtitle" ""
ReturnLabel "tagartist" ""
StopRadio
)");
    // The PI is shown as four hexadecimal digits, while the programme type is a decimal number: 11
    // is rock music in the European RDS table.
    EXPECT_EQ(out, "StartRadio() = Empty\n"
                   "SetActive(-1) = Empty\n"
                   "Tune(10370) = Empty\n"
                   "ReturnLabel(\"rdspi\", \"\") = \"D3E5\"\n"
                   "ReturnLabel(\"rdspty\", \"\") = \"11\"\n"
                   "ReturnIndicatorEx(\"rdsms\") = \"True\"\n"
                   "ReturnIndicatorEx(\"rdstp\") = \"False\"\n"
                   "ReturnLabel(\"tagtitle\", \"\") = \"Highway Star\"\n"
                   "  LBL = \"\"\n"
                   "ReturnLabel(\"tagartist\", \"\") = \"ROCK ON\"\n"
                   "  LBL = \"\"\n"
                   "StopRadio() = Empty\n");
}

// No tuner is started here, so the open has nothing to find.
TEST_F(HostChain, WithoutATunerTheRadioStaysClosed) {
    const std::string out =
        run_script("StartRadio\nSetActive -1\nIsActive\nCheck\n", {"--var", "RadioDebug=1"});
    // StartRadio and SetActive both return Empty although the open failed. A skin learns of the
    // failure only from IsActive, or from Check, which also raises the error screen.
    EXPECT_EQ(out, "StartRadio() = Empty\n"
                   "SetActive(-1) = Empty\n"
                   "IsActive() = False\n"
                   "error screen: \"Radio\", \"Device Error\", \"Device failed to respond, is it "
                   "connected?\", -1\n"
                   "Check() = False\n");
    // SetActive was called, yet there is no "Radio set Active" line: that line stands for a radio
    // that really became active.
    EXPECT_EQ(read(work.file("host.log")),
              "Kelvo---> StartRadio\nKelvo---> API Open failed, device not present?\n");
}

TEST_F(HostChain, PresetLearningStoresTheBandInTheLocalListAndStopsWhenItComesRound) {
    start_tuner({}, "100");
    const std::string out = run_script(R"(StartRadio
SetActive -1
ProcessCommand "searchpresets"
ReturnIndicatorEx "searchpresets"
:sleep 10500
ReturnIndicatorEx "SearchPresets"
LocalMode
:list
StopRadio
)");
    EXPECT_EQ(out, "StartRadio() = Empty\n"
                   "SetActive(-1) = Empty\n"
                   "ProcessCommand(\"searchpresets\") = 2\n"
                   "ReturnIndicatorEx(\"searchpresets\") = \"True\"\n"
                   "ReturnIndicatorEx(\"SearchPresets\") = \"False\"\n"
                   "LocalMode() = True\n"
                   "radio_player.skin list, 8 rows, value 7\n"
                   "  0: 1. 87.9 - Preset 1\n"
                   "  1: 2. 90.3 - Preset 2\n"
                   "  2: 3. 94.4 - Preset 3\n"
                   "  3: 4. 95.2 - Preset 4\n"
                   "  4: 5. 101.5 - Preset 5\n"
                   "  5: 6. 103.7 - Preset 6\n"
                   "  6: 7. 105.7 - Preset 7\n"
                   "> 7: 8. 107.9 - Preset 8\n"
                   "StopRadio() = Empty\n");
    EXPECT_EQ(read(work.file("cache/RadioLocal.ini")),
              "8790|0|0\r\n8790,Preset 1\r\n9030,Preset 2\r\n9440,Preset 3\r\n9520,Preset 4\r\n"
              "10150,Preset 5\r\n10370,Preset 6\r\n10570,Preset 7\r\n10790,Preset 8\r\n");
}

// At the receiver's own pace (60 ms a channel) a seek across a wide gap takes longer than the
// learning tick's second, and the one from the bottom of the tuning range to the band takes 14 s:
// each station is stored once, in band order, and nothing a seek passes on the way.
TEST_F(HostChain, PresetLearningAtTheReceiversPaceStoresEachStationOnceAcrossWideGaps) {
    const std::string band = work.file("gaps.ini");
    std::ofstream(band) << "[8810]\nps = ONE\n[8900]\nps = TWO\n[9370]\nps = THREE\n"
                           "[9640]\nps = FOUR\n[10020]\nps = FIVE\n[10490]\nps = SIX\n";
    start_tuner({"--band", band}, "1");
    auto host = start_host();
    host->write("StartRadio\nSetActive -1\nProcessCommand \"searchpresets\"\n");
    // The indicator reads True while learning runs, and False once it has ended by itself.
    int seen_learning = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2s);
        host->write("ReturnIndicatorEx \"searchpresets\"\n");
        ASSERT_TRUE(host->read_until("ReturnIndicatorEx(\"searchpresets\") = \""))
            << host->output();
        ASSERT_TRUE(host->read_until("\"\n")) << host->output();
        const std::string& out = host->output();
        ended = out.compare(out.size() - 7, 7, "False\"\n") == 0;
        if (!ended) ++seen_learning;
    }
    EXPECT_TRUE(ended) << "still learning after 90 s";
    // The pass takes some 27 s: the indicator read True all that time.
    EXPECT_GE(seen_learning, 10);
    host->write(":list\nStopRadio\n");
    host->close_input();
    host->read_all();
    EXPECT_EQ(host->wait(), 0) << read(work.file("host.err"));
    EXPECT_NE(host->output().find("radio_player.skin list, 6 rows"), std::string::npos)
        << host->output();
    EXPECT_EQ(read(work.file("cache/RadioLocal.ini")),
              "8810|0|0\r\n8810,Preset 1\r\n8900,Preset 2\r\n9370,Preset 3\r\n9640,Preset 4\r\n"
              "10020,Preset 5\r\n10490,Preset 6\r\n");
}

TEST_F(HostChain, ScanSeeksOnAtEachTickUntilScanAgain) {
    start_tuner({}, "100");
    const std::string out = run_script(R"(StartRadio
SetActive -1
ProcessCommand "scan"
:sleep 1200
Freq
:sleep 2000
Freq
ProcessCommand "SCAN"
ReturnIndicatorEx "scan"
:sleep 2500
Freq
)",
                                       {"--var", "scansecs=2"});
    EXPECT_EQ(out, "StartRadio() = Empty\n"
                   "SetActive(-1) = Empty\n"
                   "ProcessCommand(\"scan\") = 2\n"
                   "Freq() = 9030\n"
                   "Freq() = 9440\n"
                   "ProcessCommand(\"SCAN\") = 2\n"
                   "ReturnIndicatorEx(\"scan\") = \"False\"\n"
                   "Freq() = 9440\n");
}

TEST_F(HostChain, SurfStepsThroughThePresetsAtEachTickAndOtherCommandsEndIt) {
    std::ofstream(work.file("cache/Radio.ini"), std::ios::binary)
        << "0|0|0\r\n10150,News\r\n9030,Kelvo\r\n10370,Rock\r\n";
    start_tuner({}, "100");
    const std::string out = run_script(R"(StartRadio
SetActive -1
ProcessCommand "surf"
ReturnLabel "station" ""
:sleep 3000
Freq
ReturnLabel "trackname" ""
ProcessCommand "freq+"
ReturnIndicatorEx "surf"
ProcessCommand "mono"
ReturnIndicatorEx "surf"
ProcessCommand "seekup"
:sleep 1500
Freq
ReturnIndicatorEx "stereo"
ReturnLabel "frequency" ""
)",
                                       {"--var", "scansecs=2"});
    EXPECT_EQ(out, "StartRadio() = Empty\n"
                   "SetActive(-1) = Empty\n"
                   "ProcessCommand(\"surf\") = 2\n"
                   "ReturnLabel(\"station\", \"\") = \"News\"\n"
                   "Freq() = 9030\n"
                   "ReturnLabel(\"trackname\", \"\") = \"90.3 - Kelvo\"\n"
                   "  LBL = \"\"\n"
                   "ProcessCommand(\"freq+\") = 2\n"
                   "ReturnIndicatorEx(\"surf\") = \"True\"\n"
                   "ProcessCommand(\"mono\") = 2\n"
                   "ReturnIndicatorEx(\"surf\") = \"False\"\n"
                   "ProcessCommand(\"seekup\") = 2\n"
                   "Freq() = 9440\n"
                   "ReturnIndicatorEx(\"stereo\") = \"True\"\n"
                   "ReturnLabel(\"frequency\", \"\") = \"94.4\"\n");
}

// A drive: the programme on 94.2 fades under its transmitter on 102.3 (routes in the band file),
// a decoy with another PI strong on 95.0. The radio library follows, and the plug-in's frequency
// label shows where it went; with KELVO_AF_FOLLOW=0 it stays.
class AfDriveChain : public HostChain {
  protected:
    // What rrhost printed over the drive.
    std::string drive() {
        // A route pairs a time with a signal level: 94.2 holds 45 until 10 and drops to 22 at 20,
        // while 102.3 climbs from 10 to 45 over the same stretch. The decoy on 95.0 is in the AF
        // list of 94.2 and stronger than both at 50, so only its PI, C201 instead of D3C3, rules
        // it out.
        std::ofstream(work.file("drive.ini"))
            << "[9420]\nps = ROADELLE\nrt = On the road\npi = D3C3\nrssi = 45\nsnr = 30\n"
               "af = 102.3, 95.0\n"
               "route = 0:45, 10:45, 20:22\n"
               "[9500]\nps = DECOY\npi = C201\nrssi = 50\n"
               "[10230]\nps = ROADELLE\nrt = On the road\npi = D3C3\nrssi = 10\nsnr = 2\n"
               "af = 94.2\n"
               "route = 0:10, 10:10, 20:45\n";
        start_tuner({"--band", work.file("drive.ini")});
        // The script sends no Tune, so a change between the two frequency labels comes from the
        // library following the programme.
        return run_script(R"(StartRadio
SetActive -1
ReturnLabel "frequency" ""
:sleep 7000
ReturnLabel "frequency" ""
ReturnLabel "rdsname" ""
Freq
StopRadio
)");
    }
    // The output both drive tests share: only the second label, in MHz, and the final Freq, in 10
    // kHz units, depend on whether the radio followed. The station name cannot tell them apart, as
    // both transmitters send ROADELLE.
    static std::string expected(const std::string& label, const std::string& freq) {
        return "StartRadio() = Empty\n"
               "SetActive(-1) = Empty\n"
               "ReturnLabel(\"frequency\", \"\") = \"94.2\"\n"
               "ReturnLabel(\"frequency\", \"\") = \"" +
               label +
               "\"\n"
               "ReturnLabel(\"rdsname\", \"\") = \"ROADELLE\"\n"
               "Freq() = " +
               freq + "\nStopRadio() = Empty\n";
    }
};

TEST_F(AfDriveChain, AfterADriveTheFrequencyLabelShowsTheTransmitterFollowed) {
    EXPECT_EQ(drive(), expected("102.3", "10230"));
    // The move reached the tuner itself, not just the label: the emulator has stored the new
    // transmitter as its station.
    EXPECT_EQ(read(work.file("flash")), "10230\n");
}

// The same drive with a single setting changed, so a different result can only come from that
// setting.
class AfDriveChainSwitchedOff : public AfDriveChain {
  protected:
    ChildProcess::Environment environment() const override {
        // Extends the parent's environment instead of building a new one, which would lose what
        // the chain sets for its child processes.
        auto env = AfDriveChain::environment();
        env["KELVO_AF_FOLLOW"] = "0";
        return env;
    }
};

TEST_F(AfDriveChainSwitchedOff, TheRadioStaysOnTheFadingTransmitter) {
    EXPECT_EQ(drive(), expected("94.2", "9420"));
}

TEST_F(HostChain, TheOnScreenKeyboardTunesRecallsAddsAndRenames) {
    std::ofstream(work.file("cache/Radio.ini"), std::ios::binary)
        << "0|0|0\r\n10150,News\r\n9030,Kelvo\r\n";
    start_tuner();
    // The script plays the user: a command opens a request, the keyboard screen is shown, text is
    // typed, and "enter" completes it. The screen must be switched before "enter", because an
    // "enter" sent from another screen drops the request.
    const std::string out = run_script(R"(StartRadio
SetActive -1
ProcessCommand "tune"
:screen osk.skin
:type 87.5
ProcessCommand "enter"
Freq
:screen radio_player.skin
ProcessCommand "preset"
:screen osk.skin
:type 2
ProcessCommand "enter"
Freq
ReturnLabel "station" ""
:screen radio_player.skin
ProcessCommand "addpreset"
:screen osk.skin
:type Home
ProcessCommand "enter"
:screen radio_player.skin
Refresh
:list
:select 0
ProcessCommand "editpreset"
:screen osk.skin
:type City News
ProcessCommand "enter"
:screen radio_player.skin
Refresh
:list
StopRadio
)");
    // The typed 87.5 becomes 8750, and the typed 2 counts from 1, so it recalls Kelvo. "addpreset"
    // stores the current 90.3 as Home although Kelvo has the same frequency: duplicates are
    // allowed. "editpreset" renames the selected row 0, and after Refresh the mark is back on row
    // 2.
    EXPECT_EQ(out, "StartRadio() = Empty\n"
                   "SetActive(-1) = Empty\n"
                   "ProcessCommand(\"tune\") = 0\n"
                   "ProcessCommand(\"enter\") = 0\n"
                   "Freq() = 8750\n"
                   "ProcessCommand(\"preset\") = 0\n"
                   "ProcessCommand(\"enter\") = 0\n"
                   "Freq() = 9030\n"
                   "ReturnLabel(\"station\", \"\") = \"Kelvo\"\n"
                   "ProcessCommand(\"addpreset\") = 0\n"
                   "ProcessCommand(\"enter\") = 0\n"
                   "Refresh() = Empty\n"
                   "radio_player.skin list, 3 rows, value 2\n"
                   "  0: 1. 101.5 - News\n"
                   "  1: 2. 90.3 - Kelvo\n"
                   "> 2: 3. 90.3 - Home\n"
                   "ProcessCommand(\"editpreset\") = 0\n"
                   "ProcessCommand(\"enter\") = 0\n"
                   "Refresh() = Empty\n"
                   "radio_player.skin list, 3 rows, value 2\n"
                   "  0: 1. 101.5 - City News\n"
                   "  1: 2. 90.3 - Kelvo\n"
                   "> 2: 3. 90.3 - Home\n"
                   "StopRadio() = Empty\n");
    // New presets are appended and the file keeps the list's order; nothing is sorted by
    // frequency.
    EXPECT_EQ(read(work.file("cache/Radio.ini")),
              "9030|0|0\r\n10150,City News\r\n9030,Kelvo\r\n9030,Home\r\n");
}

TEST_F(HostChain, ATuneTheLibraryRefusesIsNeitherRecordedNorStored) {
    // A header written by an earlier version with a frequency no band holds counts as none.
    std::ofstream(work.file("cache/Radio.ini"), std::ios::binary) << "-1|5|7\r\n";
    start_tuner();
    // Bad frequencies come in by three ways: the Tune member, the "rtune" command and the
    // on-screen keyboard. -2147483648 is the smallest 32-bit integer, which has no positive
    // counterpart, so code that negates it would overflow.
    const std::string out = run_script(R"(StartRadio
Freq
SetActive -1
Tune 9030
Tune -1
Freq
Tune 0
Tune -2147483648
ProcessCommand "rtune;-1"
ProcessCommand "tune"
:screen osk.skin
:type -1
ProcessCommand "enter"
:screen radio_player.skin
Freq
ReturnLabel "frequency" ""
StopRadio
)");
    // A refused tune still returns Empty, so only Freq and the label show that 90.3 was kept. The
    // first Freq gives the default 8790 instead of the header's -1.
    EXPECT_EQ(out, "StartRadio() = Empty\n"
                   "Freq() = 8790\n"
                   "SetActive(-1) = Empty\n"
                   "Tune(9030) = Empty\n"
                   "Tune(-1) = Empty\n"
                   "Freq() = 9030\n"
                   "Tune(0) = Empty\n"
                   "Tune(-2147483648) = Empty\n"
                   "ProcessCommand(\"rtune;-1\") = 2\n"
                   "ProcessCommand(\"tune\") = 0\n"
                   "ProcessCommand(\"enter\") = 0\n"
                   "Freq() = 9030\n"
                   "ReturnLabel(\"frequency\", \"\") = \"90.3\"\n"
                   "StopRadio() = Empty\n");
    // Only the frequency field is replaced; the 5 and 7 read from the old header are written back
    // unchanged.
    EXPECT_EQ(read(work.file("cache/Radio.ini")), "9030|5|7\r\n");
}

// The s suffix on one of the joined literals makes the whole script a std::string of known length.
// As a plain character pointer it would end at the NUL, and the rest of the script would never
// run.
TEST_F(HostChain, NamesTypedWithControlCharactersAreRefused) {
    using namespace std::string_literals;
    std::ofstream(work.file("cache/Radio.ini"), std::ios::binary) << "9030|0|0\r\n9030,Kelvo\r\n";
    start_tuner();
    // The script carries the typed bytes as they are, a NUL among them.
    const std::string out = run_script("StartRadio\n"
                                       "SetActive -1\n"
                                       "ProcessCommand \"addpreset\"\n"
                                       ":screen osk.skin\n"
                                       ":type Home\0FM\n"s
                                       "ProcessCommand \"enter\"\n"
                                       ":screen radio_player.skin\n"
                                       ":select 0\n"
                                       "ProcessCommand \"editpreset\"\n"
                                       ":screen osk.skin\n"
                                       ":type \x1b[2J\n"
                                       "ProcessCommand \"enter\"\n"
                                       ":screen radio_player.skin\n"
                                       "Refresh\n"
                                       ":list\n"
                                       "StopRadio\n");
    // The part both refusals share; the code of the offending byte follows, 00 for the NUL in the
    // new name and 1B for the escape character in the changed one.
    const std::string refused = "ProcessCommand(\"enter\") failed: a preset name must not hold a "
                                "control character (0x";
    // A refusal fails that one call and not the script: "editpreset" still works after the first,
    // and the list then shows the old preset under its old name.
    EXPECT_EQ(out, "StartRadio() = Empty\n"
                   "SetActive(-1) = Empty\n"
                   "ProcessCommand(\"addpreset\") = 0\n" +
                       refused +
                       "00; no byte below 0x20, such as CR, LF or NUL)\n"
                       "ProcessCommand(\"editpreset\") = 0\n" +
                       refused +
                       "1B; no byte below 0x20, such as CR, LF or NUL)\n"
                       "Refresh() = Empty\n"
                       "radio_player.skin list, 1 rows, value 0\n"
                       "> 0: 1. 90.3 - Kelvo\n"
                       "StopRadio() = Empty\n");
    EXPECT_EQ(read(work.file("cache/Radio.ini")), "9030|0|0\r\n9030,Kelvo\r\n");
}

// The same chain with sound: the emulator plays into a private PulseAudio server, the library
// plays the tuner's capture device on that server's output, and the test records the output.
class HostChainSound : public WithSharedPulseServer<HostChain> {
  protected:
    // Leaves KELVO_RADIO_AUDIO without a value for these tests, and keeps the rest of the chain's
    // environment.
    ChildProcess::Environment environment() const override {
        auto env = HostChain::environment();
        env["KELVO_RADIO_AUDIO"] = std::nullopt;
        return env;
    }

    // How strongly `hz` sounds in 400 ms of the output, from now. A recording that fails fails
    // the test.
    double tone(double hz) {
        // The result of -1 would pass a check for silence, so a failed recording has to be
        // reported by ADD_FAILURE as well. An ASSERT cannot be used in a function that returns a
        // value.
        Recorder recorder(work.file("rec.raw"));
        if (!recorder.start()) {
            ADD_FAILURE() << "cannot record";
            return -1;
        }
        // 500 ms are needed, 100 to skip and 400 to measure; the other 200 allow for a recorder
        // that is slow to begin.
        std::this_thread::sleep_for(700ms);
        auto s = recorder.stop();
        // The first 100 ms may still hold what played before.
        if (s.size() < 4800 + 19200) {
            ADD_FAILURE() << "the recording holds only " << s.size() << " samples";
            return -1;
        }
        // At 48000 samples a second 4800 samples are 100 ms and 19200 are 400 ms, so a recording
        // must hold at least 24000.
        return sound::tone_strength(s.data() + 4800, 19200, hz);
    }
};

TEST_F(HostChainSound, TheActiveRadioIsHeardAndTheInactiveOneIsNot) {
    start_tuner({"--audio"}, "1");
    auto host = start_host();
    // A quarter of the 16-bit peak, about 8192. The checks below take less than 1 % of it, about
    // 82, as silence and more than 80 %, about 6553, as the station playing.
    const double full = 0.25 * 32767;

    host->write("StartRadio\n");
    // Waiting for the answer makes the following sleep count from the finished command and not
    // from when it was written.
    ASSERT_TRUE(host->read_until("StartRadio() = Empty\n")) << host->output();
    std::this_thread::sleep_for(1500ms);
    // Checked before activation, so that the tone heard next can be put down to SetActive.
    EXPECT_LT(tone(330), full * 0.01) << "a started radio is muted";

    host->write("SetActive -1\n");
    ASSERT_TRUE(host->read_until("SetActive(-1) = Empty\n"));
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(tone(330), full * 0.8) << "87.9 MHz plays its 330 Hz";

    host->write("Tune 9030\n");
    ASSERT_TRUE(host->read_until("Tune(9030) = Empty\n"));
    std::this_thread::sleep_for(400ms);
    // Each station has its own tone, so hearing 392 Hz shows that the sound followed the tune.
    EXPECT_GT(tone(392), full * 0.8) << "90.3 MHz plays its 392 Hz";

    host->write("SetActive 0\n");
    ASSERT_TRUE(host->read_until("SetActive(0) = Empty\n"));
    std::this_thread::sleep_for(300ms);
    // Listens for the tone of the station now tuned; 330 Hz would be absent here even if the radio
    // were not muted.
    EXPECT_LT(tone(392), full * 0.01) << "an inactive radio is muted";

    host->write("StopRadio\n");
    // End of input is what lets the host finish. Its output is drained before the wait, since a
    // child blocked on a full pipe would never exit.
    host->close_input();
    host->read_all();
    EXPECT_EQ(host->wait(), 0);
    // StopRadio's answer was not waited for above, so it is checked here, along with the absence
    // of any error screen line.
    EXPECT_EQ(host->output(), "StartRadio() = Empty\nSetActive(-1) = Empty\nTune(9030) = Empty\n"
                              "SetActive(0) = Empty\nStopRadio() = Empty\n");
}

// Two emulated tuners on the bus, each with its capture device "KELVO Radio": the one started
// first (whose device the sound server lists first) is another program's, and the chain opens the
// other. The chain plays its own tuner's device, and the other tuner ending (its device going)
// changes nothing of what is heard.
TEST_F(HostChainSound, WithTwoTunersTheChainPlaysItsOwnAndTheOtherEndingChangesNothing) {
    // The other tuner's 87.9 MHz sounds at 660 Hz, the chain's at 330 Hz.
    std::ofstream(work.file("other.band")) << "[8790]\nps=OTHER\ntone=660\n";
    auto other = std::make_unique<ChildProcess>(
        std::vector<std::string>{KELVO_TUNER_SIM_PATH, "--bus", work.file("bus"), "--label",
                                 "other", "--band", work.file("other.band"), "--audio"},
        environment(), work.file("other.err"));
    ASSERT_TRUE(other->read_until("control on")) << read(work.file("other.err"));
    // Opened first by name on the bus; its device is listed after the other's.
    start_tuner({"--audio"}, "1");
    auto host = start_host();
    const double full = 0.25 * 32767;

    host->write("StartRadio\nSetActive -1\n");
    ASSERT_TRUE(host->read_until("SetActive(-1) = Empty\n")) << host->output();
    std::this_thread::sleep_for(1500ms); // the fade-in
    EXPECT_GT(tone(330), full * 0.8) << "the chain's own tuner plays";
    EXPECT_LT(tone(660), full * 0.01);

    Recorder recorder(work.file("ending.raw"));
    ASSERT_TRUE(recorder.start());
    std::this_thread::sleep_for(300ms);
    other.reset(); // ends the other emulator, and its capture device goes
    std::this_thread::sleep_for(1500ms);
    const auto rms = sound::rms_windows(recorder.stop());
    ASSERT_GT(rms.size(), 150u);
    const double tone_rms = 0.3 * 32767 / 1.41421356;
    // From 100 ms on (the first windows may hold what played before), never below half the tone.
    const auto quietest = std::min_element(rms.begin() + 10, rms.end());
    EXPECT_GT(*quietest, tone_rms * 0.5)
        << "the sound dipped at " << double(quietest - rms.begin()) / 100 << " s";

    host->write("StopRadio\n");
    host->close_input();
    host->read_all();
    EXPECT_EQ(host->wait(), 0);
}

} // namespace
} // namespace kv::test
