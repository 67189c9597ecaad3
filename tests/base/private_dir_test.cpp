// SPDX-License-Identifier: MIT
// The rules for folders and files that hold a user's sockets and locks: what is made, what is
// used, and what is refused with which reason.

#include "base/private_dir.h"
#include "base/unique_fd.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::test {
namespace {

namespace fs = std::filesystem;
using base::PathCheck;
using base::WhenMissing;
using Verdict = PathCheck::Verdict;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Uses lstat, so a link at the path reports its own mode and not its target's. The mask keeps the
// permission, setuid, setgid and sticky bits and drops the file type: st_mode 040700 comes back as
// 0700. If lstat fails, the expectation is recorded and the zeroed struct gives 0.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(PrivateDir, AMissingFolderIsMadeForThisUserAlone) {
    TempDir dir;
    const std::string bus = dir.file("bus");
    // Even with a umask that would leave it open to all.
    const mode_t old_mask = ::umask(0);
    // With a umask of 0 nothing is taken off the mode asked for, so the 0700 seen below can only
    // come from the check itself. The umask belongs to the whole process and is put back before
    // the ASSERT, which would leave the test on failure.
    const PathCheck made = base::check_private_dir(bus, WhenMissing::Create);
    ::umask(old_mask);
    ASSERT_TRUE(made) << made.reason;
    EXPECT_TRUE(fs::is_directory(bus));
    EXPECT_EQ(mode_of(bus), 0700u);
    // Made once, used as it is afterwards.
    EXPECT_TRUE(base::check_private_dir(bus, WhenMissing::Create));
    EXPECT_TRUE(base::check_private_dir(bus, WhenMissing::Leave));

    // Leave reports an absent folder as Missing, a verdict apart from Refused, and must not create
    // it as a side effect.
    const PathCheck missing = base::check_private_dir(dir.file("none"), WhenMissing::Leave);
    EXPECT_EQ(missing.verdict, Verdict::Missing);
    EXPECT_FALSE(fs::exists(dir.file("none")));
    // Without its parent nothing is made, and the reason says where.
    const PathCheck orphan = base::check_private_dir(dir.file("no/bus"), WhenMissing::Create);
    // Create makes the last folder of the path only: "no" does not exist, so "no/bus" is refused.
    // check_chosen_dir, tested further down, makes the parents too.
    EXPECT_EQ(orphan.verdict, Verdict::Refused);
    EXPECT_TRUE(contains(orphan.reason, dir.file("no/bus"))) << orphan.reason;
}

