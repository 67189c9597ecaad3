// SPDX-License-Identifier: MIT
// ModPresets: the preset files and their reading rules, the file of each mode, saving, recalling
// and stepping, the host's list, moving and deleting, the local list, and station files.

#include "plugin/presets.h"
#include "radio_fixture.h"
#include "tests/support/other_user.h"

#include <sys/stat.h>

namespace kv::plugin::test {
namespace {

using Presets = std::vector<std::pair<std::string, std::string>>;

// Runs the preset store through its whole cycle of loading, changing, listing, tuning and saving,
// and compares the store, the bytes on disk, the screen's list and the calls the fake library
// recorded. The store is two parallel static lists with an empty entry at index 0, so presets
// count from 1 while list rows count from 0. Loading returns the frequency in the file's header
// without tuning it, and saving writes CurrentFreq there. Tests that compare a saved file
// therefore depend on the frequency current at that moment, 8790 unless they change it.
class PresetsTest : public RadioFixture {
  protected:
    // Starting the radio loads the presets of the current mode, so a test that wants its own store
    // or file has to put it in place after this, or start again.
    void SetUp() override {
        RadioFixture::SetUp();
        start_open();
        activate();
    }

    // Fills the lists directly, with no file written and no check of the names, so a test can tell
    // a save made by the function under test from its own preparation.
    static void store(const Presets& presets) {
        ModPresets::ClearPresets();
        for (const auto& [freq, name] : presets) {
            ModPresets::PresetFreqs.push_back(freq);
            ModPresets::PresetNames.push_back(name);
        }
    }
    // Checks the rules of the store on the way: both lists equally long and the entry at index 0
    // empty. Using at() makes a store that lost this entry throw instead of reading out of bounds.
    static Presets stored() {
        EXPECT_EQ(ModPresets::PresetFreqs.size(), ModPresets::PresetNames.size());
        EXPECT_EQ(ModPresets::PresetFreqs.at(0), "");
        Presets p;
        for (std::size_t i = 1; i < ModPresets::PresetFreqs.size(); ++i)
            p.emplace_back(ModPresets::PresetFreqs[i], ModPresets::PresetNames[i]);
        return p;
    }
    // The last frequency tuned through the library, 0 for none.
    std::string last_tune() const {
        // The search runs backwards to find the latest call. The prefix has 10 characters and the
        // closing bracket is dropped too, so "kv_FMTune(10150)" of 16 characters leaves 16 - 11 =
        // 5, "10150". Without a tune the result is empty.
        for (auto it = fake->calls.rbegin(); it != fake->calls.rend(); ++it)
            if (it->starts_with("kv_FMTune(")) return it->substr(10, it->size() - 11);
        return "";
    }
};

// The first line holds the frequency and two further numbers, parted by bars; the lines after it
// are presets.
TEST_F(PresetsTest, TheRadioIniExampleLoadsAndSavesBack) {
    write_file(file("Radio.ini"), "10150|5|7\r\n8750,Radio One\r\n10150,City FM\r\n");
    EXPECT_EQ(ModPresets::LoadPresets(""), 10150);
    EXPECT_EQ(stored(), (Presets{{"8750", "Radio One"}, {"10150", "City FM"}}));
    EXPECT_EQ(ModRadio::PresetHeaderValue2, 5);
    EXPECT_EQ(ModRadio::PresetHeaderValue3, 7);
    // Loading makes no preset current, even though the header's 10150 is also the second preset.
    EXPECT_EQ(ModPresets::CurrentPreset, 0);

    // The header is written from CurrentFreq, so 10150 becomes 9030, while the other two numbers
    // must pass through as they were loaded.
    ModRadio::CurrentFreq = 9030;
    ModPresets::SavePresets();
    EXPECT_EQ(read_file(file("Radio.ini")), "9030|5|7\r\n8750,Radio One\r\n10150,City FM\r\n");
}

TEST_F(PresetsTest, ReadingRules) {
    struct Case {
        const char* what;
        std::string bytes;
        std::int16_t stored;
        Presets presets;
        std::int32_t value2, value3; // starting from 1 and 2
    };
    // A header field that is absent or in an empty header keeps its earlier value, but one that is
    // present and unreadable becomes 0: "|3" sets the second value to 3 and leaves the third at 2.
    // The frequency must fit a signed 16-bit number, so 40000 gives 0. A line needs a comma to
    // count, and "," alone is a preset with both parts empty. In "\n\r" the CR ends an empty line,
    // which adds nothing.
    const Case cases[] = {
        {"an empty file", "", 0, {}, 1, 2},
        {"a comma splits; a second one ends the name; no comma, no preset",
         "10150\r\n10150,Name,Extra\r\nno comma\r\n,\r\n ,  spaced , \r\n",
         10150,
         {{"10150", "Name"}, {"", ""}, {" ", "  spaced "}},
         1,
         2},
        {"the last line needs no line end", "8750|3|4\r\n8750,A", 8750, {{"8750", "A"}}, 3, 4},
        {"a header of header values only", "|3\r\n", 0, {}, 3, 2},
        {"header values that are not numbers or do not fit",
         "10150|x|99999999999\r\n",
         10150,
         {},
         0,
         2},
        {"a stored frequency beyond 16 bits", "40000|0|0\r\n", 0, {}, 0, 0},
        {"an empty header", "\r\n8750,A\r\n", 0, {{"8750", "A"}}, 1, 2},
        {"lines end at CR alone",
         "10150|0|0\r8750,A\r9030,B\r",
         10150,
         {{"8750", "A"}, {"9030", "B"}},
         0,
         0},
        {"lines end at LF alone, as Linux editors write them",
         "10150|3|4\n8750,A\n9030,B",
         10150,
         {{"8750", "A"}, {"9030", "B"}},
         3,
         4},
        {"line ends mixed; LF CR is two line ends",
         "10150|0|0\n8750,A\r\n9030,B\r9520,C\n\r10370,D\n",
         10150,
         {{"8750", "A"}, {"9030", "B"}, {"9520", "C"}, {"10370", "D"}},
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from 1 and 2 tells a value that was kept from one that was overwritten with 0.
        ModRadio::PresetHeaderValue2 = 1;
        ModRadio::PresetHeaderValue3 = 2;
        write_file(file("Radio.ini"), c.bytes);
        EXPECT_EQ(ModPresets::LoadPresets(""), c.stored);
        EXPECT_EQ(stored(), c.presets);
        EXPECT_EQ(ModRadio::PresetHeaderValue2, c.value2);
        EXPECT_EQ(ModRadio::PresetHeaderValue3, c.value3);
    }
}

TEST_F(PresetsTest, FilesWithOtherLineEndsKeepTheirPresetsThroughTheStopsSave) {
    for (const char* line_end : {"\n", "\r"}) {
        SCOPED_TRACE(line_end[0] == '\n' ? "LF" : "CR");
        // The radio was already started by SetUp, and the start is what reads the file. Each line
        // end therefore needs a fresh case, with the file written before start_open.
        next_case();
        const std::string end = line_end;
        write_file(file("Radio.ini"),
                   "10150|5|7" + end + "8750,Radio One" + end + "10150,City FM" + end);
        start_open();
        activate();
        // The start takes the frequency over from the header, so the save at the stop writes the
        // same number back.
        EXPECT_EQ(ModRadio::CurrentFreq, 10150);
        EXPECT_EQ(stored(), (Presets{{"8750", "Radio One"}, {"10150", "City FM"}}));
        // The stop saves the store, and lines are written with CR LF whichever end they were read
        // with.
        ASSERT_TRUE(call("StopRadio"));
        EXPECT_EQ(read_file(file("Radio.ini")), "10150|5|7\r\n8750,Radio One\r\n10150,City FM\r\n");
    }
}

// The store holds UTF-8 and the file one byte a letter, so the five bytes of the name become ten
// in the store and five again in the file.
TEST_F(PresetsTest, NamesAreInTheAnsiCodePageBothWays) {
    ::setenv(text::kCodePageVariable, "1251", 1);
    const std::string file_bytes = "0|0|0\r\n10150,\xD0\xE0\xE4\xE8\xEE\r\n";
    write_file(file("Radio.ini"), file_bytes);
    ModPresets::LoadPresets("");
    EXPECT_EQ(stored(), (Presets{{"10150", "\xD0\xA0\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE"}})); // Радио
    // The header in the file starts with 0, so the frequency has to be 0 for the two files to
    // match byte for byte.
    ModRadio::CurrentFreq = 0;
    ModPresets::SavePresets();
    EXPECT_EQ(read_file(file("Radio.ini")), file_bytes);
}

TEST_F(PresetsTest, TheModeChoosesTheFile) {
    write_file(file("Radio.ini"), "8750|0|0\r\n8750,Global\r\n");
    write_file(file("RadioLocal.ini"), "9030|0|0\r\n9030,Local\r\n");
    write_file(file("list.ini"), "9520|0|0\r\n9520,Listed\r\n");
    struct Case {
        VariantBool local;
        std::string list;
        std::int16_t stored;
        const char* name;
        bool is_file;
    };
    // A list file counts only in local mode. In global mode it is passed over for Radio.ini, and
    // PresetListIsFile stays false.
    const Case cases[] = {
        {VariantBool::False, "", 8750, "Global", false},
        {VariantBool::False, file("list.ini"), 8750, "Global", false},
        {VariantBool::True, "", 9030, "Local", false},
        {VariantBool::True, file("list.ini"), 9520, "Listed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list + (is_true(c.local) ? " local" : " global"));
        // The mode has to be set first, because LoadPresets picks the file by it.
        ASSERT_TRUE(radio->put_LocalMode(c.local));
        EXPECT_EQ(ModPresets::LoadPresets(c.list), c.stored);
        EXPECT_EQ(stored(), (Presets{{std::to_string(c.stored), c.name}}));
        EXPECT_EQ(ModPresets::PresetListIsFile, c.is_file);
    }
    // A store loaded from a list file is saved as the local list.
    ModPresets::SavePresets();
    // The header shows 8790 and not the 9520 of the list file, because loading did not tune. The
    // list file itself stays untouched.
    EXPECT_EQ(read_file(file("RadioLocal.ini")), "8790|0|0\r\n9520,Listed\r\n");
    EXPECT_EQ(read_file(file("list.ini")), "9520|0|0\r\n9520,Listed\r\n");

    // A missing file gives an empty store.
    EXPECT_EQ(ModPresets::LoadPresets(file("missing.ini")), 0);
    // The presets loaded before must go, or a later save would write them into the wrong list.
    EXPECT_EQ(stored(), Presets{});
    EXPECT_EQ(ModPresets::LoadPresets(case_folder.string()), 0); // a folder is no file
}

TEST_F(PresetsTest, SavingReplacesTheFileAtOnceAndAFailedSaveLosesNothing) {
    write_file(file("Radio.ini"), "8750|0|0\r\n8750,Old\r\n");
    // The mode 0640 differs from what a new file usually gets, so the check further down can tell
    // that the permissions were carried over.
    ASSERT_EQ(::chmod(file("Radio.ini").c_str(), 0640), 0);
    // The stream is opened before the save and keeps hold of the old file, so a rewrite in place
    // would show up in what it reads.
    std::ifstream old_file(file("Radio.ini"), std::ios::binary);
    store({{"10150", "New"}});
    ModPresets::SavePresets();
    // The old file was replaced, not rewritten: what was open still reads the old contents.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old_file), {}),
              "8750|0|0\r\n8750,Old\r\n");
    EXPECT_EQ(read_file(file("Radio.ini")), "8790|0|0\r\n10150,New\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(file("Radio.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A link stays a link to the file it names.
    fs::create_directory(file("real"));
    fs::rename(file("Radio.ini"), file("real/Radio.ini"));
    // Replacing the name of the link itself would turn it into a plain file and leave the real one
    // with its old presets.
    fs::create_symlink(file("real/Radio.ini"), file("Radio.ini"));
    store({{"9030", "Linked"}});
    ModPresets::SavePresets();
    EXPECT_TRUE(fs::is_symlink(file("Radio.ini")));
    EXPECT_EQ(read_file(file("real/Radio.ini")), "8790|0|0\r\n9030,Linked\r\n");

    // A folder that cannot take the file: nothing is written and the store stays.
    ASSERT_TRUE(radio->put_CachePath(file("no/such/folder") + "/"));
    store({{"10150", "Kept"}});
    ModPresets::SavePresets();
    EXPECT_EQ(stored(), (Presets{{"10150", "Kept"}}));
    // Nothing is left behind beside the files (temporary files are hidden ones).
    for (const auto& entry : fs::directory_iterator(case_folder))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// A folder the user may not write (mode 0555) holding a preset file the user may: the save still
// lands in the file, rewritten in place. Root writes there all the same, so then the save runs in
// a child process as "nobody".
TEST_F(PresetsTest, ASaveWhereNoNewFileCanBeMadeRewritesTheFileInPlace) {
    const std::string folder = file("locked");
    fs::create_directory(folder);
    write_file(folder + "/Radio.ini", "8750|0|0\r\n8750,Old\r\n");
    // The file has to be writable for others, since the save may run as a user who does not own
    // it.
    ASSERT_EQ(::chmod((folder + "/Radio.ini").c_str(), 0666), 0);
    const fs::path temp = fs::temp_directory_path();
    // Reaching a file needs search permission on every folder above it. The loop adds that for
    // others from the case folder upwards and stops before the temporary folder.
    for (fs::path p = case_folder; !p.empty() && p != temp && p != p.root_path();
         p = p.parent_path())
        fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
    // This has to follow the writing of the file, because afterwards an ordinary user can make no
    // new file in the folder.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_TRUE(radio->put_CachePath(folder + "/"));
    store({{"10150", "New"}, {"9030", "Kept"}});
    // The store and the path are set before this call, because a child process starts with a copy
    // of the memory as it is then. The effect to check is the file on disk.
    const auto saved = kv::test::as_unprivileged_user([] {
        ModPresets::SavePresets();
        return std::string("saved");
    });
    ASSERT_TRUE(saved) << "the test could not run as another user";
    EXPECT_EQ(read_file(folder + "/Radio.ini"), "8790|0|0\r\n10150,New\r\n9030,Kept\r\n");
    // The one entry is Radio.ini, so no temporary file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(PresetsTest, RecallAndStepping) {
    store({{"8750", "A"}, {"10150", "B"}, {"9030", "C"}});
    // Recall: only presets 1..N.
    for (std::int16_t index : {0, 4, -1}) ASSERT_TRUE(ModPresets::RecallPreset(index));
    EXPECT_TRUE(fake->calls.empty());
    ASSERT_TRUE(ModPresets::RecallPreset(2));
    EXPECT_EQ(last_tune(), "10150");
    EXPECT_EQ(ModPresets::CurrentPreset, 2);

    struct Case {
        std::int16_t current;
        bool next;
        std::int16_t after;
        const char* tuned; // "" for nothing
    };
    // Stepping forward wraps from the last preset to the first and enters at 1 when none is
    // current. Stepping back does not wrap: at 1 or 0 it stays and tunes nothing.
    const Case cases[] = {
        {3, true, 1, "8750"},  {0, true, 1, "8750"}, {1, true, 2, "10150"},
        {2, false, 1, "8750"}, {1, false, 1, ""},    {0, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + (c.next ? " next" : " previous"));
        ModPresets::CurrentPreset = c.current;
        // Without this, last_tune would report the tune of an earlier row where this step makes
        // none.
        fake->calls.clear();
        ASSERT_TRUE(c.next ? ModPresets::NextPreset() : ModPresets::PreviousPreset());
        EXPECT_EQ(ModPresets::CurrentPreset, c.after);
        EXPECT_EQ(last_tune(), c.tuned);
    }

    // An empty store steps nowhere.
    ModPresets::ClearPresets();
    fake->calls.clear();
    // The wrap to preset 1 must not happen here, since there is no entry 1 to read.
    ASSERT_TRUE(ModPresets::NextPreset());
    ASSERT_TRUE(ModPresets::PreviousPreset());
    EXPECT_TRUE(fake->calls.empty());

    // A recall while the radio is closed tunes nothing but makes the preset current.
    store({{"8750", "A"}});
    ModRadio::DeviceOpen = VariantBool::False;
    ASSERT_TRUE(ModPresets::RecallPreset(1));
    EXPECT_EQ(ModPresets::CurrentPreset, 1);
    EXPECT_TRUE(fake->calls.empty());
}

TEST_F(PresetsTest, TheListShowsEachPresetAndSelectsTheTunedOne) {
    // The list draws its line at 1710, not at 6400 as the "fmam" label does: 1710 is shown whole,
    // while 1711 is taken as hundredths and reads 17.1. A fraction is accepted, so 8750.4 reads
    // 87.5, and text that is no number is shown as it is.
    store({{"10150", "City FM"},
           {"1008", "AM"},
           {"1711", "Odd"},
           {"8750.4", "X"},
           {"abc", ""},
           {"10150", "City again"},
           {"1710", "Top of AM"}});
    ModRadio::CurrentFreq = 10150;
    ASSERT_TRUE(ModPresets::FillPresetList(screen("radio_player.skin")));
    const auto& pl = list("radio_player.skin");
    EXPECT_EQ(pl.rows, (std::vector<std::string>{"1. 101.5 - City FM", "2. 1008 - AM",
                                                 "3. 17.1 - Odd", "4. 87.5 - X", "5. abc - ",
                                                 "6. 101.5 - City again", "7. 1710 - Top of AM"}));
    EXPECT_TRUE(pl.centered);
    // Of two presets of the tuned frequency, the later one.
    EXPECT_EQ(ModPresets::CurrentPreset, 6);

    // The keyboard shows no list: nothing changes there.
    ModPresets::CurrentPreset = 0;
    ASSERT_TRUE(ModPresets::FillPresetList(screen("osk.skin")));
    EXPECT_TRUE(list("osk.skin").rows.empty());
    EXPECT_EQ(ModPresets::CurrentPreset, 0);

    {
        GermanNumbers german;
        ASSERT_TRUE(ModPresets::FillPresetList(screen("menu.skin")));
        // The decimal sign follows the user's number format, as it does in the labels.
        EXPECT_EQ(list("menu.skin").rows.front(), "1. 101,5 - City FM");
    }
}

TEST_F(PresetsTest, SelectingTheCurrentPreset) {
    store({{"8750", "A"}, {"10150", "B"}, {"9030", "C"}});
    struct Case {
        const char* skin;
        std::int32_t tuned;
        bool active;
        std::int16_t current;
        std::int16_t value; // -1: left as it was
    };
    // The row is the preset's number less one, so preset 2 selects row 1. A frequency without a
    // preset gives preset 0 and row -2. On the keyboard or while inactive the preset is still
    // found, but the row stays as it was.
    const Case cases[] = {
        {"radio_player.skin", 10150, true, 2, 1},  {"radio_player.skin", 10370, true, 0, -2},
        {"menu.skin", 9030, true, 3, 2},           {"osk.skin", 9030, true, 3, -1},
        {"radio_player.skin", 8750, false, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.skin) + " " + std::to_string(c.tuned));
        // The value -1 is not written in any of these rows, so finding it afterwards means the
        // list was left alone.
        list(c.skin).value = -1;
        ModRadio::CurrentFreq = c.tuned;
        ModRadio::RadioActive = to_variant_bool(c.active);
        ModPresets::SelectCurrentPreset(screen(c.skin));
        EXPECT_EQ(ModPresets::CurrentPreset, c.current);
        EXPECT_EQ(list(c.skin).value, c.value);
    }
    // A screen without the members: the preset is still found, the rest skipped.
    ModRadio::CurrentFreq = 8750;
    // Both an object without members and a null one have to be accepted, so callers need not check
    // the screen first.
    ModPresets::SelectCurrentPreset(ObjectRef<Dispatch>(make_object<DispatchObject>()));
    ModPresets::SelectCurrentPreset(nullptr);
    EXPECT_EQ(ModPresets::CurrentPreset, 1);
}

TEST_F(PresetsTest, MovingAPresetNeedsTheRadioListARowAndATunedPreset) {
    const Presets three{{"8750", "A"}, {"10150", "B"}, {"9030", "C"}};
    // The file is removed so that its absence at the end proves that no move wrote it.
    fs::remove(file("Radio.ini"));
    struct Case {
        const char* what;
        const char* skin; // null: no screen
        std::int16_t row;
        std::int16_t current;
        bool up;
        Presets after;
    };
    // Rows count from 0 and presets from 1, so moving row 1 up swaps presets 2 and 1. There is no
    // wrap at either end. The other rows each break one condition, and the call then still
    // succeeds without changing the order.
    const Case cases[] = {
        {"up from row 1", "radio_player.skin", 1, 2, true, {three[1], three[0], three[2]}},
        {"down from row 1", "radio_player.skin", 1, 2, false, {three[0], three[2], three[1]}},
        {"down from row 0", "radio_player.skin", 0, 1, false, {three[1], three[0], three[2]}},
        {"up from row 0", "radio_player.skin", 0, 1, true, three},
        {"up from the last row", "radio_player.skin", 2, 3, true, {three[0], three[2], three[1]}},
        {"down from the last row", "radio_player.skin", 2, 3, false, three},
        {"no preset tuned", "radio_player.skin", 1, 0, true, three},
        {"no row selected", "radio_player.skin", -1, 1, false, three},
        {"a row beyond the list", "radio_player.skin", 3, 1, true, three},
        {"the menu", "menu.skin", 1, 2, true, three},
        {"a screen without its list", "osk.skin", 1, 2, true, three},
        {"no screen", nullptr, 1, 2, true, three},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store(three);
        ModPresets::CurrentPreset = c.current;
        if (c.skin) list(c.skin).value = c.row;
        // Clearing the rows first tells a refilled list of three from one that was not touched.
        list("radio_player.skin").rows.clear();
        ASSERT_TRUE(
            ModPresets::MovePreset(c.skin ? screen(c.skin) : nullptr, to_variant_bool(c.up)));
        EXPECT_EQ(stored(), c.after);
        // A move refills the list.
        EXPECT_EQ(list("radio_player.skin").rows.size(), c.after == three ? 0u : 3u);
    }
    // Moves are not saved here.
    EXPECT_FALSE(fs::exists(file("Radio.ini")));
}

TEST_F(PresetsTest, DeletingThePresetOfTheSelectedRow) {
    const Presets three{{"8750", "A"}, {"10150", "B"}, {"9030", "C"}};
    struct Case {
        const char* skin;
        std::int16_t row;
        Presets after;
    };
    // Row 1 removes preset 2. The rows -1 and -2 occur when nothing is selected or no preset
    // matches, and 3 is the first past the end; taken as an index plus one, -1 would hit the empty
    // entry at index 0.
    const Case cases[] = {
        {"radio_player.skin", 1, {three[0], three[2]}},
        {"radio_player.skin", 0, {three[1], three[2]}},
        {"radio_player.skin", 2, {three[0], three[1]}},
        // Rows that show no preset, and other screens: nothing happens.
        {"radio_player.skin", -1, three},
        {"radio_player.skin", -2, three},
        {"radio_player.skin", 3, three},
        {"menu.skin", 1, three},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.skin) + " row " + std::to_string(c.row));
        // A file left by an earlier row would look like a save, so it is removed first. A deletion
        // saves at once, unlike a move.
        fs::remove(file("Radio.ini"));
        store(three);
        list(c.skin).value = c.row;
        ASSERT_TRUE(ModPresets::DeletePreset(screen(c.skin)));
        EXPECT_EQ(stored(), c.after);
        const bool deleted = c.after != three;
        EXPECT_EQ(fs::exists(file("Radio.ini")), deleted);
        if (deleted) {
            EXPECT_EQ(list(c.skin).rows.size(), 2u);
        }
    }
    // A screen without any members is an error here, whereas a known screen of another kind is
    // passed over with success.
    auto no_tag = ModPresets::DeletePreset(ObjectRef<Dispatch>(make_object<DispatchObject>()));
    EXPECT_FALSE(no_tag);
}

TEST_F(PresetsTest, AddingAndRenamingSave) {
    ModRadio::CurrentFreq = 10370;
    // A preset takes its frequency from CurrentFreq. Neither an empty name nor a second preset of
    // the same frequency is refused, and adding does not make the new preset current.
    ASSERT_TRUE(ModPresets::AddPreset("Rock, On"));
    ASSERT_TRUE(ModPresets::AddPreset(""));
    EXPECT_EQ(stored(), (Presets{{"10370", "Rock, On"}, {"10370", ""}}));
    EXPECT_EQ(ModPresets::CurrentPreset, 0);
    EXPECT_EQ(read_file(file("Radio.ini")), "10370|0|0\r\n10370,Rock, On\r\n10370,\r\n");

    // The index is a list row, so 1 names the second preset. A row of -1 is ignored with success,
    // while a row past the end is an error.
    ASSERT_TRUE(ModPresets::RenamePreset("Second", 1));
    ASSERT_TRUE(ModPresets::RenamePreset("ignored", -1));
    auto beyond = ModPresets::RenamePreset("Third", 2);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().code, ErrorCode::SubscriptOutOfRange);
    EXPECT_EQ(stored(), (Presets{{"10370", "Rock, On"}, {"10370", "Second"}}));
    // A name is cut at its first comma when the file is read again.
    EXPECT_EQ(ModPresets::LoadPresets(""), 10370);
    EXPECT_EQ(stored(), (Presets{{"10370", "Rock"}, {"10370", "Second"}}));

