// SPDX-License-Identifier: MIT
// ProcessCommand: the command string, the command table, the on-screen keyboard, scan, surf and
// preset learning, direct tuning, the result codes and the rule that ends a search.

#include "plugin/presets.h"
#include "radio_fixture.h"

namespace kv::plugin::test {
namespace {

using Presets = std::vector<std::pair<std::string, std::string>>;

// Drives ProcessCommand by name through the dispatch and checks what each command leaves behind:
// its result, the calls the fake library recorded, the preset and radio globals, the screens and
// the files in the case folder. SetUp opens and activates the radio first, because an inactive one
// answers 0 to its commands. A result of 2 means the command was taken, 0 that it was not taken or
// only concerns the keyboard, and -1 that the call failed. Tests steer the outcome through the
// fake's fields and the host's variables, and advance the timer with loop.run_for. Recorded calls
// pile up, so a test clears them before the step it wants to judge.
class CommandsTest : public RadioFixture {
  protected:
    void SetUp() override {
        RadioFixture::SetUp();
        start_open();
        activate();
        ASSERT_TRUE(radio->put_ConfigPath(case_folder.string() + "/"));
    }

    // ProcessCommand through the dispatch, on the screen `skin`; its result, or -1 on failure
    // (the message then in `failure`).
    int command(const std::string& cmd, const std::string& skin = "radio_player.skin") {
        return command_on(cmd, screen(skin));
    }
    // For a screen that screen() does not supply, such as a keyboard with another name. A call
    // that succeeds does not reset `failure`, so the message is only meaningful right after a -1.
    int command_on(const std::string& cmd, const ObjectRef<Dispatch>& frm) {
        std::vector<Variant> args{Variant(cmd), Variant(frm)};
        auto r = invoke_by_name(radio.get(), "ProcessCommand", InvokeKind::Method, args);
        EXPECT_EQ(args[0], Variant(cmd)) << "CMD is not changed";
        if (!r) {
            failure = r.error().message;
            return -1;
        }
        return *to_i2(*r);
    }
    // Types `text` on the keyboard and presses its "enter".
    int enter(const std::string& text) {
        screens.keyboard().text_field().text = text;
        return command("enter", "osk.skin");
    }
    // Fills the two lists directly, in step, because a preset is the pair at the same index. Index
    // 0 holds an empty entry after ClearPresets, so the first pair becomes preset 1. Frequencies
    // are strings in hundredths of MHz: "8750" is 87.5.
    static void store(const Presets& presets) {
        ModPresets::ClearPresets();
        for (const auto& [freq, name] : presets) {
            ModPresets::PresetFreqs.push_back(freq);
            ModPresets::PresetNames.push_back(name);
        }
    }
    SModes search_mode() { return *radio->get_SearchMode(); }
    bool surf_timer_on() { return is_true(inspect().SurfTimer().get_Enabled()); }

