// SPDX-License-Identifier: MIT
#pragma once
// Where the window keeps "config.ini": beside the program when that folder is the program's own to
// write (a build tree, a copy unpacked into the user's files), else the user's configuration
// folder. An installed program never writes beside itself, not even when run as root, who could.

#include <functional>
#include <optional>
#include <string>

namespace kv::app::platform {

// The folder the build was configured to install the program into (CMake's
// CMAKE_INSTALL_FULL_BINDIR).
std::string configured_install_bindir();

// What the choice reads from the process's surroundings; nullopt stands for an unset variable.
struct SettingsEnvironment {
    std::optional<std::string> xdg_config_home; // $XDG_CONFIG_HOME
    std::optional<std::string> home;            // $HOME
    // The effective user's home in the password database; asked only when HOME is unset or empty.
    std::function<std::optional<std::string>()> account_home;
    std::string install_bindir = configured_install_bindir();
};

// The environment of this process; the account's home comes from getpwuid(geteuid()).
SettingsEnvironment process_settings_environment();

// Whether the process may create files in `folder`.
using WritableCheck = std::function<bool(const std::string& folder)>;
// access(folder, W_OK) == 0.
bool folder_writable(const std::string& folder);

// A folder of installed programs: at or under /usr, /bin, /sbin, /lib or /opt, or the install
// folder `install_bindir` itself. Compared as canonical paths, so symbolic links (/bin to
// /usr/bin) and trailing slashes change nothing; parts that do not exist are taken as written.
bool system_program_folder(const std::string& folder, const std::string& install_bindir);

// The settings folder:
// - `program_folder` itself when it is not a system program folder and `writable` says yes;
// - else $XDG_CONFIG_HOME/roadelle-radio when XDG_CONFIG_HOME is an absolute path (a relative or
//   empty value is ignored);
// - else HOME/.config/roadelle-radio, HOME being $HOME or, when that is unset or empty, the
//   account's home;
// - with no home at all, `program_folder` after all (saving there then fails with its message).
std::string choose_settings_folder(const std::string& program_folder,
                                   const SettingsEnvironment& env,
                                   const WritableCheck& writable = folder_writable);

// Makes `folder` and the parents it lacks, each new one with mode 0700 (less the umask). True
// when `folder` is a directory afterwards (also when it was one already).
bool create_folder_with_parents(const std::string& folder);

} // namespace kv::app::platform
