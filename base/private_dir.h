// SPDX-License-Identifier: MIT
#pragma once
// Folders and files that hold a user's sockets and locks, in places other users can write to
// as well (/tmp): whoever makes such a name first owns it, so a program only uses what this user
// owns and nobody else can change. The rules are those of ssh and the sound servers: a folder of
// this user's own is made with mode 0700, and an existing one is used only when it is a real
// folder (not a symbolic link), owned by this user (the effective user), and writable by neither
// group nor others.

#include <string>

namespace kv::base {

// The outcome of a check: usable, missing (nothing at the path), or refused; `reason` says what
// was found at which path, for a message to the user.
struct PathCheck {
    enum class Verdict { Usable, Missing, Refused };
    Verdict verdict = Verdict::Usable;
    std::string reason; // empty when usable
    explicit operator bool() const { return verdict == Verdict::Usable; }
};

enum class WhenMissing {
    Create, // make the folder, mode 0700 (its parent must exist)
    Leave,  // report it as missing
};

// A folder for this user alone, by the rules above.
PathCheck check_private_dir(const std::string& path, WhenMissing when_missing);

// A folder the user named (an environment variable, an option). Its place is the user's choice,
// so only a symbolic link owned by another user is refused (as the kernel's protected_symlinks
// does in shared folders: root's own links are followed); anything else at the path is used as
// it is. A missing one is made with mode 0700 under WhenMissing::Create, its parents as well.
PathCheck check_chosen_dir(const std::string& path, WhenMissing when_missing);

// The file open as `fd` (opened from `path` with O_NOFOLLOW): usable when it is a regular file
// owned by this user.
PathCheck check_own_file(int fd, const std::string& path);
// The same for whatever is at `path`, not following a symbolic link (which is refused): for a
// file that could not be opened, to tell why.
PathCheck check_own_file(const std::string& path);

} // namespace kv::base
