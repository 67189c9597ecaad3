// SPDX-License-Identifier: MIT
#include "app/platform/settings_location.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KV_INSTALL_FULL_BINDIR
#error "KV_INSTALL_FULL_BINDIR: the install folder of the program, from app/CMakeLists.txt"
#endif

namespace kv::app::platform {

namespace fs = std::filesystem;

namespace {

// Chooses the folder that holds the settings and creates it on request. The environment is first
// collected into a SettingsEnvironment, so the choice depends only on its arguments and on the
// file system. choose_settings_folder tries the program's folder, then the XDG folder, then the
// home folder, and the first that qualifies wins. Choosing creates nothing;
// create_folder_with_parents is a separate step that the caller takes afterwards.
constexpr const char* kFolderName = "roadelle-radio";

// Static, shareable program folders of the file-system hierarchy.
constexpr const char* kSystemRoots[] = {"/usr", "/bin", "/sbin", "/lib", "/opt"};

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// The canonical form of `path` without a trailing separator; what does not exist stays as written.
fs::path canonical_form(const std::string& path) {
    std::error_code ec;
    // Resolves links in the part of the path that exists and appends the rest. On an error the
    // path is only made absolute, with its links left unresolved.
    fs::path p = fs::weakly_canonical(fs::path(path), ec);
    if (ec) p = fs::absolute(fs::path(path), ec);
    p = p.lexically_normal();
    // A trailing slash leaves an empty last element: "/opt/app/" becomes "/opt/app". The root has
    // no filename either and must stay whole.
    if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
    return p;
}

// Compares whole path elements, not characters: "/usr/bin" is under "/usr", but "/usrlocal" is
// not.
bool at_or_under(const fs::path& path, const fs::path& root) {
    const auto [path_end, root_end] =
        std::mismatch(path.begin(), path.end(), root.begin(), root.end());
    (void)path_end;
    return root_end == root.end();
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string configured_install_bindir() {
    return KV_INSTALL_FULL_BINDIR;
}

SettingsEnvironment process_settings_environment() {
    SettingsEnvironment env;
    env.xdg_config_home = variable("XDG_CONFIG_HOME");
    env.home = variable("HOME");
    // Kept as a function so that the password database is read only if the choice gets as far as
    // needing it.
    env.account_home = []() -> std::optional<std::string> {
        const struct passwd* pw = ::getpwuid(::geteuid());
        if (!pw || !pw->pw_dir) return std::nullopt;
        return std::string(pw->pw_dir);
    };
    return env;
}

bool folder_writable(const std::string& folder) {
    return ::access(folder.c_str(), W_OK) == 0;
}

bool system_program_folder(const std::string& folder, const std::string& install_bindir) {
    const fs::path p = canonical_form(folder);
    for (const char* root : kSystemRoots)
        if (at_or_under(p, canonical_form(root))) return true;
    // Unlike the system roots, the install folder matches only itself; a folder below it does not
    // count.
    return !install_bindir.empty() && p == canonical_form(install_bindir);
}

std::string choose_settings_folder(const std::string& program_folder,
                                   const SettingsEnvironment& env, const WritableCheck& writable) {
    if (!system_program_folder(program_folder, env.install_bindir) && writable(program_folder))
        return program_folder;
    // The base-directory rules: a relative path in the variable is invalid and ignored.
    if (env.xdg_config_home && !env.xdg_config_home->empty() && env.xdg_config_home->front() == '/')
        return (fs::path(*env.xdg_config_home) / kFolderName).string();
    std::optional<std::string> home = env.home;
    if ((!home || home->empty()) && env.account_home) home = env.account_home();
    if (!home || home->empty()) return program_folder;
    return (fs::path(*home) / ".config" / kFolderName).string();
}

bool create_folder_with_parents(const std::string& folder) {
    if (folder.empty()) return false;
    if (is_directory(folder)) return true;
    fs::path partial;
    // For "/home/u/.config" the walk skips "/", then tries "/home", "/home/u" and
    // "/home/u/.config". mkdir makes one level at a time, so parents must come first.
    for (const fs::path& part : fs::path(folder).lexically_normal()) {
        partial /= part;
        if (part.empty() || part == partial.root_path()) continue;
        // A part that is already there (also one this process may not write to) is passed
        // through; one that is not a directory ends the walk.
        if (::mkdir(partial.c_str(), 0700) != 0 && !is_directory(partial.string())) return false;
    }
    return is_directory(folder);
}

} // namespace kv::app::platform
