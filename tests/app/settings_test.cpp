// SPDX-License-Identifier: MIT
// "config.ini": the file as written, what survives a run, the value rules, and the failures of
// reading and replacing it.

#include "app/settings_file.h"
#include "tests/app/window_fixture.h"

#include <QAction>
#include <QPushButton>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace kv::test {
namespace {

// Checks config.ini from both sides: the exact bytes a run leaves behind, and how values read from
// it reach the window, the device or the presets. The window loads the file when it is built and
// writes it when it is closed, so the tests prepare a file, build a window, look at the fields
// and, where saving matters, close it and read the file again. ini_file outlives a window, so a
// test that builds several resets it in between to have the new file read. The value parsers are
// also tested by themselves, without a window.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// LF to CR LF, so that expected files can be written as plain strings.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Pass text with LF alone: an existing CR LF would come out as CR CR LF.
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

const std::string kBom = "\xEF\xBB\xBF";

class SettingsFile : public WindowFixture {
  protected:
    // One run of the program: the window is built (loading the file) and closed (writing it).
    void run_once() {
        // Clears what an earlier run loaded, so that this one starts from the file.
        ini_file.Reset();
        make_window().close();
        form.reset();
    }
};

// Builds the hot key section a first run must write, with LF ends for crlf to turn. The order
// counts because the whole file is compared.
std::string hot_key_lines() {
    struct Key {
        const char* name;
        int mods;
        int key;
    };
    const Key keys[] = {{"seek_up", 7, 49},       {"seek_down", 7, 50},    {"tune_up", 7, 52},
                        {"tune_down", 7, 51},     {"volume_up", 1, 52},    {"volume_down", 1, 53},
                        {"station_next", 0, 176}, {"station_prev", 0, 177}};
    std::string out;
    for (const auto& k : keys) {
        out += std::string(k.name) + "_mod = " + std::to_string(k.mods) + "\n";
        out += std::string(k.name) + "_key = " + std::to_string(k.key) + "\n";
    }
    for (int n = 1; n <= 10; ++n) {
        out += "station_" + std::to_string(n) + "_mod = 2\n";
        // Station keys run from 113 for station_1 to 122 for station_10, all with modifier 2.
        out += "station_" + std::to_string(n) + "_key = " + std::to_string(112 + n) + "\n";
    }
    return out;
}

std::string default_stations() {
    std::string out;
    for (int n = 1; n <= 10; ++n) out += "station_" + std::to_string(n) + " = 90.3\n";
    return out;
}

TEST_F(SettingsFile, AFirstRunWritesEverySettingInOrder) {
    run_once();
    // The byte order mark stands outside crlf; the sections are parted by two empty lines, and the
    // last line has its line end too.
    const std::string expected =
        kBom + crlf("[options]\n"
                    "volume = 100\n"
                    "volume_change_step = 5\n"
                    "\n\n[global_hotkeys]\n" +
                    hot_key_lines() + "\n\n[stations]\n" + default_stations());
    EXPECT_EQ(read_file(config_path()), expected);
    EXPECT_TRUE(messages.empty());
    // Nothing else is left in the folder: the temporary file became config.ini.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(settings_dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(SettingsFile, ASecondRunWritesTheSameBytes) {
    run_once();
    const std::string first = read_file(config_path());
    run_once();
    // Catches anything that would grow with each save, such as a second byte order mark or more
    // empty lines.
    EXPECT_EQ(read_file(config_path()), first);
}

TEST_F(SettingsFile, NamesInOtherCapitalsAreFoundAndUnknownKeysKept) {
    // No byte order mark, sections in another order and no empty lines, so that the saved file
    // shows what was taken over and what was added.
    write_file(config_path(), crlf("[Stations]\n"
                                   "Station_2 = 103.95\n"
                                   "favourite = Радио Maximum\n"
                                   "[OPTIONS]\n"
                                   "VOLUME = 40\n"
                                   "[Global_HotKeys]\n"
                                   "SEEK_UP_MOD = 2\n"
                                   "[extra]\n"
                                   "colour = blue\n"));
    run_once();
    EXPECT_EQ(radio_stations[1], 10395u);
    const std::string written = read_file(config_path());
    // Existing sections and keys keep their place and spelling; new keys follow in each section;
    // the section the program does not know stays.
    EXPECT_EQ(written.rfind(kBom, 0), 0u);
    const std::string expected_start = kBom + crlf("[Stations]\n"
                                                   "Station_2 = 103.95\n"
                                                   "favourite = Радио Maximum\n"
                                                   "station_1 = 90.3\n");
    // Only the beginning is compared. station_1 comes after favourite, because a missing key is
    // added behind those already in its section.
    EXPECT_EQ(written.substr(0, expected_start.size()), expected_start);
    EXPECT_NE(written.find(crlf("[OPTIONS]\nVOLUME = 40\nvolume_change_step = 5\n")),
              std::string::npos);
    EXPECT_NE(written.find(crlf("[Global_HotKeys]\nSEEK_UP_MOD = 2\nseek_up_key = 49\n")),
              std::string::npos);
    EXPECT_NE(written.find(crlf("[extra]\ncolour = blue\n")), std::string::npos);
    EXPECT_EQ(written.find('\n', 0) - 1, written.find('\r', 0)); // CR LF, not LF alone
    EXPECT_EQ(written.find("\n\n"), std::string::npos);
}

TEST_F(SettingsFile, AnEmptyValueReadsAsEmptyNotAsTheDefault) {
    write_file(config_path(), "[options]\nvolume =\n");
    auto& w = make_window();
    // The default stands in only for a key that is absent. A caller that needs a number must
    // therefore handle the empty text itself.
    EXPECT_EQ(w.sIniGetValue("options", "volume", "100"), "");
    EXPECT_EQ(w.sIniGetValue("options", "absent", "100"), "100");
}

TEST(StationValues, ParsedFromTheFile) {
    struct Case {
        const char* text;
        std::uint32_t preset;
    };
    // Numbers are scaled by 100, rounded and held between 6400 and 10800: 108.5 gives 10850 and is
    // cut to 10800, 60 gives 6000 and is raised to 6400. A negative number ends at the top, yet -0
    // at the bottom. Text that is no decimal number, or whose scaled value does not fit 32 bits,
    // gives 9030: 50000000 scales to 5000000000, past 4294967295. An exponent is accepted,
    // hexadecimal is not.
    const Case cases[] = {
        {"90.3", 9030},         {"88.0", 8800},     {"103.95", 10395}, {"108.5", 10800},
        {"60", 6400},           {"-90.3", 10800},   {"abc", 9030},     {"", 9030},
        {"90,3", 9030},         {"50000000", 9030}, {"1e2", 10000},    {"+95.5", 9550},
        {" 101.1 ", 10110},     {"inf", 9030},      {"nan", 9030},     {"0x5A", 9030},
        {"21474836.48", 10800}, // just beyond 31 bits, still within 32: clamped
        {"42949672.96", 9030},  // 2^32: does not fit
        {"90.125", 9012},       // halves to the even neighbour
        {"90.135", 9014},       {"-0", 6400},
    };
    for (const auto& c : cases) EXPECT_EQ(app::parse_station(c.text), c.preset) << c.text;
}

TEST(StationValues, TextsStored) {
    struct Case {
        std::uint32_t preset;
        const char* text;
    };
    // The second decimal is dropped when it is 0, the first is kept: 9030 gives 90.3, 10800 gives
    // 108.0. 45 has nothing before the point and gives .45, while 7 gives the default's text,
    // 90.3.
    const Case cases[] = {{9030, "90.3"}, {10395, "103.95"}, {10800, "108.0"}, {9000, "90.0"},
                          {6400, "64.0"}, {45, ".45"},       {7, "90.3"}};
    for (const auto& c : cases) EXPECT_EQ(app::station_text(c.preset), c.text) << c.preset;
}

TEST_F(SettingsFile, PresetsLoadEachOnItsOwn) {
    write_file(config_path(), "[stations]\nstation_1 = 88.0\nstation_2 = junk\n"
                              "station_3 = 108.5\nstation_4 = 60\nstation_5 = -90.3\n"
                              "station_10 = 99999999999\n");
    make_window();
    // Line by line: 88.0 is taken, junk falls back to 9030, 108.5 and 60 are moved to the ends of
    // the range, -90.3 goes to the upper end, stations 6 to 9 are absent, and station_10 is too
    // large and falls back. One bad line does not stop those after it.
    const std::array<std::uint32_t, 10> expected{8800, 9030, 10800, 6400, 10800,
                                                 9030, 9030, 9030,  9030, 9030};
    EXPECT_EQ(radio_stations, expected);
    EXPECT_TRUE(messages.empty());
}

TEST(OptionValues, DecimalNumbers) {
    EXPECT_EQ(app::parse_unsigned_decimal("150"), 150u);
    EXPECT_EQ(app::parse_unsigned_decimal("+7"), 7u);
    EXPECT_EQ(app::parse_unsigned_decimal("4294967295"), 4294967295u);
    // These are refused as a whole: 12a does not give 12.
    for (const char* bad : {"", "-1", "4294967296", "12a", "1.5", " ", "0x10"})
        EXPECT_FALSE(app::parse_unsigned_decimal(bad)) << bad;
    EXPECT_EQ(app::parse_signed_decimal("-5"), -5);
    EXPECT_EQ(app::parse_signed_decimal("-2147483648"), INT32_MIN);
    for (const char* bad : {"", "-", "2147483648", "-2147483649", "5-", "--5"})
        EXPECT_FALSE(app::parse_signed_decimal(bad)) << bad;
}

TEST_F(SettingsFile, OptionsFromTheFile) {
    struct Case {
        const char* volume;
        const char* step;
        std::int32_t want_volume;
        std::int32_t want_step;
    };
    // 150 is a valid number but gives 100, the same as the default, so the first and third rows
    // end alike. A volume of -1 goes to the default, not to 0. The step may be negative, since -5
    // is kept, and falls back to 5 when empty, not a number or too large.
    const Case cases[] = {
        {"150", "10", 100, 10},
        {"30", "-5", 30, -5},
        {"", "", 100, 5},
        {"-1", "x", 100, 5},
        {"99999999999", "99999999999", 100, 5},
    };
    for (const auto& c : cases) {
        write_file(config_path(), std::string("[options]\nvolume = ") + c.volume +
                                      "\nvolume_change_step = " + c.step + "\n");
        ini_file.Reset();
        auto& w = make_window();
        EXPECT_EQ(device->target_volume, c.want_volume) << c.volume;
        EXPECT_EQ(w.volume_change_step, c.want_step) << c.step;
        form.reset();
    }
}

TEST_F(SettingsFile, AfFollowingIsOnUnlessTheFileSaysZero) {
    // Only the value 0 switches it off, with the key in other capitals too; an empty value and the
    // word off both leave it on.
    const struct {
        const char* line; // in [options]; null: no such key
        bool on;
    } cases[] = {{nullptr, true},         {"af_follow = 0", false}, {"AF_FOLLOW = 0", false},
                 {"af_follow = 1", true}, {"af_follow = ", true},   {"af_follow = off", true}};
    for (const auto& c : cases) {
        write_file(config_path(), std::string("[options]\nvolume = 40\n") +
                                      (c.line ? std::string(c.line) + "\n" : ""));
        ini_file.Reset();
        make_window();
        EXPECT_EQ(device->af_follow, c.on) << (c.line ? c.line : "absent");
        form.reset();
    }
    // Regional variants are followed only when the file says 1.
    const struct {
        // The test here is the opposite one: 1 allows, and 2, yes and an absent key all refuse.
        const char* line;
        RegionalVariants regional;
    } regional_cases[] = {{nullptr, RegionalVariants::Refused},
                          {"af_regional = 1", RegionalVariants::Allowed},
                          {"af_regional = 0", RegionalVariants::Refused},
                          {"af_regional = yes", RegionalVariants::Refused},
                          {"af_regional = 2", RegionalVariants::Refused}};
    for (const auto& c : regional_cases) {
        write_file(config_path(),
                   std::string("[options]\n") + (c.line ? std::string(c.line) + "\n" : ""));
        ini_file.Reset();
        make_window();
        EXPECT_EQ(device->af_settings.regional, c.regional) << (c.line ? c.line : "absent");
        form.reset();
    }
    // The key is kept as the user wrote it, and never added.
    write_file(config_path(), "[options]\naf_follow = 0\n");
    run_once();
    EXPECT_NE(read_file(config_path()).find(crlf("af_follow = 0\n")), std::string::npos);
    std::filesystem::remove(config_path());
    run_once();
    EXPECT_EQ(read_file(config_path()).find("af_follow"), std::string::npos);
}

TEST_F(SettingsFile, TrafficIsOffUnlessTheFileSaysOneAndIsWrittenOnlyWhenTheUserSwitchedIt) {
    // The switch and the volume are read independently: traffic_volume = 0 is kept with traffic
    // off. 150 is held to 100, but -5 and loud are not numbers the setting takes and give 70, so
    // -5 does not end at 0.
    const struct {
        const char* lines; // in [options]
        bool on;
        std::int32_t volume;
    } cases[] = {
        {"", false, 70},
        {"traffic = 1\ntraffic_volume = 40\n", true, 40},
        {"TRAFFIC = 1\n", true, 70},
        {"traffic = 0\n", false, 70},
        {"traffic = 2\n", false, 70},
        {"traffic = yes\n", false, 70},
        {"traffic = \n", false, 70},
        {"traffic_volume = 150\n", false, 100},
        {"traffic_volume = loud\n", false, 70},
        {"traffic_volume = -5\n", false, 70},
        {"traffic_volume = 0\n", false, 0},
    };
    for (const auto& c : cases) {
        write_file(config_path(), std::string("[options]\n") + c.lines);
        ini_file.Reset();
        auto& w = make_window();
        EXPECT_EQ(w.traffic_enabled, c.on) << c.lines;
        EXPECT_EQ(w.traffic_ToolStripMenuItem->isChecked(), c.on) << c.lines;
        EXPECT_EQ(w.traffic_decisions.traffic_volume(), c.volume) << c.lines;
        form.reset();
    }
    // Untouched, neither key is added; switched by the user, "traffic" is written, and read back.
    write_file(config_path(), "[options]\nvolume = 40\n");
    run_once();
    EXPECT_EQ(read_file(config_path()).find("traffic"), std::string::npos);
    // The passes build on each other. The first starts from a file without the key and switches
    // traffic on; the second reads that 1, so the same click switches it off and writes 0. Their
    // order cannot be changed.
    for (const char* want : {"traffic = 1\r\n", "traffic = 0\r\n"}) {
        ini_file.Reset();
        auto& w = make_window();
        w.traffic_ToolStripMenuItem->trigger();
        w.close();
        form.reset();
        const std::string file = read_file(config_path());
        EXPECT_NE(file.find(want), std::string::npos) << file;
        EXPECT_EQ(file.find("traffic_volume"), std::string::npos) << file;
    }
}

TEST_F(SettingsFile, TheCaptureDeviceSettingIsHandedToTheDriverAndNeverWritten) {
    const struct {
        const char* line; // in [options]; null: no such key
        // What the driver must be given. The value begins after the first = only, so
        // hw:CARD=Radio,DEV=0 stays whole, and the spaces around kelvo_tuner are removed. An
        // absent and an empty setting both give the empty text.
        const char* device;
    } cases[] = {{nullptr, ""},
                 {"capture_device = hw:CARD=Radio,DEV=0", "hw:CARD=Radio,DEV=0"},
                 {"CAPTURE_DEVICE =  kelvo_tuner ", "kelvo_tuner"},
                 {"capture_device = ", ""}};
    for (const auto& c : cases) {
        write_file(config_path(),
                   std::string("[options]\n") + (c.line ? std::string(c.line) + "\n" : ""));
        ini_file.Reset();
        make_window();
        EXPECT_EQ(device->capture_device(), c.device) << (c.line ? c.line : "absent");
        form.reset();
    }
    // Starts from no file: a line left by the last row would be kept on saving and spoil the check
    // below.
    std::filesystem::remove(config_path());
    run_once();
    EXPECT_EQ(read_file(config_path()).find("capture_device"), std::string::npos);
}

// The region the radio is in: auto (the time zone's) unless the file names rds or rbds; read,
// never added to the file.
TEST_F(SettingsFile, TheRdsRegionIsAutoUnlessTheFileNamesOne) {
    const struct {
        const char* line; // in [options]; null: no such key
        RegionSetting region;
    } cases[] = {{nullptr, RegionSetting::Auto},
                 {"rds_region = rbds", RegionSetting::Rbds},
                 {"RDS_REGION = RDS", RegionSetting::Rds},
                 {"rds_region = auto", RegionSetting::Auto},
                 {"rds_region = usa", RegionSetting::Auto},
                 {"rds_region = ", RegionSetting::Auto}};
    for (const auto& c : cases) {
        device->rds_region = RegionSetting::Rds; // what the window must replace
        write_file(config_path(),
                   std::string("[options]\n") + (c.line ? std::string(c.line) + "\n" : ""));
        ini_file.Reset();
        make_window();
        // The device outlives each window, so it would still show the value set above if the
        // window did not hand over its own.
        EXPECT_EQ(device->rds_region, c.region) << (c.line ? c.line : "absent");
        form.reset();
    }
    std::filesystem::remove(config_path());
    run_once();
    const std::string written = read_file(config_path());
    EXPECT_EQ(written.find("rds_region"), std::string::npos);
    EXPECT_EQ(written.find("rds_charset"), std::string::npos);
}

TEST_F(SettingsFile, AFailedSaveKeepsThePreviousFileAndSaysSo) {
    const std::string before = crlf("[stations]\nstation_1 = 100.1\n");
    write_file(config_path(), before);
    auto& w = make_window();
    radio_stations[0] = 10500;
    // Files may grow to 16 bytes only: writing the new file fails part-way (also for root).
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error the program can handle.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered; the hard one stays, so that the old value can be set again
    // without privileges.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for every file the process writes, so nothing but the save runs under it.
    w.close();
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(read_file(config_path()), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(settings_dir.path()),
                            std::filesystem::directory_iterator()),
              1); // no temporary file left behind
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, QString::fromStdString("Не удалось сохранить файл " +
                                                        settings_dir.str() + "/config.ini!"));
    EXPECT_EQ(messages[0].second, "Ошибка!");
}

