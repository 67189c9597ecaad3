// SPDX-License-Identifier: MIT
// ReturnLabel, ReturnIndicatorEx, ReturnSlider and GetArtwork: the names, the frequency text and
// the signal percentage, the track labels that empty LBL, and the order pictures are looked for.

#include "plugin/presets.h"
#include "radio_fixture.h"

namespace kv::plugin::test {
namespace {

// Asks the radio object for labels, indicators, a slider level and picture paths by name, and
// compares them with the state of a fake library and a fake host. A test writes the inputs
// straight into the static ModRadio and ModPresets fields and into the fake, then asks through the
// helpers label_and_lbl, indicator and slider. Answers follow the state at the moment of asking,
// so a row of a table needs no restart. The radio is open and active when a test body begins,
// since many labels are empty otherwise.
class LabelsTest : public RadioFixture {
  protected:
    // The base set-up runs first because start_open and activate change state that a later reset
    // would put back to closed and inactive.
    void SetUp() override {
        RadioFixture::SetUp();
        start_open();
        activate();
    }

    // The label `name`, and what became of LBL.
    std::pair<std::string, std::string> label_and_lbl(const std::string& name) {
        // Both texts are passed as variables because ReturnLabel can write to its arguments. The
        // format has to come back untouched, while the caller compares LBL.
        std::string lbl = name, fmt = "fmt";
        auto r = radio->ReturnLabel(lbl, fmt);
        EXPECT_TRUE(r) << name;
        EXPECT_EQ(fmt, "fmt");
        // A failed call yields a text that no row expects, so the comparison reports it and the
        // error is not dereferenced.
        return {r ? *r : "<failed>", lbl};
    }
    // Unlike a label, an indicator must leave the name it was given as it was, whatever the
    // answer.
    std::string indicator(const std::string& name) {
        std::string ind = name;
        auto r = radio->ReturnIndicatorEx(ind);
        EXPECT_EQ(ind, name);
        return r ? *r : "<failed>";
    }
    // The result is dereferenced unchecked, so the call has to succeed for unknown names too;
    // those answer -1.
    std::int32_t slider(const std::string& name) {
        std::string sld = name;
        return *radio->ReturnSlider(sld);
    }
    // The two lists are parallel and keep an empty entry at index 0, so the first pair given here
    // becomes preset 1. Both have to grow together, or names would shift against frequencies.
    static void store(std::vector<std::pair<std::string, std::string>> presets) {
        ModPresets::ClearPresets();
        for (auto& [freq, name] : presets) {
            ModPresets::PresetFreqs.push_back(freq);
            ModPresets::PresetNames.push_back(name);
        }
    }
};

// From 6400 up a frequency counts hundredths of a MHz and is shown with one decimal, so 10150
// reads 101.5; below that it is shown as whole kHz. 6399 and 6400 pin the boundary.
TEST_F(LabelsTest, BandAndFrequencyAtTheEdgeOfFm) {
    struct Case {
        std::int32_t freq;
        const char *fmam, *mhzkhz, *text, *indicator;
    };
    // The two ties fall on the same text: 101.55 rises to 101.6 and 101.65 drops to 101.6, where
    // rounding halves up would give 101.7 for the second.
    for (const auto& c :
         {Case{6399, "AM", "KHz", "6399", "False"}, Case{6400, "FM", "MHz", "64.0", "True"},
          Case{1008, "AM", "KHz", "1008", "False"}, Case{10150, "FM", "MHz", "101.5", "True"},
          Case{8750, "FM", "MHz", "87.5", "True"}, Case{10800, "FM", "MHz", "108.0", "True"},
          // A hundredth of exactly 5 goes to the even tenth.
          Case{10155, "FM", "MHz", "101.6", "True"}, Case{10165, "FM", "MHz", "101.6", "True"},
          Case{10154, "FM", "MHz", "101.5", "True"}, Case{10156, "FM", "MHz", "101.6", "True"}}) {
        SCOPED_TRACE(c.freq);
        // Writing the field directly reaches the edge values without a tune through the library.
        ModRadio::CurrentFreq = c.freq;
        EXPECT_EQ(label_and_lbl("fmam").first, c.fmam);
        EXPECT_EQ(label_and_lbl("MHzKHz").first, c.mhzkhz);
        EXPECT_EQ(label_and_lbl("frequency"),
                  std::pair(std::string(c.text), std::string("frequency")));
        EXPECT_EQ(label_and_lbl("Frequence").first, c.text);
        EXPECT_EQ(indicator("fmam"), c.indicator);
    }
    ModRadio::CurrentFreq = 10150;
    EXPECT_EQ(label_and_lbl("FMAM").first, "FM");
    // Names match in either case but are not trimmed, so a space on either side makes the name
    // unknown and the text empty.
    EXPECT_EQ(label_and_lbl(" fmam").first, "");
    EXPECT_EQ(label_and_lbl("fmam ").first, "");
    EXPECT_EQ(indicator("FmAm"), "True");
    // An unknown indicator answers empty text, which differs from the "False" of a known one that
    // is off.
    EXPECT_EQ(indicator("fm"), "");
    {
        // The process's own locale does not count: the user's does.
        GermanProcessNumbers process;
        EXPECT_EQ(label_and_lbl("frequency").first, "101.5");
    }
    // This stays in force to the end of the test, so the checks that expect a decimal point have
    // to come before it.
    GermanNumbers german;
    EXPECT_EQ(label_and_lbl("frequency").first, "101,5");
}

// The signal is scaled against 30, with halves going to the even number. For 15 the level is 65535
// * 15 / 30 = 32767.5, so 32768; for 1 it is 2184.5, so 2184. Negative values are not cut off at
// 0: -3 gives -10% and -6553.5, so -6554.
TEST_F(LabelsTest, TheSignalAsPercentageAndSlider) {
    struct Case {
        std::int32_t snr;
        const char* percent;
        std::int32_t level;
    };
    for (const auto& c : {Case{30, "100%", 65535}, Case{15, "50%", 32768}, Case{0, "0%", 0},
                          Case{1, "3%", 2184}, Case{-3, "-10%", -6554}}) {
        fake->snr = c.snr;
        EXPECT_EQ(label_and_lbl("rsignal").first, c.percent) << c.snr;
        EXPECT_EQ(slider("RSignal"), c.level) << c.snr;
    }
    // The answer for an unknown slider is -1 and not 0, because 0 is the level of a real signal of
    // 0.
    for (const char* other : {"signal", "volume", " rsignal", ""})
        EXPECT_EQ(slider(other), -1) << other;
}

TEST_F(LabelsTest, PresetAndRdsLabels) {
    store({{"8750", "One"}, {"10150", "Two"}, {"9030", "Three"}});
    // Stored presets alone give no text: with CurrentPreset at 0 no preset is chosen, and index 0
    // is the empty entry.
    for (const char* name : {"station", "radioname", "preset", "radionumber"})
        EXPECT_EQ(label_and_lbl(name).first, "") << name;
    ModPresets::CurrentPreset = 3;
    EXPECT_EQ(label_and_lbl("radionumber").first, "3");
    EXPECT_EQ(label_and_lbl("Preset").first, "3");
    EXPECT_EQ(label_and_lbl("radioname").first, "Three");
    EXPECT_EQ(label_and_lbl("station").first, "Three");

    // Station texts may be padded with spaces, which must not reach the label.
    fake->ps = "CLASSIC ";
    fake->rt = "Classic 95.2   ";
    EXPECT_EQ(label_and_lbl("rdsname").first, "CLASSIC");
    EXPECT_EQ(label_and_lbl("rdstext").first, "Classic 95.2");
    // The fake starts with no programme type (-1) and empty texts, so these known labels are empty
    // and LBL keeps the name.
    for (const char* empty : {"rdspty", "pty", "rdsptystring", "rdspi", "rdsclock"})
        EXPECT_EQ(label_and_lbl(empty), std::pair(std::string(), std::string(empty)));
    for (const char* flag : {"rdsta", "rdstp", "RDSMS"})
        EXPECT_EQ(indicator(flag), "False") << flag;
    for (const char* unknown : {"", "track", "rds"})
        EXPECT_EQ(label_and_lbl(unknown), std::pair(std::string(), std::string(unknown)));
}

TEST_F(LabelsTest, TrackLabelsAnswerOnlyWhileActiveAndThenEmptyLbl) {
    // The second preset has no name, so "trackname" has to give the frequency without a dangling "
    // - ".
    store({{"8750", "One"}, {"10150", ""}});
    ModRadio::CurrentFreq = 10150;
    fake->ps = "NEWS 24 ";
    fake->rt = "News around the clock";
    struct Case {
        const char* name;
        std::int16_t current;
        const char* active_text;
    };
    // The frequency comes from CurrentFreq and the name from CurrentPreset, and the two need not
    // belong together. With 10150 tuned and preset 1 current the text is "101.5 - One", although
    // preset 1 is stored as 8750.
    const Case cases[] = {
        {"tagartist", 0, "NEWS 24"},
        {"TagTitle", 0, "News around the clock"},
        {"tagalbum", 0, "News around the clock"},
        {"trackname", 0, "101.5"},
        {"trackname", 2, "101.5"}, // a preset without a name
        {"audiotrack", 1, "101.5 - One"},
        {"tracknumber", 0, ""},
        {"tracknumber", 2, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " preset " + std::to_string(c.current));
        ModPresets::CurrentPreset = c.current;
        ModRadio::RadioActive = VariantBool::True;
        // LBL is emptied even where the text is empty too, as for "tracknumber" without a preset.
        // A caller therefore cannot take an empty LBL as a sign that there is text.
        EXPECT_EQ(label_and_lbl(c.name), std::pair(std::string(c.active_text), std::string()));
        ModRadio::RadioActive = VariantBool::False;
        EXPECT_EQ(label_and_lbl(c.name), std::pair(std::string(), std::string(c.name)));
    }
    // A label of the first table keeps LBL whether active or not.
    for (auto active : {VariantBool::True, VariantBool::False}) {
        ModRadio::RadioActive = active;
        EXPECT_EQ(label_and_lbl("frequency").second, "frequency");
    }
}

// A library with the station exports: the programme type, PI and flags from it, whatever LBL is.
TEST_F(LabelsTest, StationLabelsAndFlagsFromTheLibrary) {
    fake->pty = 10;
    fake->pty_name = "Pop Music";
    fake->pi = "D3A1";
    fake->clock = "09:31";
    fake->ta = 1;
    fake->tp = 1;
    fake->ms = 0;
    EXPECT_EQ(label_and_lbl("rdspty"), std::pair(std::string("10"), std::string("rdspty")));
    EXPECT_EQ(label_and_lbl("PTY").first, "10");
    EXPECT_EQ(label_and_lbl("rdsptystring").first, "Pop Music");
    EXPECT_EQ(label_and_lbl("rdspi"), std::pair(std::string("D3A1"), std::string("rdspi")));
    EXPECT_EQ(label_and_lbl("RDSClock"), std::pair(std::string("09:31"), std::string("RDSClock")));
    EXPECT_EQ(indicator("rdsta"), "True");
    EXPECT_EQ(indicator("RDSTP"), "True");
    EXPECT_EQ(indicator("rdsms"), "False");
    // Swapping the two flags shows that each indicator follows its own field and is read afresh.
    fake->ta = 0;
    fake->ms = 1;
    EXPECT_EQ(indicator("rdsta"), "False");
    EXPECT_EQ(indicator("rdsms"), "True");
    // No programme type yet, or a code the library should not give.
    for (std::int32_t none : {-1, 32}) {
        fake->pty = none;
        EXPECT_EQ(label_and_lbl("rdspty").first, "") << none;
    }
    // Closed: nothing is asked of the library.
    ModRadio::DeviceOpen = VariantBool::False;
    // Only the DeviceOpen flag was changed and the library is still loaded, so a call that slipped
    // through would be recorded. Clearing first limits the check to the two questions below.
    fake->calls.clear();
    EXPECT_EQ(label_and_lbl("rdspi").first, "");
    EXPECT_EQ(indicator("rdstp"), "False");
    EXPECT_TRUE(fake->calls.empty());
}

// While a RadioText Plus item with a title runs (the library gives its title), the title and
// artist labels are the item's; otherwise, and when KELVO_RTPLUS_TAGS=0, the name and text.
TEST_F(LabelsTest, TrackLabelsGiveTheRunningItem) {
    fake->ps = "ROCK ON ";
    // The text contains the song title as well, so only a comparison of the whole label can tell
    // the item's title from this fallback.
    fake->rt = "Rock On 103.7 - now playing: Highway Star";
    struct Case {
        const char* title;
        const char* artist;
        const char* tags_variable;
        const char* tagtitle;
        const char* tagartist;
    };
    // The title decides whether an item counts. With a title and no artist, the artist label falls
    // back to the station name alone; with an artist and no title, both labels fall back. Spaces
    // around the item's texts are trimmed.
    const Case cases[] = {
        {"Highway Star ", " Deep Purple", nullptr, "Highway Star", "Deep Purple"},
        {"Highway Star", "Deep Purple", "1", "Highway Star", "Deep Purple"},
        {"Highway Star", "", nullptr, "Highway Star", "ROCK ON"},
        {"", "Deep Purple", nullptr, "Rock On 103.7 - now playing: Highway Star", "ROCK ON"},
        {"Highway Star", "Deep Purple", "0", "Rock On 103.7 - now playing: Highway Star",
         "ROCK ON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + "/" + c.artist + " tags " +
                     (c.tags_variable ? c.tags_variable : "unset"));
        // The radio was created before this point, so the variable has to be read when a label is
        // asked for. A null value stands for an unset variable.
        ScopedEnv tags(ModRadio::kRtPlusTagsVariable, c.tags_variable);
        fake->item_title = c.title;
        fake->item_artist = c.artist;
        ModRadio::RadioActive = VariantBool::True;
        EXPECT_EQ(label_and_lbl("TagTitle"), std::pair(std::string(c.tagtitle), std::string()));
        EXPECT_EQ(label_and_lbl("tagartist"), std::pair(std::string(c.tagartist), std::string()));
        // The album label stays with the RadioText even while an item runs.
        EXPECT_EQ(label_and_lbl("tagalbum").first, "Rock On 103.7 - now playing: Highway Star");
        ModRadio::RadioActive = VariantBool::False;
        EXPECT_EQ(label_and_lbl("tagtitle"), std::pair(std::string(), std::string("tagtitle")));
        EXPECT_EQ(label_and_lbl("tagartist"), std::pair(std::string(), std::string("tagartist")));
    }
}

// A library from before the station exports keeps working: every new answer is the one it had
// no way to give, and nothing fails.
TEST_F(LabelsTest, AnOlderLibraryWithoutTheStationExports) {
    next_case();
    // The fake pointer has to follow the newly installed library, because values written to the
    // former state would not reach the plug-in.
    fake = &install(FAKE_RADIO_OLDER);
    create_with_host();
    ASSERT_TRUE(call("StartRadio"));
    // A closed radio would give many of the same empty answers, so the checks below mean something
    // only once the device is open.
    ASSERT_EQ(ModRadio::DeviceOpen, VariantBool::True);
    activate();
    fake->ps = "NEWS 24 ";
    fake->rt = "News around the clock";
    // The state still has these fields though this library exports nothing that gives them.
    // Filling them makes a wrong source visible in the labels.
    fake->pty = 1;
    fake->item_title = "Never asked";
    for (const char* empty : {"rdspty", "pty", "rdsptystring", "rdspi"})
        EXPECT_EQ(label_and_lbl(empty), std::pair(std::string(), std::string(empty)));
    for (const char* flag : {"rdsta", "rdstp", "rdsms"})
        EXPECT_EQ(indicator(flag), "False") << flag;
    EXPECT_EQ(label_and_lbl("tagtitle"),
              std::pair(std::string("News around the clock"), std::string()));
    EXPECT_EQ(label_and_lbl("tagartist"), std::pair(std::string("NEWS 24"), std::string()));
    EXPECT_EQ(label_and_lbl("rdsname").first, "NEWS 24");
}

TEST_F(LabelsTest, IndicatorsOfTheModes) {
    fake->stereo = 1;
    EXPECT_EQ(indicator("stereo"), "True");
    fake->stereo = 0;
    EXPECT_EQ(indicator("Stereo"), "False");
    // The modes are set through the object's properties, as a host would do it, and each is
    // switched both ways so that a fixed answer fails.
    for (const auto& [name, property] : {std::pair{"presetmode", "PresetMode"},
                                         {"seekmode", "SeekMode"},
                                         {"local", "LocalMode"}}) {
        ASSERT_TRUE(put_member(object(), property, VariantBool::True));
        EXPECT_EQ(indicator(name), "True");
        ASSERT_TRUE(put_member(object(), property, VariantBool::False));
        EXPECT_EQ(indicator(name), "False");
    }
    const std::pair<const char*, SModes> modes[] = {
        {"surf", SModes::Surf}, {"scan", SModes::Scan}, {"searchpresets", SModes::PresetLearn}};
    // SearchMode holds one value, so at most one of the three indicators is on; the Disabled round
    // requires all of them to be off.
    for (SModes mode : {SModes::Disabled, SModes::Surf, SModes::Scan, SModes::PresetLearn}) {
        ASSERT_TRUE(radio->put_SearchMode(mode));
        for (const auto& [name, on] : modes)
            EXPECT_EQ(indicator(name), on == mode ? "True" : "False") << name;
    }
    EXPECT_EQ(indicator("nothing"), "");
}

TEST_F(LabelsTest, ArtworkIsLookedForByFrequencyThenGenerically) {
    const fs::path art = case_folder / "art";
    fs::create_directories(art / "RadioArt");
    // The host's path ends in a slash, and RadioArt is looked for beneath it.
    host->variables["=$rrartpath$"] = art.string() + "/";
    ModRadio::CurrentFreq = 10150;
    struct Case {
        std::vector<const char*> files;
        const char* fastmode;
        const char* found; // "" for none
    };
    // A fastmode equal to -1 as a number, so "-1.0" as well, looks for .png; other values look for
    // .jpg and pass over a lone .png. A .gif serves in both modes. The frequency's names come
    // before "radio", so 10150.gif wins over radio.png.
    const Case cases[] = {
        {{"10150.png", "10150.jpg"}, "-1", "10150.png"},
        {{"10150.png", "10150.jpg"}, "0", "10150.jpg"},
        {{"10150.png", "10150.jpg"}, "", "10150.jpg"},
        {{"10150.png", "10150.jpg"}, "-1.0", "10150.png"},
        {{"10150.gif", "radio.png"}, "-1", "10150.gif"},
        {{"radio.gif"}, "0", "radio.gif"},
        {{"radio.png", "radio.jpg"}, "1", "radio.jpg"},
        {{"radio.png"}, "0", ""},
        {{"10151.jpg", "10150.bmp"}, "0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.found);
        // Pictures of the row before would be found first or fill a gap, so the folder is emptied
        // for each row.
        fs::remove_all(art / "RadioArt");
        fs::create_directories(art / "RadioArt");
        for (const char* f : c.files) write_file(art / "RadioArt" / f, "picture");
        host->variables["=$fastmode$"] = c.fastmode;
        const std::string expected = *c.found ? (art / "RadioArt" / c.found).string() : "";
        EXPECT_EQ(*call("GetArtwork"), Variant(expected));
        EXPECT_EQ(indicator("radioart"), expected);
    }

    // Inactive: nothing, even with pictures there.
    ModRadio::RadioActive = VariantBool::False;
    EXPECT_EQ(*call("GetArtwork"), Variant(""));

    // When the host cannot answer, the names are tried from the current folder, with ".png".
    ModRadio::RadioActive = VariantBool::True;
    host->fail_get_info = true;
    fs::create_directories(case_folder / "RadioArt");
    write_file(case_folder / "RadioArt" / "radio.png", "picture");
    // Without a path from the host the answer stays relative, and as there is no 10150.png here
    // the generic picture is found.
    EXPECT_EQ(*call("GetArtwork"), Variant("RadioArt/radio.png"));
}

} // namespace
} // namespace kv::plugin::test