TEST(PrivateDir, WhatSomeoneCouldHavePreparedIsRefusedWithTheReasonAndThePath) {
    struct Case {
        const char* what;
        // Puts something at the path before the check; dir gives room beside it, for example for a
        // link's target.
        std::function<void(const std::string& path, const TempDir& dir)> prepare;
        const char* reason;
    };
    const Case cases[] = {
        {"a link to a folder of this user's own",
         [](const std::string& path, const TempDir& dir) {
             // The target is owned by this user with mode 0700 and would pass by itself, so the
             // link is the only ground for refusing.
             fs::create_directory(dir.file("elsewhere"));
             fs::permissions(dir.file("elsewhere"), fs::perms::owner_all);
             fs::create_directory_symlink(dir.file("elsewhere"), path);
         },
         "is a symbolic link"},
        {"a dangling link",
         [](const std::string& path, const TempDir& dir) {
             // The target is never made. The link itself must still be seen and named, not taken
             // for a missing folder.
             fs::create_directory_symlink(dir.file("nothing"), path);
         },
         "is a symbolic link"},
        {"a file", [](const std::string& path, const TempDir&) { std::ofstream(path) << "x"; },
         "is not a folder"},
        {"a folder others can write to",
         [](const std::string& path, const TempDir&) {
             // The mode is set by a separate chmod because the mode of a new folder is cut by the
             // umask, while chmod sets exactly what it is given.
             fs::create_directory(path);
             ::chmod(path.c_str(), 0777);
         },
         "can be written by other users (mode 0777)"},
        {"a folder the group can write to",
         [](const std::string& path, const TempDir&) {
             // Others have no access at all here, so the group's write bit (020) alone must be
             // enough to refuse.
             fs::create_directory(path);
             ::chmod(path.c_str(), 0770);
         },
         "can be written by other users (mode 0770)"},
        {"a folder in /tmp's manner, sticky and open to all",
         [](const std::string& path, const TempDir&) {
             // The sticky bit keeps users from removing each other's entries but still lets them
             // add their own, so it does not excuse the open mode. The reason prints that bit as
             // well: 1777, not 777.
             fs::create_directory(path);
             ::chmod(path.c_str(), 01777);
         },
         "(mode 1777)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, since they all prepare the same name inside it.
        TempDir dir;
        const std::string path = dir.file("kelvo-tuner-bus-0");
        c.prepare(path, dir);
        // Create goes first and Leave then looks at the same path. The second refusal for the same
        // reason shows that Create did not repair or replace what it found.
        for (const WhenMissing when : {WhenMissing::Create, WhenMissing::Leave}) {
            const PathCheck checked = base::check_private_dir(path, when);
            EXPECT_EQ(checked.verdict, Verdict::Refused);
            // The space after the path makes sure the reason names exactly this path and not a
            // longer one that starts with it.
            EXPECT_TRUE(contains(checked.reason, path + " ")) << checked.reason;
            EXPECT_TRUE(contains(checked.reason, c.reason)) << checked.reason;
        }
    }
    // A folder of this user's own that only others may read is fine (as made by mkdir -p).
    TempDir dir;
    // 0755 gives group and others reading and searching but neither write bit (022), and writing
    // is what the check is about.
    fs::create_directory(dir.file("readable"));
    ::chmod(dir.file("readable").c_str(), 0755);
    EXPECT_TRUE(base::check_private_dir(dir.file("readable"), WhenMissing::Leave));
}

TEST(PrivateDir, AFolderOfAnotherUserIsRefused) {
    // Only a privileged process can give a folder away to another user. Past this line the test's
    // own user id is 0, which the expected reason relies on.
    if (!runs_as_root()) GTEST_SKIP() << "making a folder of another user needs root";
    TempDir dir;
    const std::string path = dir.file("kelvo-tuner-bus-0");
    // Mode 0700 would pass for a folder of one's own, so only the owner is left as a reason to
    // refuse.
    fs::create_directory(path);
    ::chmod(path.c_str(), 0700);
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    for (const WhenMissing when : {WhenMissing::Create, WhenMissing::Leave}) {
        const PathCheck checked = base::check_private_dir(path, when);
        EXPECT_EQ(checked.verdict, Verdict::Refused);
        EXPECT_EQ(checked.reason, path + " (a folder) belongs to user 65534, not to this user (0)");
    }
}

TEST(ChosenDir, OnlyALinkOfAnotherUserIsRefused) {
    TempDir dir;
    // Missing: made 0700 with its parents.
    const std::string chosen = dir.file("a/b/bus");
    // Neither a nor a/b exists yet, so this goes through the making of parents; the mode is then
    // checked on the last folder only.
    ASSERT_TRUE(base::check_chosen_dir(chosen, WhenMissing::Create));
    EXPECT_EQ(mode_of(chosen), 0700u);
    EXPECT_EQ(base::check_chosen_dir(dir.file("none"), WhenMissing::Leave).verdict,
              Verdict::Missing);
    // The user's own link, and a folder others can write to, are the user's choice.
    fs::create_directory_symlink(chosen, dir.file("mine"));
    // The link was made by this process and so belongs to this user. check_private_dir refuses
    // such a link even when its target is fine.
    EXPECT_TRUE(base::check_chosen_dir(dir.file("mine"), WhenMissing::Leave));
    fs::create_directory(dir.file("open"));
    ::chmod(dir.file("open").c_str(), 0777);
    // The same mode, 0777, is refused by check_private_dir; the difference is that here the user
    // named the folder.
    EXPECT_TRUE(base::check_chosen_dir(dir.file("open"), WhenMissing::Leave));

    // Placed after the checks that need no privileges, so those still run and count for an
    // ordinary user.
    if (!runs_as_root()) GTEST_SKIP() << "making a link of another user needs root";
    const std::string planted = dir.file("planted");
    fs::create_directory_symlink(chosen, planted);
    // lchown changes the owner of the link itself. chown would follow it and give away the chosen
    // folder, and the test would no longer tell a foreign link from a foreign folder.
    ASSERT_EQ(::lchown(planted.c_str(), kNobody, kNobody), 0);
    const PathCheck checked = base::check_chosen_dir(planted, WhenMissing::Create);
    EXPECT_EQ(checked.verdict, Verdict::Refused);
    EXPECT_EQ(checked.reason,
              planted + " (a symbolic link) belongs to user 65534, not to this user (0)");
    // A folder of another user is not a link: the user named it.
    ASSERT_EQ(::chown(chosen.c_str(), kNobody, kNobody), 0);
    // The folder is given away only after the link was checked, so the refusal above cannot have
    // come from the target's owner.
    EXPECT_TRUE(base::check_chosen_dir(chosen, WhenMissing::Leave));
}

TEST(OwnFile, ALinkOrAnotherUsersFileIsRefused) {
    TempDir dir;
    const std::string own = dir.file("own.lock");
    // Stays open to the end of the test: the last part changes the file's owner through this
    // descriptor.
    base::UniqueFd fd(::open(own.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.valid());
    // Two forms of the check: one looks at a file already open and takes the path as well, the
    // other starts from the path alone. Only the path form is tried on a name that does not exist,
    // giving Missing.
    EXPECT_TRUE(base::check_own_file(fd.get(), own));
    EXPECT_TRUE(base::check_own_file(own));
    EXPECT_EQ(base::check_own_file(dir.file("none")).verdict, Verdict::Missing);

    // Points to the file that has just passed, so the link alone is what gets refused.
    fs::create_symlink(own, dir.file("link.lock"));
    const PathCheck link = base::check_own_file(dir.file("link.lock"));
    EXPECT_EQ(link.verdict, Verdict::Refused);
    EXPECT_EQ(link.reason, dir.file("link.lock") + " is a symbolic link, not a file of this "
                                                   "user's own");
    // A folder can only be opened for reading; O_DIRECTORY makes the open fail if the path is
    // anything else.
    base::UniqueFd folder(::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(base::check_own_file(folder.get(), dir.str()).reason,
              dir.str() + " is not a regular file");

    if (!runs_as_root()) GTEST_SKIP() << "making a file of another user needs root";
    // Changes the file and not the descriptor, so the check by path sees the new owner as well.
    ASSERT_EQ(::fchown(fd.get(), kNobody, kNobody), 0);
    // Both checks run while the list is built, before the first pass of the loop, and the list
    // lives until the loop ends.
    for (const PathCheck& checked :
         {base::check_own_file(fd.get(), own), base::check_own_file(own)}) {
        EXPECT_EQ(checked.verdict, Verdict::Refused);
        EXPECT_EQ(checked.reason, own + " (a file) belongs to user 65534, not to this user (0)");
    }
}

} // namespace
} // namespace kv::test