TEST_F(SettingsFile, AFailedSaveShowsItsMessage) {
    // Built before the folder is put in the way, so that loading goes well and the one message
    // comes from saving.
    auto& w = make_window();
    // config.ini is a directory that is not empty: it cannot be replaced.
    std::filesystem::create_directory(config_path());
    write_file(config_path() + "/keep", "x");
    w.save_radio_stations();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, QString::fromStdString("Не удалось сохранить файл " +
                                                        settings_dir.str() + "/config.ini!"));
    EXPECT_EQ(messages[0].second, "Ошибка!");
    EXPECT_EQ(read_file(config_path() + "/keep"), "x");
}

TEST_F(SettingsFile, AFileThatCannotBeReadIsReportedAndLeftAlone) {
    // A directory stands where the file should be: it exists but cannot be read as a file.
    std::filesystem::create_directory(config_path());
    write_file(config_path() + "/keep", "x");
    auto& w = make_window();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, QString::fromStdString("Не удалось загрузить файл " +
                                                        settings_dir.str() + "/config.ini!"));
    EXPECT_EQ(messages[0].second, "Ошибка!");
    for (std::uint32_t p : radio_stations) EXPECT_EQ(p, 9030u);
    EXPECT_EQ(device->target_volume, 100);
    // A save tried here would fail and add a second message, as in the test before. The count
    // staying at 1 shows that closing after a failed load does not write.
    w.close();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(read_file(config_path() + "/keep"), "x");
}

