// SPDX-License-Identifier: MIT
#include "base/private_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::base {
namespace {

// Decides whether a folder or file may be used by this user, and words the reason when it may not.
// The folder checks can create what is missing, and then judge whatever is at the path by lstat,
// whoever made it. Both file checks end in own_file, one starting from an open descriptor and the
// other from a path. Ownership is compared with the effective user id, and system errors other
// than "not there" become refusals.
PathCheck refused(std::string reason) {
    return {PathCheck::Verdict::Refused, std::move(reason)};
}

// The mask leaves at most four octal digits, permission and special bits, which fit the buffer
// with the terminator: a folder of mode 0775 prints as "0775".
std::string octal_mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string owner_reason(const std::string& path, const char* what, uid_t owner) {
    return path + " " + what + " belongs to user " + std::to_string(owner) +
           ", not to this user (" + std::to_string(::geteuid()) + ")";
}

// lstat of `path` into `st`: 0 when something is there, else the errno (ENOENT: nothing).
int stat_no_follow(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

PathCheck cannot_examine(const std::string& path, int error) {
    return refused("cannot examine " + path + ": " + std::strerror(error));
}

// Makes the last part of `path` with mode 0700 (the umask can only take bits away from it).
// EEXIST is not an error: whoever made it, the check that follows decides.
PathCheck make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return refused("cannot create the folder " + path + ": " + std::strerror(errno));
    return {};
}

} // namespace

PathCheck check_private_dir(const std::string& path, WhenMissing when_missing) {
    // Creating comes before examining, so a folder made by someone else in the meantime still goes
    // through every test below. A missing parent makes this step fail and is reported as refused,
    // not missing.
    if (when_missing == WhenMissing::Create)
        if (auto made = make_folder(path); !made) return made;
    struct stat st {};
    if (const int error = stat_no_follow(path, st); error != 0) {
        if (error == ENOENT) return {PathCheck::Verdict::Missing, path + " does not exist"};
        return cannot_examine(path, error);
    }
    // lstat describes the link itself, so this test must precede the folder test to give the more
    // exact reason.
    if (S_ISLNK(st.st_mode))
        return refused(path + " is a symbolic link, not a folder of this user's own");
    if (!S_ISDIR(st.st_mode)) return refused(path + " is not a folder");
    if (st.st_uid != ::geteuid()) return refused(owner_reason(path, "(a folder)", st.st_uid));
    // Only write bits count: 0755 passes, while 0775 and 1777 are refused.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return refused(path + " can be written by other users (mode " + octal_mode(st.st_mode) +
                       "); it must be 0700");
    return {};
}

PathCheck check_chosen_dir(const std::string& path, WhenMissing when_missing) {
    struct stat st {};
    int error = stat_no_follow(path, st);
    // A link whose target is gone still exists for lstat, so nothing is created in its place.
    if (error == ENOENT && when_missing == WhenMissing::Create) {
        std::error_code ec;
        // An error here is dropped on purpose: if the parent is still missing, make_folder fails
        // next and reports it. A bare name has no parent to make.
        if (const auto parent = std::filesystem::path(path).parent_path(); !parent.empty())
            std::filesystem::create_directories(parent, ec);
        if (auto made = make_folder(path); !made) return made;
        error = stat_no_follow(path, st);
    }
    if (error == ENOENT) return {PathCheck::Verdict::Missing, path + " does not exist"};
    if (error != 0) return cannot_examine(path, error);
    if (S_ISLNK(st.st_mode) && st.st_uid != ::geteuid() && st.st_uid != 0)
        return refused(owner_reason(path, "(a symbolic link)", st.st_uid));
    return {};
}

namespace {

// Shared by both overloads, so a descriptor and a path are judged by the same rules.
PathCheck own_file(const struct stat& st, const std::string& path) {
    if (S_ISLNK(st.st_mode))
        return refused(path + " is a symbolic link, not a file of this user's own");
    if (!S_ISREG(st.st_mode)) return refused(path + " is not a regular file");
    if (st.st_uid != ::geteuid()) return refused(owner_reason(path, "(a file)", st.st_uid));
    return {};
}

} // namespace

PathCheck check_own_file(int fd, const std::string& path) {
    struct stat st {};
    // fstat looks at the file actually opened, even if the name has since been given to another;
    // the path serves only for messages.
    if (::fstat(fd, &st) != 0) return cannot_examine(path, errno);
    return own_file(st, path);
}

PathCheck check_own_file(const std::string& path) {
    struct stat st {};
    if (const int error = stat_no_follow(path, st); error != 0) {
        if (error == ENOENT) return {PathCheck::Verdict::Missing, path + " does not exist"};
        return cannot_examine(path, error);
    }
    return own_file(st, path);
}

} // namespace kv::base