    // A line break would split a name into two presets at the next load, a NUL would go into
    // the file as it is, and no control character belongs in a name shown on a screen: every
    // byte below 0x20 is refused alike, and neither the store nor the file changes.
    const std::string before = read_file(file("Radio.ini"));
    using namespace std::string_literals;
    // The s suffix keeps the NUL and what follows it; a plain literal would end there. The code
    // named is that of the first refused byte, so CR LF reports 0x0D. Written out, that name would
    // come back as "Rock" and a further preset 8750.
    const struct {
        std::string name;
        const char* code;
    } refused[] = {{"Rock\rOn", "0x0D"},        {"Rock\nOn", "0x0A"},
                   {"Rock\r\n8750,On", "0x0D"}, {"\r", "0x0D"},
                   {"Rock\0On"s, "0x00"},       {"\0"s, "0x00"},
                   {"Rock On\0"s, "0x00"},      {"Rock\tOn", "0x09"},
                   {"\x01Rock", "0x01"},        {"Rock\x1b[31mOn", "0x1B"},
                   {"Rock\x1f", "0x1F"}};
    for (const auto& [name, code] : refused) {
        SCOPED_TRACE(testing::PrintToString(name));
        auto added = ModPresets::AddPreset(name);
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().code, ErrorCode::Failed);
        EXPECT_NE(added.error().message.find("control character"), std::string::npos);
        EXPECT_NE(added.error().message.find(code), std::string::npos) << added.error().message;
        // Renaming has to apply the same check as adding, or it would be a second way for such
        // bytes to reach the file.
        auto renamed = ModPresets::RenamePreset(name, 0);
        ASSERT_FALSE(renamed);
        EXPECT_EQ(renamed.error().message, added.error().message);
        EXPECT_EQ(stored(), (Presets{{"10370", "Rock"}, {"10370", "Second"}}));
        EXPECT_EQ(read_file(file("Radio.ini")), before);
    }
    // The first byte above them, and 8-bit text, are names like any other.
    ASSERT_TRUE(ModPresets::RenamePreset(" Rock~\x7f", 0));
    // These UTF-8 bytes are all 0x80 or above. A check on plain char, where it is signed, would
    // see them as negative and refuse them as below 0x20.
    ASSERT_TRUE(ModPresets::RenamePreset("Радио", 1));
    EXPECT_EQ(stored(), (Presets{{"10370", " Rock~\x7f"}, {"10370", "Радио"}}));
}

