// SPDX-License-Identifier: MIT
// RRRadio: its state after creation, its properties and members through the dispatch, the two
// timers and their handlers, creation and release with and without a host.

#include "plugin/class_factory.h"
#include "plugin_fixture.h"

namespace kv::plugin::test {
namespace {

// Drives one RRRadio object through its dispatch interface and checks the results against the
// shared ModRadio and ModPresets state, the object's own state seen through inspect(), and the
// timers in the loop. Time passes for a test by loop.run_for, so tick counts are exact. A test
// that needs a host calls offer_host before create. Many tests set the shared state by hand to
// reach an active or tuned state without opening a radio.
class RRRadioTest : public PluginFixture {
  protected:
    // The arguments are handed on by move, so whatever a member writes back into them is lost to
    // the test. A test that has to see its arguments afterwards uses invoke_by_name with a vector
    // of its own.
    Result<Variant> call(std::string_view name, std::vector<Variant> args = {}) {
        return call_member(object(), name, std::move(args));
    }
    // A failed read is recorded and gives an empty Variant, so the test goes on to its remaining
    // checks. The error is read just when the expectation fails, never on a good result.
    Variant get(std::string_view name) {
        auto r = get_member(object(), name);
        EXPECT_TRUE(r) << name << ": " << r.error().message;
        return r ? *r : Variant();
    }
    // Reads the search timer itself and not SearchMode, since the mode can be written without any
    // search being started.
    bool search_running() { return is_true(inspect().SurfTimer().get_Enabled()); }
};

// Compares the two descriptions alone, so no object is created; an empty list means no mismatch
// was found.
TEST_F(RRRadioTest, TheTypeLibraryAgreesWithTheInterface) {
    EXPECT_TRUE(
        kv::automation::check_bindings<_RRRadio>(RRRadioInterface(), RRRadioBindings()).empty());
}

TEST_F(RRRadioTest, MembersAreFoundByNameInAnyCaseUnderTheirDispatchIdentifiers) {
    create();
    // The numbers are part of the interface: a client that keeps an identifier instead of a name
    // would reach another member if one moved. Writable properties count up from 0x40030000,
    // read-only ones from 0x68030000 and methods from 0x60030005. The mixed spellings are
    // deliberate: "cachepath" must still give 0x40030001.
    const std::pair<const char*, DispId> members[] = {
        {"ConfigPath", 0x40030000},        {"cachepath", 0x40030001},
        {"SEEKMODE", 0x40030002},          {"LocalMode", 0x40030003},
        {"presetMode", 0x40030004},        {"RDSTAEnabled", 0x40030005},
        {"SearchMode", 0x40030006},        {"Freq", 0x68030000},
        {"IsActive", 0x68030001},          {"TunerType", 0x68030002},
        {"GetName", 0x60030005},           {"StartRadio", 0x60030006},
        {"StopRadio", 0x60030007},         {"SetActive", 0x60030008},
        {"Refresh", 0x60030009},           {"tune", 0x6003000A},
        {"PresetRecall", 0x6003000B},      {"Check", 0x6003000C},
        {"GetArtwork", 0x6003000D},        {"ProcessCommand", 0x6003000E},
        {"returnlabel", 0x6003000F},       {"ReturnSlider", 0x60030010},
        {"ReturnIndicatorEx", 0x60030011},
    };
    for (const auto& [name, id] : members) {
        auto r = radio->id_of_name(name);
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(*r, id) << name;
    }
    EXPECT_FALSE(radio->id_of_name("Frequency"));
}

TEST_F(RRRadioTest, StateAfterCreation) {
    create();
    EXPECT_EQ(get("ConfigPath"), Variant(""));
    EXPECT_EQ(get("CachePath"), Variant(""));
    for (const char* flag : {"SeekMode", "LocalMode", "PresetMode", "RDSTAEnabled", "IsActive"})
        EXPECT_EQ(get(flag), Variant(VariantBool::False)) << flag;
    // An enumeration comes through the dispatch as a 32-bit integer, hence the cast before
    // comparing.
    EXPECT_EQ(get("SearchMode"), Variant(static_cast<std::int32_t>(SModes::Disabled)));
    EXPECT_EQ(get("TunerType"), Variant(std::int32_t{2}));
    EXPECT_EQ(get("Freq"), Variant(std::int32_t{0}));
    EXPECT_EQ(*call("GetName"), Variant("Roadelle Radio v.1.0"));

    EXPECT_EQ(inspect().StatusTimer().get_Interval(), 500);
    EXPECT_EQ(inspect().StatusTimer().get_Enabled(), VariantBool::True);
    EXPECT_EQ(inspect().SurfTimer().get_Enabled(), VariantBool::False);
    EXPECT_FALSE(inspect().LearnForm());
    EXPECT_EQ(inspect().PendingCommand(), "");
    EXPECT_EQ(inspect().PendingRow(), 0);
    EXPECT_EQ(inspect().LastLearnedFreq(), 0);
    EXPECT_EQ(ModRadio::RadioPlugin, radio.get());
    // Both timer objects exist, but a disabled one is not registered with the loop, so the status
    // timer alone is counted here.
    ASSERT_EQ(loop.timers().size(), 1u);
    EXPECT_EQ(loop.timers()[0].period, 500ms);
}

TEST_F(RRRadioTest, NameAndTunerTypeDoNotDependOnTheRadio) {
    create();
    // StartRadio succeeds as a call even when no radio can be opened, so this checks the fixed
    // values after a start and again after a stop.
    ASSERT_TRUE(call("StartRadio"));
    EXPECT_EQ(*call("GetName"), Variant("Roadelle Radio v.1.0"));
    EXPECT_EQ(get("TunerType"), Variant(std::int32_t{2}));
    ASSERT_TRUE(call("StopRadio"));
    EXPECT_EQ(*call("GetName"), Variant("Roadelle Radio v.1.0"));
    EXPECT_EQ(*radio->get_TunerType(), TunerTypes::RDSBasic);
}

TEST_F(RRRadioTest, PropertiesKeepWhatIsWrittenAndNothingElseHappens) {
    create();
    struct Case {
        const char* property;
        Variant written;
        Variant read;
    };
    // Written values are converted to the property's type: 12 becomes "12", 1.0 becomes True, a
    // 16-bit 2 reads back as 32 bits. SearchMode has no range check, so 7 is kept. SeekMode goes
    // to True before "False" is written, so the second row shows a real change and not the initial
    // value.
    const Case cases[] = {
        {"ConfigPath", "/home/car/config/", "/home/car/config/"},
        {"CachePath", "/tmp/cache/", "/tmp/cache/"},
        {"CachePath", std::int32_t{12}, "12"},
        {"SeekMode", std::int16_t{-1}, VariantBool::True},
        {"SeekMode", "False", VariantBool::False},
        {"LocalMode", VariantBool::True, VariantBool::True},
        {"PresetMode", 1.0, VariantBool::True},
        {"RDSTAEnabled", "true", VariantBool::True},
        {"SearchMode", std::int16_t{2}, std::int32_t{2}},
        {"SearchMode", std::int32_t{7}, std::int32_t{7}},
    };
    for (const auto& c : cases) {
        auto w = put_member(object(), c.property, c.written);
        ASSERT_TRUE(w) << c.property << ": " << w.error().message;
        EXPECT_EQ(get(c.property), c.read) << c.property;
    }
    // Writing SearchMode starts no search.
    EXPECT_FALSE(search_running());

    // Text that is no boolean is a type mismatch, while 3e9 is a number but exceeds the 32-bit
    // maximum of 2147483647, so it overflows.
    EXPECT_EQ(put_member(object(), "SeekMode", "maybe").error().code, ErrorCode::TypeMismatch);
    EXPECT_EQ(put_member(object(), "SearchMode", 3e9).error().code, ErrorCode::Overflow);
    // A read-only property has no member to write to, so the write is reported as a missing
    // member.
    for (const char* read_only : {"Freq", "IsActive", "TunerType"})
        EXPECT_EQ(put_member(object(), read_only, std::int32_t{1}).error().code,
                  ErrorCode::MemberNotFound)
            << read_only;
}

TEST_F(RRRadioTest, TuneAndPresetRecallWhileInactiveChangeNothing) {
    create();
    ModRadio::CurrentFreq = 9030;
    // The search is started directly, bypassing the members under test, so that there is something
    // running which an inactive Tune or PresetRecall could wrongly end.
    inspect().start_search(SModes::Scan, 2500);
    ASSERT_TRUE(search_running());

    // The arguments stay in named vectors so that the checks below can tell whether the call
    // changed them.
    std::vector<Variant> tune{std::int32_t{10150}};
    ASSERT_TRUE(invoke_by_name(radio.get(), "Tune", InvokeKind::Method, tune));
    std::vector<Variant> recall{std::int16_t{2}};
    ASSERT_TRUE(invoke_by_name(radio.get(), "PresetRecall", InvokeKind::Method, recall));

    EXPECT_EQ(ModRadio::CurrentFreq, 9030);
    EXPECT_EQ(ModPresets::CurrentPreset, 0);
    EXPECT_EQ(tune[0], Variant(std::int32_t{10150}));
    EXPECT_EQ(recall[0], Variant(std::int16_t{2}));
    EXPECT_TRUE(search_running());
    EXPECT_EQ(get("SearchMode"), Variant(std::int32_t{2}));
}

TEST_F(RRRadioTest, WhileActiveTuneEndsTheSearchAndPresetRecallOnlyForAnotherPreset) {
    create();
    // Active is set by hand while the device stays closed. That passes the members' active check
    // without any tuning, which is why the frequency is still 0 at the end.
    ModRadio::RadioActive = VariantBool::True;
    ModPresets::CurrentPreset = 2;

    struct Case {
        const char* member;
        Variant arg;
        bool search_ends;
    };
    // Preset 2 is already current, so recalling it leaves the search alone; 3 differs and ends it.
    // The row for preset 2 has to come first, while CurrentPreset is still known to be 2.
    const Case cases[] = {
        {"PresetRecall", std::int16_t{2}, false},
        {"PresetRecall", std::int16_t{3}, true},
        {"Tune", std::int32_t{10150}, true},
    };
    for (const auto& c : cases) {
        // Each case begins with a running search, because the case before may have ended it. Surf
        // reads back as 1, an ended search as 0.
        inspect().start_search(SModes::Surf, 1000);
        ASSERT_TRUE(call(c.member, {c.arg})) << c.member;
        EXPECT_EQ(search_running(), !c.search_ends) << c.member;
        EXPECT_EQ(get("SearchMode"), Variant(std::int32_t{c.search_ends ? 0 : 1})) << c.member;
    }
    // The radio is not open: nothing was tuned.
    EXPECT_EQ(ModRadio::CurrentFreq, 0);
}

TEST_F(RRRadioTest, StopRadioAndSetActiveEndAnySearchAndLeaveTheRadioInactive) {
    create();
    for (const char* member : {"StopRadio", "SetActive"}) {
        inspect().start_search(SModes::PresetLearn, 1000);
        // SetActive is asked for True and still leaves the radio inactive, as no device is open;
        // the call succeeds and the search ends all the same.
        auto r = std::string_view(member) == "SetActive" ? call(member, {VariantBool::True})
                                                         : call(member);
        ASSERT_TRUE(r) << member << ": " << r.error().message;
        EXPECT_FALSE(search_running()) << member;
        EXPECT_EQ(get("SearchMode"), Variant(std::int32_t{0})) << member;
        EXPECT_EQ(get("IsActive"), Variant(VariantBool::False)) << member;
    }
}

TEST_F(RRRadioTest, TheStatusTimerTicksEvery500MsForTheLifeOfTheObject) {
    create();
    ModRadio::CurrentFreq = 10150;
    // Ticks fall at 500, 1000, 1500 and 2000 ms, so 2499 ms gives 4. The further 501 ms reach 3000
    // ms and add those at 2500 and 3000, making 6, which shows that StopRadio leaves this timer
    // running.
    loop.run_for(2499ms);
    EXPECT_EQ(ticks_of(inspect().StatusTimer()), 4u);
    ASSERT_TRUE(call("StopRadio"));
    loop.run_for(501ms);
    EXPECT_EQ(ticks_of(inspect().StatusTimer()), 6u);
    // A closed radio leaves the frequency as it was.
    EXPECT_EQ(ModRadio::CurrentFreq, 10150);
    EXPECT_EQ(get("Freq"), Variant(std::int32_t{10150}));
}

TEST_F(RRRadioTest, SearchTicksDoNothingWhileInactive) {
    create();
    ModRadio::CurrentFreq = 9500;
    inspect().start_search(SModes::PresetLearn, 1000);
    // The timer does fire, at 1000, 2000 and 3000 ms, but the handler leaves without learning 9500
    // and without ending the search.
    loop.run_for(3000ms);
    EXPECT_EQ(ticks_of(inspect().SurfTimer()), 3u);
    EXPECT_EQ(inspect().LastLearnedFreq(), 0);
    EXPECT_TRUE(search_running());
}

TEST_F(RRRadioTest, PresetLearningStopsWhenItMeetsAFrequencyItHolds) {
    create();
    ModRadio::RadioActive = VariantBool::True;
    ModPresets::PresetFreqs = {"", "8750", " 10150"};
    ModPresets::PresetNames = {"", "Preset 1", "Preset 2"};
    inspect().start_search(SModes::PresetLearn, 1000);

    // A frequency not held yet: learned, and the search goes on.
    ModRadio::CurrentFreq = 9030;
    loop.run_for(1000ms);
    EXPECT_EQ(inspect().LastLearnedFreq(), 9030);
    EXPECT_TRUE(search_running());

    // Back at a stored station: the band has been scanned through once.
    ModRadio::CurrentFreq = 10150;
    loop.run_for(1000ms);
    EXPECT_EQ(inspect().LastLearnedFreq(), 10150);
    EXPECT_FALSE(search_running());
    EXPECT_EQ(get("SearchMode"), Variant(std::int32_t{0}));
}

TEST_F(RRRadioTest, SurfAndScanTicksKeepTheSearchRunning) {
    create();
    ModRadio::RadioActive = VariantBool::True;
    // The second pass starts over a search that is still running. Its count is again 5000 / 2500 =
    // 2 and not 4, so ticks are counted from the new start.
    for (SModes mode : {SModes::Surf, SModes::Scan}) {
        inspect().start_search(mode, 2500);
        loop.run_for(5000ms);
        EXPECT_EQ(ticks_of(inspect().SurfTimer()), 2u);
        EXPECT_TRUE(search_running());
        EXPECT_EQ(get("SearchMode"), Variant(static_cast<std::int32_t>(mode)));
    }
}

TEST_F(RRRadioTest, WithoutAHostTheObjectIsMadeAndCallsNeedingTheHostFail) {
    create();
    EXPECT_FALSE(ModRadio::RRSDK);
    EXPECT_EQ(*call("GetName"), Variant("Roadelle Radio v.1.0"));
    // Starting skips what fails.
    ASSERT_TRUE(call("StartRadio"));
    // Check needs the host's error screen: a failed call, reported and not thrown.
    auto check = call("Check");
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().code, ErrorCode::ObjectNotSet);
    // The failed calls leave the status timer in place.
    EXPECT_EQ(loop.timers().size(), 1u);
}

TEST_F(RRRadioTest, CheckShowsTheHostsErrorScreenWhileTheRadioIsClosed) {
    offer_host();
    create();
    EXPECT_EQ(ModRadio::RRSDK, ObjectRef<Dispatch>(host));
    // A closed radio is an answer, False, and not a failed call; the user learns of it from the
    // host's screen.
    EXPECT_EQ(*call("Check"), Variant(VariantBool::False));
    ASSERT_EQ(host->error_screens.size(), 1u);
    const std::vector<Variant> expected{
        "Radio", "Device Error", "Device failed to respond, is it connected?", std::int16_t{-1}};
    EXPECT_EQ(host->error_screens[0], expected);
}

TEST_F(RRRadioTest, StartRadioLogsOnlyWhileTheHostAsksForDebugLines) {
    offer_host();
    create();
    ASSERT_TRUE(call("StartRadio"));
    EXPECT_TRUE(host->log.empty());

    // The variable is read on each start, so switching it on takes effect for the object already
    // made. The failed open is logged as a second line, yet StartRadio still succeeds.
    host->variables["=$RadioDebug$"] = "-1";
    ASSERT_TRUE(call("StartRadio"));
    EXPECT_EQ(host->log,
              (std::vector<std::string>{"Kelvo---> StartRadio",
                                        "Kelvo---> API Open failed, device not present?"}));
    EXPECT_EQ(get("IsActive"), Variant(VariantBool::False));
    EXPECT_EQ(ModRadio::DeviceOpen, VariantBool::False);
}

TEST_F(RRRadioTest, HostVariablesReadAsBooleans) {
    offer_host();
    create();
    struct Case {
        const char* value;
        VariantBool expected;
    };
    // Any number other than zero is true, fractions included, as is the word "true" in either case
    // shown. Other text, such as "yes" or an empty value, gives False and no error.
    const Case cases[] = {
        {"-1", VariantBool::True},     {"1", VariantBool::True},    {"2.5", VariantBool::True},
        {"TRUE", VariantBool::True},   {"true", VariantBool::True}, {"0", VariantBool::False},
        {"False", VariantBool::False}, {"yes", VariantBool::False}, {"", VariantBool::False},
    };
    for (const auto& c : cases) {
        host->variables["=$allowallfreqs$"] = c.value;
        EXPECT_EQ(ModRadio::ReadHostBoolean("=$allowallfreqs$"), c.expected) << c.value;
    }
    // The variable holds a true value here, so False can come from the failed host call alone.
    host->fail_get_info = true;
    host->variables["=$allowallfreqs$"] = "-1";
    EXPECT_EQ(ModRadio::ReadHostBoolean("=$allowallfreqs$"), VariantBool::False);
}

TEST_F(RRRadioTest, ReleaseStopsTheTimersAndLetsGoOfTheHost) {
    offer_host();
    create();
    ModRadio::CurrentFreq = 10150;
    inspect().start_search(SModes::Scan, 1000);
    ASSERT_EQ(loop.timers().size(), 2u);
    EXPECT_EQ(RRRadio::live_objects(), 1);

    // This drops the last reference and destroys the object, so inspect() must not be used below.
    radio.reset();
    EXPECT_TRUE(loop.timers().empty());
    EXPECT_EQ(ModRadio::RadioPlugin, nullptr);
    EXPECT_FALSE(ModRadio::RRSDK);
    EXPECT_EQ(RRRadio::live_objects(), 0);
    // Release does not stop the radio: its state stays as it was.
    EXPECT_EQ(ModRadio::CurrentFreq, 10150);
    // Runs past both timers' periods: a timer still registered would call a handler of the
    // destroyed object.
    loop.run_for(2000ms);
}

TEST_F(RRRadioTest, TheClassObjectMakesObjectsAndDescribesThem) {
    auto factory = make_object<RRRadioFactory>();
    // The class object by itself keeps the module loaded, even before it has made anything.
    EXPECT_FALSE(can_unload());
    ASSERT_TRUE(factory->type_library());
    EXPECT_EQ(factory->type_library()->name, "Kelvo");
    auto obj = factory->create_instance();
    ASSERT_TRUE(obj);
    EXPECT_EQ(*call_member(*obj, "GetName"), Variant("Roadelle Radio v.1.0"));
    // Clears the reference held inside the result, which itself lives to the end of the test. Both
    // this object and the factory must go before the module can unload.
    obj->reset();
    factory.reset();
    EXPECT_TRUE(can_unload());
}

TEST_F(RRRadioTest, FrequencyTextsReadAsNumbers) {
    // White space is skipped even between digits, so "10 150" gives 10150. Reading stops at the
    // first character that cannot continue the number: "1.2.3" gives 1.2, and "1e", with no
    // exponent digits, gives 1. Text that does not begin with a number gives 0, as does empty
    // text.
    const std::pair<const char*, double> cases[] = {
        {"10150", 10150}, {" 10150", 10150},  {"10 150", 10150}, {"\t8750\n", 8750},
        {"101.5", 101.5}, {"87.5 MHz", 87.5}, {"1.2.3", 1.2},    {"-5", -5},
        {"1e3", 1000},    {"1e", 1},          {"FM 101", 0},     {"", 0},
        {".5", 0.5},      {"+7", 7},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ModPresets::FrequencyValue(text), value) << '"' << text << '"';
}

} // namespace
} // namespace kv::plugin::test