    std::string failure;
};

// Both "tune" and "enter" answer 0 on an active radio too, so for them the result proves little;
// the empty pending command and the empty call list are what show that nothing was taken.
TEST_F(CommandsTest, NothingIsTakenWhileInactiveOrEmpty) {
    EXPECT_EQ(command(""), 0);
    ASSERT_TRUE(call("SetActive", {VariantBool::False}));
    // Drops whatever deactivating the radio may have recorded, so that the check below sees the
    // refused commands alone.
    fake->calls.clear();
    for (const char* cmd : {"seekup", "tune", "enter", "searchpresets", "radiomute", "scan"})
        EXPECT_EQ(command(cmd), 0) << cmd;
    EXPECT_TRUE(fake->calls.empty());
    EXPECT_EQ(inspect().PendingCommand(), "");
    EXPECT_EQ(search_mode(), SModes::Disabled);
}

// Only the part before the first semicolon selects the command here, and the extra parts do no
// harm to a seek. A blank on either side makes it a different, unknown word. The library's
// direction is -1 for up and 0 for down.
TEST_F(CommandsTest, TheWordIsLowerCasedButNotTrimmed) {
    EXPECT_EQ(command("SEEKUP"), 2);
    EXPECT_EQ(command("SeekDown;ignored;parts"), 2);
    EXPECT_EQ(command(" seekup"), 0);
    EXPECT_EQ(command("seekup "), 0);
    EXPECT_EQ(command("no-such-command"), 0);
    EXPECT_EQ(fake->calls, (Calls{"kv_async_SeekStation(-1)", "kv_async_SeekStation(0)"}));
}

// Each row is checked for its exact calls, and an empty list means that the command is taken with
// result 2 but the library hears nothing, as with "rtune;0". From 8790 a fine step is 20 (8810 or
// 8770) and a tune step is 100 (8890 or 8690). "freq", "next" and "prev" become seeks in seek
// mode, and the last two become preset steps in preset mode.
TEST_F(CommandsTest, TheCommandTable) {
    // Three presets let the rows show stepping and wrapping: "presetup" from preset 3 comes round
    // to preset 1 (8750), while "prev" from 3 in preset mode gives preset 2 (10150).
    store({{"8750", "A"}, {"10150", "B"}, {"9030", "C"}});
    struct Case {
        std::string cmd;
        VariantBool seek_mode, preset_mode;
        std::int16_t current; // CurrentPreset before
        Calls calls;
    };
    const auto F = VariantBool::False, T = VariantBool::True;
    const Case cases[] = {
        {"fineup", F, F, 0, {"kv_FMTune(8810)"}},
        {"finedown", F, F, 0, {"kv_FMTune(8770)"}},
        {"freq+", F, F, 0, {"kv_FMTune(8810)"}},
        {"freq+", T, F, 0, {"kv_async_SeekStation(-1)"}},
        {"freq-", F, F, 0, {"kv_FMTune(8770)"}},
        {"freq-", T, F, 0, {"kv_async_SeekStation(0)"}},
        {"next", F, F, 0, {"kv_FMTune(8810)"}},
        {"rrnext", T, F, 0, {"kv_async_SeekStation(-1)"}},
        {"next", F, T, 1, {"kv_FMTune(10150)"}},
        {"prev", F, F, 0, {"kv_FMTune(8770)"}},
        {"rrprev", T, F, 0, {"kv_async_SeekStation(0)"}},
        {"prev", F, T, 3, {"kv_FMTune(10150)"}},
        {"tuneup", F, F, 0, {"kv_FMTune(8890)"}},
        {"tunedown", F, F, 0, {"kv_FMTune(8690)"}},
        {"seekup", F, F, 0, {"kv_async_SeekStation(-1)"}},
        {"seekdown", F, F, 0, {"kv_async_SeekStation(0)"}},
        {"presetup", F, F, 3, {"kv_FMTune(8750)"}},
        {"presetdown", F, F, 2, {"kv_FMTune(8750)"}},
        {"mono", F, F, 0, {}},
        {"radiomute", F, F, 0, {"kv_SetMute(-1)"}},
        {"radiomute;On", F, F, 0, {"kv_SetMute(-1)"}},
        {"radiomute;TRUE", F, F, 0, {"kv_SetMute(-1)"}},
        {"radiomute;off", F, F, 0, {"kv_SetMute(0)"}},
        {"radiomute;False", F, F, 0, {"kv_SetMute(0)"}},
        {"radiomute;maybe", F, F, 0, {}},
        {"radiomute;", F, F, 0, {}},
        {"radiomute;on;again", F, F, 0, {"kv_SetMute(-1)"}}, // three parts: no argument, a toggle
        {"rtune;101.1", F, F, 0, {"kv_FMTune(10110)"}},
        {"rtune;10110", F, F, 0, {"kv_FMTune(10110)"}},
        {"rtune;87.55", F, F, 0, {"kv_FMTune(8755)"}},
        {"rtune;0", F, F, 0, {}},
        {"rtune;", F, F, 0, {}},
        {"rtune", F, F, 0, {}},
        {"rtune;10110;x", F, F, 0, {}},
        {"loadpreset", F, F, 0, {}},
        {"savepreset;", F, F, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        // The starting state is set anew for each row, so the expected frequencies hold whatever
        // the row before has tuned.
        ModRadio::CurrentFreq = 8790;
        ModRadio::RadioMuted = VariantBool::False; // so that a toggle mutes
        ASSERT_TRUE(radio->put_SeekMode(c.seek_mode));
        ASSERT_TRUE(radio->put_PresetMode(c.preset_mode));
        ModPresets::CurrentPreset = c.current;
        // Cleared after the properties are set, so that only the command's own calls are compared.
        fake->calls.clear();
        EXPECT_EQ(command(c.cmd), 2) << failure;
        EXPECT_EQ(fake->calls, c.calls);
    }

    // The mode switches.
    for (const auto& [cmd, property] : {std::pair{"seekmode", "SeekMode"},
                                        {"presetmode", "PresetMode"},
                                        {"play", "PresetMode"}}) {
        // Starting from False, two calls must give True and then False, which tells a toggle from
        // a plain switch-on. "play" and "presetmode" act on the same property.
        ASSERT_TRUE(put_member(object(), property, VariantBool::False));
        EXPECT_EQ(command(cmd), 2);
        EXPECT_EQ(*get_member(object(), property), Variant(VariantBool::True)) << cmd;
        EXPECT_EQ(command(cmd), 2);
        EXPECT_EQ(*get_member(object(), property), Variant(VariantBool::False)) << cmd;
    }
}

TEST_F(CommandsTest, DirectTuningFollowsTheUsersDecimalSeparator) {
    GermanNumbers german;
    // The last row has no separator and so tunes the same 10110 as it does with a decimal point in
    // the user's settings.
    for (const auto& [cmd, tuned] : {std::pair{"rtune;101,1", "kv_FMTune(10100)"},
                                     {"rtune;101.1", "kv_FMTune(101)"},
                                     {"rtune;10110", "kv_FMTune(10110)"}}) {
        fake->calls.clear();
        EXPECT_EQ(command(cmd), 2);
        EXPECT_EQ(fake->calls, Calls{tuned}) << cmd;
    }
}

TEST_F(CommandsTest, ATuneOutsideTheBandsIsPassedOnButNotRecorded) {
    // Direct tuning and the keyboard: the library gets the value, the tuned frequency, its label
    // and the stored header stay as they were.
    struct Case {
        const char* cmd;
        const char* typed; // for "tune": the text typed on the keyboard
        const char* tuned;
    };
    // The two routes scale differently. Typed values below 530 count as MHz, so "-1" becomes -100,
    // while "rtune;-1" passes -1 through. A typed "0" does reach the library, unlike "rtune;0" in
    // the command table. 6399 is one short of 6400, where preset learning starts.
    const Case cases[] = {{"rtune;-1", nullptr, "kv_FMTune(-1)"},
                          {"rtune;-2147483648", nullptr, "kv_FMTune(-2147483648)"},
                          {"rtune;1800", nullptr, "kv_FMTune(1800)"},
                          {"rtune;200.5", nullptr, "kv_FMTune(20050)"},
                          {"tune", "-1", "kv_FMTune(-100)"},
                          {"tune", "0", "kv_FMTune(0)"},
                          {"tune", "6399", "kv_FMTune(6399)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cmd) + " " + (c.typed ? c.typed : ""));
        // A value inside the band that none of the rows tunes, so any wrongly recorded tune would
        // show in the checks below.
        ModRadio::CurrentFreq = 10150;
        fake->calls.clear();
        if (c.typed) {
            // The request alone answers 0; the library is called only on "enter".
            EXPECT_EQ(command(c.cmd), 0);
            EXPECT_EQ(enter(c.typed), 0) << failure;
        } else {
            EXPECT_EQ(command(c.cmd), 2);
        }
        EXPECT_EQ(fake->calls, Calls{c.tuned});
        EXPECT_EQ(ModRadio::CurrentFreq, 10150);
        EXPECT_EQ(label("frequency"), "101.5");
    }
    EXPECT_EQ(command("local"), 2); // saves the global list on the way
    // The first line of the file begins with the current frequency. No presets are stored here, so
    // that header is the whole file.
    EXPECT_EQ(read_file(file("Radio.ini")), "10150|0|0\r\n");
}

// A move acts on the current preset, which follows the tuned frequency, whereas a deletion acts on
// the row selected on the screen. Rows count from 0 and presets from 1, so preset 2 is row 1.
TEST_F(CommandsTest, MovingAndDeletingPresets) {
    store({{"8750", "A"}, {"10150", "B"}, {"9030", "C"}});
    ModRadio::CurrentFreq = 10150;
    // Any command makes the tuned preset current (a move needs one).
    EXPECT_EQ(command("mono"), 2);
    EXPECT_EQ(list("radio_player.skin").value, 1);
    EXPECT_EQ(command("movepreset;UP"), 2);
    EXPECT_EQ(ModPresets::PresetNames, (std::vector<std::string>{"", "B", "A", "C"}));
    // The tail selects the tuned preset's row, now the first.
    EXPECT_EQ(list("radio_player.skin").value, 0);
    EXPECT_EQ(command("movepreset;down"), 2);
    EXPECT_EQ(ModPresets::PresetNames, (std::vector<std::string>{"", "A", "B", "C"}));
    // A missing, unknown or surplus argument makes the move an untaken command with result 0,
    // where "radiomute" with three parts still toggles.
    for (const char* not_taken : {"movepreset", "movepreset;sideways", "movepreset;up;x"})
        EXPECT_EQ(command(not_taken), 0) << not_taken;

    // The tail of the last command selected the tuned row 1, so the row has to be chosen by hand.
    // Row 2 is preset 3, "C".
    list("radio_player.skin").value = 2;
    EXPECT_EQ(command("delpreset"), 2);
    EXPECT_EQ(ModPresets::PresetNames, (std::vector<std::string>{"", "A", "B"}));
    // The deletion is saved at once, without a further command.
    EXPECT_EQ(read_file(file("Radio.ini")), "10150|0|0\r\n8750,A\r\n10150,B\r\n");
}

// Keyboard commands take two calls. The request answers 0 and leaves its text and row pending;
// "enter" then reads the keyboard's field, acts on it and resets the pending command to empty and
// the row to -1. When reading the text fails, the request stays pending.
TEST_F(CommandsTest, TheKeyboardFlow) {
    store({{"8750", "A"}, {"10150", "B"}, {"9030", "C"}, {"10370", "D"}});
    // A request remembers the whole command and, on the radio screen, the selected row.
    list("radio_player.skin").value = 3;
    EXPECT_EQ(command("EditPreset"), 0);
    EXPECT_EQ(inspect().PendingCommand(), "editpreset");
    EXPECT_EQ(inspect().PendingRow(), 3);
    EXPECT_EQ(enter("Rock On"), 0);
    // Row 3 is preset 4, formerly "D".
    EXPECT_EQ(ModPresets::PresetNames[4], "Rock On");
    EXPECT_EQ(inspect().PendingCommand(), "");
    EXPECT_EQ(inspect().PendingRow(), -1);
    EXPECT_EQ(read_file(file("Radio.ini")).find("10370,Rock On\r\n") != std::string::npos, true);

    // From another screen the row is -1: the name goes nowhere.
    EXPECT_EQ(command("editpreset", "menu.skin"), 0);
    EXPECT_EQ(inspect().PendingRow(), -1);
    EXPECT_EQ(enter("Lost"), 0);
    // The empty entry at index 0 must survive as well: row -1 plus one would point at it.
    EXPECT_EQ(ModPresets::PresetNames, (std::vector<std::string>{"", "A", "B", "C", "Rock On"}));

    struct Case {
        const char* typed;
        Calls calls;
    };
    // Blanks around a number are accepted, although blanks around a command word are not. 87.5 is
    // below 530 and is multiplied by 100 to 8750; 1000 goes through unchanged.
    for (const auto& c : {Case{"87.5", {"kv_FMTune(8750)"}}, Case{"10110", {"kv_FMTune(10110)"}},
                          Case{"1000", {"kv_FMTune(1000)"}}, Case{" 101.1 ", {"kv_FMTune(10110)"}},
                          // The lowest AM channel is the first value taken as it is; below it, MHz.
                          Case{"530", {"kv_FMTune(530)"}}, Case{"529.9", {"kv_FMTune(52990)"}}}) {
        fake->calls.clear();
        EXPECT_EQ(command("tune"), 0);
        EXPECT_EQ(enter(c.typed), 0) << failure;
        EXPECT_EQ(fake->calls, c.calls) << c.typed;
    }

    // Text the user's number format cannot read fails before tuning; the request stays.
    for (const char* unreadable : {"", "abc", "10110abc"}) {
        fake->calls.clear();
        EXPECT_EQ(command("tune"), 0);
        EXPECT_EQ(enter(unreadable), -1) << unreadable;
        EXPECT_EQ(inspect().PendingCommand(), "tune");
        EXPECT_TRUE(fake->calls.empty());
    }
    // A keyboard skin whose name merely contains "osk.skin" is the keyboard too.
    auto night_keyboard = make_object<kv::host::Screen>("night_osk.skin.v2", false);
    // The ordinary keyboard still holds "10110abc" from the loop above, so tuning 9520 proves that
    // the text is read from the screen passed with the command.
    night_keyboard->text_field().text = "95.2";
    fake->calls.clear();
    EXPECT_EQ(command("tune"), 0);
    EXPECT_EQ(command_on("enter", ObjectRef<Dispatch>(night_keyboard)), 0) << failure;
    EXPECT_EQ(fake->calls, Calls{"kv_FMTune(9520)"});
    fake->calls.clear();

    // "enter" while the keyboard is not shown only ends the request.
    EXPECT_EQ(command("enter"), 0);
    EXPECT_EQ(inspect().PendingCommand(), "");
    EXPECT_TRUE(fake->calls.empty());
    // A command with an argument is remembered whole, and so matches no action.
    EXPECT_EQ(command("Tune;87.5"), 0);
    EXPECT_EQ(inspect().PendingCommand(), "tune;87.5");
    EXPECT_EQ(enter("87.5"), 0);
    EXPECT_TRUE(fake->calls.empty());

    EXPECT_EQ(command("preset"), 0);
    EXPECT_EQ(enter("2"), 0);
    // The typed number is the preset's own number, not its row: 2 is "B" at 10150.
    EXPECT_EQ(fake->calls, Calls{"kv_FMTune(10150)"});
    EXPECT_EQ(ModPresets::CurrentPreset, 2);
    EXPECT_EQ(command("preset"), 0);
    // A preset number has to fit in 16 bits, whose largest value is 32767.
    EXPECT_EQ(enter("40000"), -1);
    EXPECT_EQ(failure, "Overflow");

    // "addpreset" pairs the typed name with the current frequency and appends the pair. It needs
    // no row, so it works from a screen other than the radio's.
    ModRadio::CurrentFreq = 10570;
    EXPECT_EQ(command("addpreset", "menu.skin"), 0);
    EXPECT_EQ(enter("Jazz"), 0);
    EXPECT_EQ(ModPresets::PresetFreqs.back(), "10570");
    EXPECT_EQ(ModPresets::PresetNames.back(), "Jazz");

    {
        GermanNumbers german;
        fake->calls.clear();
        EXPECT_EQ(command("tune"), 0);
        EXPECT_EQ(enter("87,5"), 0) << failure;
        EXPECT_EQ(fake->calls, Calls{"kv_FMTune(8750)"});
    }

    // A screen without the members the keyboard needs fails the call.
    std::vector<Variant> args{Variant("tune"),
                              Variant(ObjectRef<Dispatch>(make_object<DispatchObject>()))};
    EXPECT_FALSE(invoke_by_name(radio.get(), "ProcessCommand", InvokeKind::Method, args));
}

// Each preset is one "frequency,name" line in the file, so a name with a line break would split
// its entry in two. The checks confirm that a refused name changes neither the list nor the file.
TEST_F(CommandsTest, NamesTypedWithAControlCharacterAreRefusedAndStayPending) {
    using namespace std::string_literals;
    store({{"8750", "A"}});
    const std::string before = read_file(file("Radio.ini"));
    for (const char* request : {"addpreset", "editpreset"}) {
        // The s suffix keeps the length of each literal. As a plain C string "Jazz\0FM" would end
        // after "Jazz" and "\0" would be empty, and the refusal would go untested. 0x1f is the
        // last control character before the blank.
        for (const std::string& typed : {"Jazz\0FM"s, "\0"s, "Jazz\x1f"s, "Jazz\nFM"s}) {
            SCOPED_TRACE(std::string(request) + " " + testing::PrintToString(typed));
            // Row 0 is preset 1, so an edit that got through would rename "A" and be noticed.
            list("radio_player.skin").value = 0;
            EXPECT_EQ(command(request), 0);
            EXPECT_EQ(enter(typed), -1);
            EXPECT_NE(failure.find("control character"), std::string::npos) << failure;
            EXPECT_EQ(inspect().PendingCommand(), request);
            EXPECT_EQ(ModPresets::PresetNames, (std::vector<std::string>{"", "A"}));
            EXPECT_EQ(read_file(file("Radio.ini")), before);
        }
    }
}

// The host's "=$scansecs$" is in seconds and the timer's interval in milliseconds. Empty, zero and
// unreadable values fall back to 10000. The interval must fit in 16 bits, so 32.767 is the largest
// value that works.
TEST_F(CommandsTest, ScanAndSurfTakeTheirIntervalFromTheHost) {
    store({{"8750", "A"}, {"10150", "B"}});
    struct Case {
        const char* scansecs;
        std::int32_t interval;
    };
    for (const auto& c : {Case{"", 10000}, Case{"0", 10000}, Case{"2.5", 2500}, Case{"abc", 10000},
                          Case{"32.767", 32767}}) {
        SCOPED_TRACE(c.scansecs);
        host->variables["=$scansecs$"] = c.scansecs;
        fake->calls.clear();
        EXPECT_EQ(command("scan"), 2);
        EXPECT_EQ(search_mode(), SModes::Scan);
        EXPECT_TRUE(surf_timer_on());
        EXPECT_EQ(inspect().SurfTimer().get_Interval(), c.interval);
        // The first seek goes out with the command itself, not with the first tick.
        EXPECT_EQ(fake->calls, Calls{"kv_async_SeekStation(-1)"});
        // The same command again ends it; so does the other.
        EXPECT_EQ(command(c.interval == 2500 ? "surf" : "scan"), 2);
        EXPECT_EQ(search_mode(), SModes::Disabled);
        EXPECT_FALSE(surf_timer_on());
    }

    {
        // A host that answers with a number, in a process whose own locale writes "2,5".
        GermanProcessNumbers process;
        // The text variable still says "32.767" from the loop, so an interval of 2500 shows that
        // the number was used, and that it was not misread on its way through the process's
        // locale.
        host->numbers["=$scansecs$"] = 2.5;
        EXPECT_EQ(command("scan"), 2);
        EXPECT_EQ(inspect().SurfTimer().get_Interval(), 2500);
        EXPECT_EQ(command("scan"), 2);
        // Otherwise the number would go on hiding the text variable set next.
        host->numbers.clear();
    }

    host->variables["=$scansecs$"] = "2";
    // With no current preset, the first step of surf lands on preset 1.
    ModPresets::CurrentPreset = 0;
    fake->calls.clear();
    EXPECT_EQ(command("surf"), 2);
    EXPECT_EQ(search_mode(), SModes::Surf);
    EXPECT_EQ(fake->calls, Calls{"kv_FMTune(8750)"});
    // Each tick moves on.
    loop.run_for(2000ms);
    EXPECT_EQ(fake->calls.back(), "kv_FMTune(10150)");
    // Preset 2 is the last, so this tick wraps to the first.
    loop.run_for(2000ms);
    EXPECT_EQ(fake->calls.back(), "kv_FMTune(8750)");
    EXPECT_EQ(command("surf"), 2);

    // An interval beyond 16 bits fails after the mode was set, and the timer does not start.
    host->variables["=$scansecs$"] = "40";
    EXPECT_EQ(command("scan"), -1);
    EXPECT_EQ(failure, "Overflow");
    EXPECT_EQ(search_mode(), SModes::Scan);
    EXPECT_FALSE(surf_timer_on());
}

// An unknown or malformed command leaves a search running, but the result code does not decide it:
// "tune" also answers 0 and yet ends a surf. The rule depends on the running mode as well, since
// "tuneup" ends a surf but not a scan.
TEST_F(CommandsTest, WhichCommandsEndARunningSearch) {
    host->variables["=$scansecs$"] = "5";
    struct Case {
        const char* start; // the command that starts the search
        const char* then;
        bool runs_on;
    };
    const Case cases[] = {
        {"surf", "seekup", true},
        {"surf", "freq+", true},
        {"surf", "tuneup", false},
        {"surf", "freq-", false},
        {"surf", "tune", false},
        {"surf", "no-such-command", true},
        {"surf", "movepreset;up;x", true},
        {"surf", "mono", false},
        {"scan", "tuneup", true},
        {"scan", "seekdown", true},
        {"scan", "tune", true},
        {"scan", "searchpresets", false},
        {"scan", "radioreset", false},
        {"scan", "surf", false},
        {"searchpresets", "seekup", false},
        {"searchpresets", "searchpresets", false},
        {"searchpresets", "no-such-command", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " then " + c.then);
        // "radioreset" leaves the radio inactive, and the next row could not start its search.
        if (!active()) activate();
        ASSERT_EQ(command(c.start), 2);
        ASSERT_NE(search_mode(), SModes::Disabled);
        // The result is not checked because it differs from row to row.
        command(c.then);
        EXPECT_EQ(search_mode() != SModes::Disabled, c.runs_on);
        EXPECT_EQ(surf_timer_on(), c.runs_on);
        if (c.runs_on) {
            // A search left running would turn the next row's start command into a stop, since
            // repeating the command ends the mode.
            ASSERT_TRUE(call("SetActive", {VariantBool::True})); // ends it
        }
    }
}

// Starting to learn saves the global list, switches to the local one, empties it and tunes to
// 6400. The ticks then do the work: each finished seek is learned if it is new and inside the
// band, and the next seek begins.
TEST_F(CommandsTest, PresetLearningStartsOnTheLocalListAtTheBottomOfTheBand) {
    write_file(file("RadioLocal.ini"), "9030|0|0\r\n9030,Old local\r\n");
    store({{"8750", "Global"}});
    EXPECT_EQ(command("searchpresets"), 2);
    EXPECT_EQ(search_mode(), SModes::PresetLearn);
    // The screen that started the search is kept, as the ticks have no screen argument of their
    // own.
    EXPECT_EQ(inspect().LearnForm(), screen("radio_player.skin"));
    EXPECT_EQ(*radio->get_LocalMode(), VariantBool::True);
    EXPECT_EQ(read_file(file("Radio.ini")), "8790|0|0\r\n8750,Global\r\n");
    EXPECT_EQ(ModPresets::PresetCount(), 0);
    EXPECT_TRUE(list("radio_player.skin").rows.empty());
    EXPECT_EQ(fake->calls, Calls{"kv_FMTune(6400)"});
    EXPECT_EQ(inspect().SurfTimer().get_Interval(), 1000);

    // The ticks learn what each seek finds, until it meets a station it holds.
    fake->station = 6400;
    // The station is set after the tick, so each value is what the next tick finds. The ticks see
    // 6400, 8790, 9030, 10800 and 10150, and the one after the loop sees 8790 again, which ends
    // the search. 6400 and 10800 are not learned, and they use up no number: 10150 becomes "Preset
    // 3".
    for (std::int32_t found : {8790, 9030, 10800, 10150, 8790}) {
        loop.run_for(1000ms);
        fake->station = found;
    }
    loop.run_for(1000ms);
    EXPECT_EQ(search_mode(), SModes::Disabled);
    EXPECT_EQ(ModPresets::PresetFreqs, (std::vector<std::string>{"", "8790", "9030", "10150"}));
    EXPECT_EQ(ModPresets::PresetNames,
              (std::vector<std::string>{"", "Preset 1", "Preset 2", "Preset 3"}));
    EXPECT_EQ(read_file(file("RadioLocal.ini")),
              "10150|0|0\r\n8790,Preset 1\r\n9030,Preset 2\r\n10150,Preset 3\r\n");
    EXPECT_EQ(list("radio_player.skin").rows.size(), 3u);
}

// While the library reports a seek under way, a tick must neither learn the channel it is passing
// nor start another seek. In the first case 7520 and 8630 are passed over, and three seeks are
// sent: from 6400, from 8790 and from 10150. Coming back to the starting point ends the pass even
// when nothing was learned.
TEST_F(CommandsTest, PresetLearningWaitsOutEverySeekAndEndsAfterOnePass) {
    // What the library says at each tick: a seek still passing a channel, or stopped on one.
    struct Tick {
        std::int32_t seeking;
        std::int32_t station;
    };
    struct Case {
        const char* band;
        std::vector<Tick> ticks;
        std::vector<std::string> learned;
        int seeks;
    };
    const Case cases[] = {
        {"stations far apart: seeks of several ticks",
         {{0, 6400},
          {1, 7520},
          {1, 8630},
          {0, 8790},
          {1, 9400},
          {1, 9910},
          {0, 10150},
          {1, 8000},
          {0, 8790}},
         {"", "8790", "10150"},
         3},
        {"a band without a station: the seek comes round to where it began",
         {{0, 6400}, {1, 8800}, {1, 10500}, {0, 6400}},
         {""},
         1},
        {"one station: the seek from it comes back to it",
         {{0, 6400}, {0, 9030}, {1, 10000}, {0, 9030}},
         {"", "9030"},
         2},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(command("searchpresets"), 2) << c.band;
        fake->calls.clear();
        for (const Tick& t : c.ticks) {
            // The fake's seek changes neither field, so the test plays out its progress tick by
            // tick.
            fake->seeking = t.seeking;
            fake->station = t.station;
            loop.run_for(1000ms);
        }
        EXPECT_EQ(search_mode(), SModes::Disabled) << c.band;
        EXPECT_FALSE(surf_timer_on()) << c.band;
        EXPECT_EQ(ModPresets::PresetFreqs, c.learned) << c.band;
        // Only seeks are counted, because the ticks' queries are recorded in the same list.
        EXPECT_EQ(std::count(fake->calls.begin(), fake->calls.end(), "kv_async_SeekStation(-1)"),
                  c.seeks)
            << c.band;
        // Nothing more once it has ended.
        fake->station = 10370;
        loop.run_for(3000ms);
        EXPECT_EQ(ModPresets::PresetFreqs, c.learned) << c.band;
    }
}

TEST_F(CommandsTest, PresetLearningOnALibraryThatCannotSayWhetherItSeeks) {
    // SetUp has already built a radio on the usual library, so the case starts afresh, and `fake`
    // must then point at the state of the newly installed one.
    next_case();
    fake = &install(FAKE_RADIO_OLDER);
    create_with_host();
    ASSERT_TRUE(call("StartRadio"));
    activate();
    ASSERT_EQ(command("searchpresets"), 2);
    // Each tick takes the frequency as the end of a seek.
    for (std::int32_t station : {6400, 9030, 10150, 9030}) {
        fake->station = station;
        loop.run_for(1000ms);
    }
    EXPECT_EQ(search_mode(), SModes::Disabled);
    EXPECT_EQ(ModPresets::PresetFreqs, (std::vector<std::string>{"", "9030", "10150"}));
}

TEST_F(CommandsTest, PresetListsAndStationFiles) {
    write_file(file("list.ini"), "9520|0|0\r\n9520,Classic\r\n");
    EXPECT_EQ(command("LoadList;" + file("list.ini")), 2);
    EXPECT_EQ(*radio->get_LocalMode(), VariantBool::True);
    EXPECT_EQ(ModPresets::PresetNames, (std::vector<std::string>{"", "Classic"}));
    EXPECT_EQ(list("radio_player.skin").rows, std::vector<std::string>{"1. 95.2 - Classic"});
    // The list's header names 9520, but loading only fills the list.
    EXPECT_TRUE(fake->calls.empty()) << "a loaded list is not tuned";

    ASSERT_TRUE(radio->put_LocalMode(VariantBool::False));
    EXPECT_EQ(command("loadpresets"), -1);
    // Local mode is switched on before the load fails, and it stays on.
    EXPECT_EQ(*radio->get_LocalMode(), VariantBool::True);

    EXPECT_EQ(command("clearpresets"), 2);
    EXPECT_EQ(ModPresets::PresetCount(), 0);
    EXPECT_TRUE(list("radio_player.skin").rows.empty());
    EXPECT_EQ(read_file(file("RadioLocal.ini")), "8790|0|0\r\n");

    EXPECT_EQ(command("local"), 2);
    EXPECT_EQ(*radio->get_LocalMode(), VariantBool::False);

    EXPECT_EQ(command("savepreset;Home"), 2);
    EXPECT_EQ(read_file(file("FMPresets/Home.fm")), "8790\r\n");
    // A name that would lead out of the presets folder fails the call.
    EXPECT_EQ(command("savepreset;../Home"), -1);
    // Moves away from the saved 8790, so the tune below can only come from the file.
    ModRadio::CurrentFreq = 10150;
    EXPECT_EQ(command("loadpreset;Home"), 2);
    EXPECT_EQ(fake->calls, Calls{"kv_FMTune(8790)"});
}

// The order of the calls matters: the library is closed and initialised again before the frequency
// is restored, and the sound is muted last.
TEST_F(CommandsTest, AResetLeavesTheRadioOpenButInactive) {
    EXPECT_EQ(command("radioreset"), 2);
    EXPECT_EQ(fake->calls,
              (Calls{"kv_radio_deinit()", "kv_radio_init()", "kv_FMTune(8790)", "kv_SetMute(-1)"}));
    EXPECT_EQ(ModRadio::DeviceOpen, VariantBool::True);
    EXPECT_FALSE(active());
    EXPECT_EQ(command("seekup"), 0);
}

TEST_F(CommandsTest, EveryCommandEndsBySelectingTheTunedPreset) {
    store({{"8750", "A"}, {"8790", "B"}});
    // Starts on the wrong row, so the selection has to move. 8790 is preset 2 and therefore row 1,
    // and even an unknown command must bring it there.
    list("menu.skin").value = 0;
    EXPECT_EQ(command("no-such-command", "menu.skin"), 0);
    EXPECT_EQ(ModPresets::CurrentPreset, 2);
    EXPECT_EQ(list("menu.skin").value, 1);
}

} // namespace
} // namespace kv::plugin::test