TEST_F(PresetsTest, SwitchingBetweenTheGlobalAndTheLocalList) {
    write_file(file("RadioLocal.ini"), "9030|0|0\r\n9030,Local\r\n");
    store({{"8750", "Global"}});
    // The flag is set by hand so that the switch has something to clear.
    ModPresets::PresetListIsFile = true;
    // The store has to be saved under the old mode before the mode changes and the other file is
    // loaded. In another order the global presets would overwrite RadioLocal.ini.
    ASSERT_TRUE(ModPresets::ToggleLocalMode(screen("radio_player.skin")));
    EXPECT_EQ(*radio->get_LocalMode(), VariantBool::True);
    EXPECT_FALSE(ModPresets::PresetListIsFile);
    EXPECT_EQ(read_file(file("Radio.ini")), "8790|0|0\r\n8750,Global\r\n");
    EXPECT_EQ(stored(), (Presets{{"9030", "Local"}}));
    EXPECT_EQ(list("radio_player.skin").rows, std::vector<std::string>{"1. 90.3 - Local"});
    EXPECT_TRUE(fake->calls.empty()) << "the loaded frequency is not tuned";

    // Setting the mode it is in does nothing; the other one switches back.
    ASSERT_TRUE(ModPresets::SetLocalMode(screen("radio_player.skin"), VariantBool::True));
    EXPECT_EQ(stored(), (Presets{{"9030", "Local"}}));
    // The way back saves the local list first. Its header becomes 8790, not the 9030 it was loaded
    // with, because no switch tuned the radio.
    ASSERT_TRUE(ModPresets::SetLocalMode(screen("radio_player.skin"), VariantBool::False));
    EXPECT_EQ(*radio->get_LocalMode(), VariantBool::False);
    EXPECT_EQ(stored(), (Presets{{"8750", "Global"}}));
    EXPECT_EQ(read_file(file("RadioLocal.ini")), "8790|0|0\r\n9030,Local\r\n");
}