TEST_F(SettingsFile, HotKeysFromTheFile) {
    // Each pair takes a different path. 2 and 112 are used as given; 16 and 256 are out of range
    // and give the defaults 7 and 50; x and -4 give 7 and 52; 16384 and 0 are accepted; an empty
    // volume_up_mod gives 1.
    write_file(config_path(), "[global_hotkeys]\n"
                              "seek_up_mod = 2\nseek_up_key = 112\n"
                              "seek_down_mod = 16\nseek_down_key = 256\n"  // out of range
                              "tune_up_mod = x\ntune_up_key = -4\n"        // not numbers
                              "tune_down_mod = 16384\ntune_down_key = 0\n" // no-repeat, no key
                              "volume_up_mod =\n");
    auto& w = make_window();
    EXPECT_EQ(w.seek_up_fsModifiers, 2u);
    EXPECT_EQ(w.seek_up_global_hot_key, 112u);
    EXPECT_EQ(w.seek_down_fsModifiers, 7u);
    EXPECT_EQ(w.seek_down_global_hot_key, 50u);
    EXPECT_EQ(w.tune_up_fsModifiers, 7u);
    EXPECT_EQ(w.tune_up_global_hot_key, 52u);
    EXPECT_EQ(w.tune_down_fsModifiers, 16384u);
    EXPECT_EQ(w.tune_down_global_hot_key, 0u);
    EXPECT_EQ(w.volume_up_fsModifiers, 1u);
    EXPECT_EQ(w.station_10_fsModifiers, 2u);
    EXPECT_EQ(w.station_10_global_hot_key, 122u);
    w.close();
    // What is written back is what was in force.
    const std::string written = read_file(config_path());
    // The refused 16 and 256 are replaced in the file by the defaults, so the next run reads what
    // this one used.
    EXPECT_NE(written.find(crlf("seek_down_mod = 7\nseek_down_key = 50\n")), std::string::npos);
    EXPECT_NE(written.find(crlf("volume_up_mod = 1\n")), std::string::npos);
}

TEST_F(SettingsFile, NoFileMeansDefaultsWithoutAMessage) {
    auto& w = make_window();
    for (std::uint32_t p : radio_stations) EXPECT_EQ(p, 9030u);
    EXPECT_EQ(device->target_volume, 100);
    EXPECT_EQ(w.volume_change_step, 5);
    EXPECT_TRUE(messages.empty());
    // The default preset also reaches the button's label, with 9030 shown as 90.3.
    EXPECT_EQ(w.station_buttons[0]->text(), "90.3");
}

} // namespace
} // namespace kv::test
