// SPDX-License-Identifier: MIT
// Where "config.ini" lives: beside a program that may write there and is not installed, else in
// the user's configuration folder; the folder made at the first save; and where "added.wav" is
// looked for.

#include "app/platform/settings_location.h"
#include "tests/app/window_fixture.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::test {
namespace {

using namespace std::chrono_literals;
using app::platform::choose_settings_folder;
using app::platform::SettingsEnvironment;

// Checks where the settings live and what happens when that folder is missing, named in another
// script or impossible to make. The first group calls choose_settings_folder directly with a
// made-up environment and, where one is passed, a made-up write test, so paths such as /usr/bin
// are only names there. The second group works through the window, whose closing writes
// config.ini, and then looks at the files, their modes, the messages and the sounds. Where a test
// plays a second run, it drops the form and resets ini_file before building a new window over the
// same folders.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts the folder's direct entries and does not go into subfolders, so one nested tree counts as
// 1.
std::size_t entries_in(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
}

// ---- The choice ----

TEST(SettingsFolderChoice, FollowsTheProgramFolderAndTheEnvironment) {
    TempDir tmp;
    const std::string build = tmp.file("build/default/app");
    // A prefix of the build's own, as an install folder that is none of the system ones.
    const std::string bindir = tmp.file("prefix/bin");
    // The install folder is made for real because the symbolic link below must resolve to it; the
    // build path is never created, as its write permission is answered by the test.
    std::filesystem::create_directories(bindir);
    const std::string bindir_link = tmp.file("bin-link");
    std::filesystem::create_directory_symlink(bindir, bindir_link);

    const std::optional<std::string> unset;
    struct Case {
        const char* what;
        std::string program;
        bool writable; // the program folder (only it) may be written to
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::optional<std::string> account_home;
        std::string expected;
    };
    const std::string xdg_folder = "/cfg/roadelle-radio";
    const std::string home_folder = "/home/u/.config/roadelle-radio";
    // Three questions decide each row: is the program folder an installed one, may it be written
    // to, and which home applies. With the build folder not writable, "/cfg/" gives
    // /cfg/roadelle-radio, while "cfg" and "" are passed over for /home/u/.config/roadelle-radio.
    // System folders are matched by whole path parts: /usr/local/bin counts as installed,
    // /usrlocal/bin does not. With no home left, the program folder is used although it is not
    // writable.
    const Case cases[] = {
        {"a writable build tree keeps it", build, true, "/cfg", "/home/u", unset, build},
        {"not writable: XDG_CONFIG_HOME", build, false, "/cfg", "/home/u", unset, xdg_folder},
        {"XDG_CONFIG_HOME with a trailing slash", build, false, "/cfg/", "/home/u", unset,
         xdg_folder},
        {"XDG_CONFIG_HOME unset: HOME", build, false, unset, "/home/u", unset, home_folder},
        {"a relative XDG_CONFIG_HOME is ignored", build, false, "cfg", "/home/u", unset,
         home_folder},
        {"an empty XDG_CONFIG_HOME is ignored", build, false, "", "/home/u", unset, home_folder},
        {"HOME with a trailing slash", build, false, unset, "/home/u/", unset, home_folder},
        {"HOME unset: the account's home", build, false, unset, unset, "/var/lib/u",
         "/var/lib/u/.config/roadelle-radio"},
        {"HOME empty: the account's home", build, false, unset, "", "/var/lib/u",
         "/var/lib/u/.config/roadelle-radio"},
        {"HOME set: the account's home is not asked", build, false, unset, "/home/u", "/var/lib/u",
         home_folder},
        {"no home at all: the program folder", build, false, unset, unset, unset, build},
        {"/usr/bin, writable", "/usr/bin", true, "/cfg", "/home/u", unset, xdg_folder},
        {"/usr itself", "/usr", true, "/cfg", "/home/u", unset, xdg_folder},
        {"/usr/local/bin", "/usr/local/bin", true, unset, "/home/u", unset, home_folder},
        {"/bin with a trailing slash", "/bin/", true, "/cfg", "/home/u", unset, xdg_folder},
        {"/sbin", "/sbin", true, "/cfg", "/home/u", unset, xdg_folder},
        {"under /lib", "/lib/roadelle-radio", true, "/cfg", "/home/u", unset, xdg_folder},
        {"under /opt", "/opt/roadelle-radio/bin", true, "/cfg", "/home/u", unset, xdg_folder},
        {"a name that only starts like /usr", "/usrlocal/bin", true, "/cfg", "/home/u", unset,
         "/usrlocal/bin"},
        {"the install folder", bindir, true, "/cfg", "/home/u", unset, xdg_folder},
        {"the install folder with a trailing slash", bindir + "/", true, "/cfg", "/home/u", unset,
         xdg_folder},
        {"the install folder through a symbolic link", bindir_link, true, "/cfg", "/home/u", unset,
         xdg_folder},
        {"beside the install folder", tmp.file("prefix"), true, "/cfg", "/home/u", unset,
         tmp.file("prefix")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsEnvironment env;
        env.xdg_config_home = c.xdg;
        env.home = c.home;
        bool account_asked = false;
        env.account_home = [&] {
            account_asked = true;
            return c.account_home;
        };
        env.install_bindir = bindir;
        // Answers yes only for the program folder exactly as spelled in the row, so a question
        // about a parent or a resolved path gets no.
        const auto writable = [&](const std::string& folder) {
            return c.writable && folder == c.program;
        };
        EXPECT_EQ(choose_settings_folder(c.program, env, writable), c.expected);
        // A usable HOME must keep the account from being looked up, also in rows settled earlier
        // by the program folder or XDG_CONFIG_HOME.
        if (c.home && !c.home->empty()) {
            EXPECT_FALSE(account_asked);
        }
    }
}

TEST(SettingsFolderChoice, TheInstallFolderTheBuildWasConfiguredWithIsNeverPortable) {
    SettingsEnvironment env;
    env.xdg_config_home = "/cfg";
    const std::string bindir = app::platform::configured_install_bindir();
    // An empty folder name would make the comparisons below say nothing about the build's own
    // prefix.
    ASSERT_FALSE(bindir.empty());
    EXPECT_EQ(env.install_bindir, bindir);
    // Root may write there: still not the folder of the settings.
    EXPECT_EQ(choose_settings_folder(bindir, env, [](const std::string&) { return true; }),
              "/cfg/roadelle-radio");
}

TEST(SettingsFolderChoice, AFolderWithoutWritePermissionIsNotUsed) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes to a folder of mode 0555 all the same, so the folder's mode "
                        "cannot make it unwritable here";
    TempDir tmp;
    const std::string program = tmp.file("app");
    std::filesystem::create_directory(program);
    SettingsEnvironment env;
    env.xdg_config_home = "/cfg";
    // Kept from matching the program folder, so that only the folder's mode can change the answer.
    env.install_bindir = "/nonexistent/bin";
    // With no write test passed, the real permission is used. The folder is accepted first, so the
    // later refusal can come only from the chmod.
    EXPECT_EQ(choose_settings_folder(program, env), program);
    ASSERT_EQ(::chmod(program.c_str(), 0555), 0);
    EXPECT_EQ(choose_settings_folder(program, env), "/cfg/roadelle-radio");
    ::chmod(program.c_str(), 0755);
}

// ---- The window ----

class SettingsLocation : public WindowFixture {
  protected:
    // Holds station button 3 long enough to store the tuned frequency in it.
    void store_a_preset() {
        form->station_button_MouseDown(3);
        // The clock is the test's own, so nothing waits for 1.5 s. The tick has to come between
        // press and release, since it is what sees how long the button has been held.
        clock.advance(1500ms);
        form->stations_butons_timer_Tick();
        form->station_button_MouseUp(3);
    }
};

TEST_F(SettingsLocation, WithoutAnOverrideAWritableProgramFolderHoldsTheSettings) {
    auto p = test_platform();
    p.settings_folder.clear();
    auto& w = make_window(p);
    EXPECT_EQ(w.settings_folder().toStdString(), program_dir.str());
    w.close();
    // rfind with position 0 looks only at the start, so 0 means that the file begins with the byte
    // order mark and [options].
    EXPECT_EQ(read_file(program_dir.file("config.ini")).rfind("\xEF\xBB\xBF[options]", 0), 0u);
}

TEST_F(SettingsLocation, TheFirstSaveMakesTheMissingFoldersForTheUserAlone) {
    const std::string folder = settings_dir.file("home/.config/roadelle-radio");
    auto p = test_platform();
    p.settings_folder = folder;
    // Fixed at 022 so the result does not depend on who runs the test: a folder made with 0777
    // would end as 0755 and fail the check for 0700. The umask belongs to the whole process, hence
    // the restoring after the save.
    const mode_t old_umask = ::umask(022);
    auto& w = make_window(p);
    // No folder yet: the defaults, without a message.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(radio_stations[0], 9030u);
    radio_stations[0] = 10150;
    w.close();
    ::umask(old_umask);

    EXPECT_TRUE(messages.empty());
    const std::string written = read_file(folder + "/config.ini");
    EXPECT_NE(written.find("station_1 = 101.5\r\n"), std::string::npos);
    for (const char* made : {"home", "home/.config", "home/.config/roadelle-radio"}) {
        struct stat st {};
        ASSERT_EQ(::stat(settings_dir.file(made).c_str(), &st), 0) << made;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
        // The mask 07777 also takes in the set-id and sticky bits, so the mode must be 0700 and
        // nothing more.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
    // The next run reads it from there.
    form.reset();
    ini_file.Reset();
    make_window(p);
    EXPECT_EQ(radio_stations[0], 10150u);
}

TEST_F(SettingsLocation, AFolderNamedOutsideTheCodePageIsUsedByItsOwnName) {
    // A home folder such as /home/иван: the file system names it in UTF-8, whatever 8-bit code
    // page the settings' texts are in.
    const std::string folder = settings_dir.file("иван/.config/roadelle-radio");
    for (const char* code_page : {"CP1251", "CP1252"}) {
        SCOPED_TRACE(code_page);
        std::filesystem::remove_all(settings_dir.file("иван"));
        auto p = test_platform();
        p.code_page = code_page;
        p.settings_folder = folder;
        auto& w = make_window(p);
        radio_stations[0] = 10150;
        w.close();
        EXPECT_TRUE(messages.empty());
        EXPECT_NE(read_file(folder + "/config.ini").find("station_1 = 101.5\r\n"),
                  std::string::npos);
        // A name converted through the code page would stand beside the right one and make this 2.
        EXPECT_EQ(entries_in(settings_dir.path()), 1u) << "a folder by another name was made";

        form.reset();
        ini_file.Reset();
        make_window(p);
        EXPECT_EQ(radio_stations[0], 10150u);
        form.reset();
        ini_file.Reset();
    }
}

TEST_F(SettingsLocation, AFolderThatCannotBeMadeIsAFailedSave) {
    // A regular file stands where a parent folder would have to be.
    const std::string blocker = settings_dir.file("blocker");
    std::ofstream(blocker) << "keep";
    // The path runs through a regular file, so creating the folder fails for root too.
    const std::string folder = blocker + "/roadelle-radio";
    auto p = test_platform();
    p.settings_folder = folder;
    make_window(p).close();

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first,
              QString::fromStdString("Не удалось сохранить файл " + folder + "/config.ini!"));
    EXPECT_EQ(messages[0].second, "Ошибка!");
    EXPECT_EQ(read_file(blocker), "keep");
    EXPECT_EQ(entries_in(settings_dir.path()), 1u);
}

TEST_F(SettingsLocation, TheStoreSoundComesFromTheSettingsFolderFirstThenTheProgramFolder) {
    enum class Sound { None, File, Folder }; // what "added.wav" is in a folder
    struct Case {
        const char* what;
        Sound in_settings;
        Sound in_program;
        const TempDir* played; // null: nothing plays
    };
    const Case cases[] = {
        {"both: the settings folder's", Sound::File, Sound::File, &settings_dir},
        {"only the settings folder's", Sound::File, Sound::None, &settings_dir},
        {"only the program folder's", Sound::None, Sound::File, &program_dir},
        {"a folder by that name is passed over", Sound::Folder, Sound::File, &program_dir},
        {"neither", Sound::None, Sound::None, nullptr},
        {"neither is a file", Sound::Folder, Sound::Folder, nullptr},
    };
    make_window();
    open_by_tick();
    device->tune(10370);
    // The preset takes the frequency the radio reports, so the store must wait until 10370 has
    // been read back.
    ASSERT_TRUE(poll_until([&] { return device->radio_data.freq == 10370; }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [dir, sound] :
             {std::pair{&settings_dir, c.in_settings}, std::pair{&program_dir, c.in_program}}) {
            const std::string path = dir->file("added.wav");
            // Clears the file or folder left by the row before; a missing path is no error to
            // remove_all.
            std::filesystem::remove_all(path);
            if (sound == Sound::File) std::ofstream(path) << "RIFF";
            if (sound == Sound::Folder) std::filesystem::create_directory(path);
        }
        sounds.clear();
        // Put back before each row, so that 10370 afterwards proves a new store even where no
        // sound plays.
        radio_stations[2] = 9030;
        store_a_preset();
        EXPECT_EQ(radio_stations[2], 10370u);
        const std::vector<std::string> expected =
            c.played ? std::vector<std::string>{c.played->file("added.wav")}
                     : std::vector<std::string>{};
        // The whole list is compared, so a sound played twice or from both folders fails as well.
        EXPECT_EQ(sounds, expected);
    }
}

} // namespace
} // namespace kv::test