TEST_F(PresetsTest, StationFiles) {
    ASSERT_TRUE(radio->put_ConfigPath(case_folder.string() + "/"));
    ModRadio::CurrentFreq = 10150;
    // The folder is made when missing.
    ASSERT_TRUE(ModPresets::SaveStationFile("News"));
    EXPECT_EQ(read_file(file("FMPresets/News.fm")), "10150\r\n");
    // Saving again has to work with the folder and the file already there.
    ASSERT_TRUE(ModPresets::SaveStationFile("News"));

    // Loading tunes through the plug-in's Tune, which stops a search.
    inspect().start_search(SModes::Scan, 1000);
    ModRadio::CurrentFreq = 8790;
    ASSERT_TRUE(ModPresets::LoadStationFile("News"));
    EXPECT_EQ(fake->calls, Calls{"kv_FMTune(10150)"});
    EXPECT_EQ(*radio->get_SearchMode(), SModes::Disabled);
    // A missing file does nothing; one without a line fails and tunes nothing.
    ASSERT_TRUE(ModPresets::LoadStationFile("Missing"));
    write_file(file("FMPresets/Empty.fm"), "");
    EXPECT_FALSE(ModPresets::LoadStationFile("Empty"));
    // The first line alone is used, and the spaces around its number do not matter.
    write_file(file("FMPresets/Spaced.fm"), " 9030 \r\nignored\r\n");
    ASSERT_TRUE(ModPresets::LoadStationFile("Spaced"));
    // The list holds two tunes, so neither the missing nor the empty file caused one.
    EXPECT_EQ(fake->calls, (Calls{"kv_FMTune(10150)", "kv_FMTune(9030)"}));

    // Names that would lead out of the folder are refused, and nothing is written or read.
    write_file(file("Outside.fm"), "10370\r\n");
    // "../Outside" points from FMPresets at a file that exists and holds a usable frequency, so
    // its load can fail only by refusing the name. The explicit length 3 keeps the NUL inside the
    // last name.
    const std::string refused[] = {"../Outside", "..", "a/b", "a\\b", std::string("x\0y", 3)};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        auto saved = ModPresets::SaveStationFile(name);
        ASSERT_FALSE(saved);
        EXPECT_NE(saved.error().message.find("station name"), std::string::npos);
        EXPECT_FALSE(ModPresets::LoadStationFile(name));
    }
    EXPECT_EQ(read_file(file("Outside.fm")), "10370\r\n");
    EXPECT_EQ(fake->calls.size(), 2u);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(file("FMPresets")))
        files.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Empty.fm", "News.fm", "Spaced.fm"}));

    // A folder that cannot be made fails the call.
    ASSERT_TRUE(radio->put_ConfigPath(file("no/such") + "/"));
    // The folders above FMPresets are missing here as well, and they are not made along with it.
    EXPECT_FALSE(ModPresets::SaveStationFile("News"));
}

} // namespace
} // namespace kv::plugin::test
