// Where "config.ini" lives: beside a program that may write there and is not installed, else in
// the user's configuration folder.

#include "app/platform/settings_location.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::test {
namespace {

using app::platform::choose_settings_folder;
using app::platform::SettingsEnvironment;

// ---- The choice ----

TEST(SettingsFolderChoice, FollowsTheProgramFolderAndTheEnvironment) {
    TempDir tmp;
    const std::string build = tmp.file("build/default/app");
    // A prefix of the build's own, as an install folder that is none of the system ones.
    const std::string bindir = tmp.file("prefix/bin");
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
        const auto writable = [&](const std::string& folder) {
            return c.writable && folder == c.program;
        };
        EXPECT_EQ(choose_settings_folder(c.program, env, writable), c.expected);
        if (c.home && !c.home->empty()) {
            EXPECT_FALSE(account_asked);
        }
    }
}

TEST(SettingsFolderChoice, TheInstallFolderTheBuildWasConfiguredWithIsNeverPortable) {
    SettingsEnvironment env;
    env.xdg_config_home = "/cfg";
    const std::string bindir = app::platform::configured_install_bindir();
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
    env.install_bindir = "/nonexistent/bin";
    EXPECT_EQ(choose_settings_folder(program, env), program);
    ASSERT_EQ(::chmod(program.c_str(), 0555), 0);
    EXPECT_EQ(choose_settings_folder(program, env), "/cfg/roadelle-radio");
    ::chmod(program.c_str(), 0755);
}

} // namespace
} // namespace kv::test
