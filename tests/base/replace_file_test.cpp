// SPDX-License-Identifier: MIT
// Replacing a file at once: new and existing files, modes, links, the fallback to rewriting in
// place, and failures that say why.

#include "base/replace_file.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace kv::base {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Way = FileReplacement::Way;

// Binary, so that line ends are compared as they stand in the file. A file that cannot be opened
// reads as an empty string, which no caller here expects, so a missing file still fails its
// comparison.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Empties an existing file first and keeps its mode. The stream is a temporary, closed at the end
// of the statement, so the bytes are in the file on return.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Follows links, and gives 0 when there is nothing to look at; no test expects 0.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Hidden names are listed too, so a temporary file left behind shows up whatever it is called.
// Sorted because directory_iterator promises no order.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class ReplaceFile : public ::testing::Test {
  protected:
    // Fixes the umask so that the expected modes do not depend on the shell that starts the tests.
    // It holds for the whole process, hence the restoring in TearDown.
    void SetUp() override { old_umask_ = ::umask(022); }
    void TearDown() override { ::umask(old_umask_); }

    TempDir dir;
    mode_t old_umask_ = 0;
};

TEST_F(ReplaceFile, ANewFileGetsTheUsualModeLessTheUmask) {
    const auto path = dir.path() / "config.ini";
    // The carriage return shows that the bytes are written as given, without any change of line
    // ends.
    const auto r = replace_file_atomically(path, "new\r\n");
    EXPECT_EQ(r.way, Way::Replaced) << r.reason;
    EXPECT_EQ(read_file(path), "new\r\n");
    // 0666 less the umask 022 set by the fixture: 0644.
    EXPECT_EQ(mode_of(path), 0644u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.ini"});
}

TEST_F(ReplaceFile, AnExistingFileIsReplacedWholeAndKeepsItsMode) {
    const auto path = dir.path() / "Radio.ini";
    write_file(path, "old contents");
    // Differs from the 0644 a new file would get here, so a mode that was not carried over is
    // noticed.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Opened before the replacement but read only after it. A rename takes the name away from the
    // old file, which lives on while it is open; had the file been rewritten in place, this stream
    // would read "new".
    std::ifstream still_open(path, std::ios::binary);
    const auto r = replace_file_atomically(path, "new");
    EXPECT_EQ(r.way, Way::Replaced) << r.reason;
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(mode_of(path), 0640u);
    // Replaced, not rewritten: a reader of the old file still reads all of the old contents.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(still_open), {}), "old contents");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Radio.ini"});
}

TEST_F(ReplaceFile, ALinkIsReplacedOrFollowedAsAsked) {
    fs::create_directory(dir.path() / "real");
    const auto real = dir.path() / "real" / "file";
    const auto link = dir.path() / "link";
    write_file(real, "old");
    fs::create_symlink(real, link);

    // The following call has to come first, since the one after it does away with the link.
    EXPECT_TRUE(replace_file_atomically(link, "followed", {.links = Links::Follow}));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(real), "followed");

    // Without options the link itself is replaced: its name becomes a regular file, and the file
    // it pointed to keeps what the first call wrote.
    EXPECT_TRUE(replace_file_atomically(link, "replaced"));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(read_file(link), "replaced");
    EXPECT_EQ(read_file(real), "followed");
}

TEST_F(ReplaceFile, AFailureLeavesTheOldFileAndNothingBesideItAndSaysWhy) {
    // A bystander in the same folder, checked after each case to be untouched.
    write_file(dir.path() / "keep", "old");
    // A folder that is not empty stands where the file would go: the rename fails.
    const auto blocked = dir.path() / "blocked";
    fs::create_directory(blocked);
    write_file(blocked / "inside", "x");
    struct Case {
        fs::path path;
        ReplaceOptions options;
        const char* reason_has;
    };
    // Rewriting in place is for a temporary file that cannot be made. Beside "blocked" one can be
    // made and only the rename fails, so the option changes nothing there. Under "none" the folder
    // itself is missing, so rewriting cannot make the file either.
    const Case cases[] = {
        {blocked, {}, "cannot rename"},
        {blocked, {.when_no_temporary = WhenNoTemporary::RewriteInPlace}, "cannot rename"},
        {dir.path() / "none" / "config.ini", {}, "No such file or directory"},
        {dir.path() / "none" / "config.ini",
         {.when_no_temporary = WhenNoTemporary::RewriteInPlace},
         "No such file or directory"},
        {"", {}, "no file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto r = replace_file_atomically(c.path, "new", c.options);
        EXPECT_FALSE(r);
        EXPECT_EQ(r.way, Way::Failed);
        EXPECT_NE(r.reason.find(c.reason_has), std::string::npos) << r.reason;
        // The last case has an empty path, so there is no name to look for in its reason.
        if (!c.path.empty()) {
            EXPECT_NE(r.reason.find(c.path.string()), std::string::npos) << r.reason;
        }
        EXPECT_EQ(read_file(dir.path() / "keep"), "old");
        // The extra parentheses keep the macro from taking the comma between the two names as one
        // between its arguments.
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"blocked", "keep"}));
        EXPECT_EQ(names_in(blocked), std::vector<std::string>{"inside"});
    }
}

// A folder the user may not write (mode 0555) holding a file the user may: no temporary file can
// be made beside it. Root writes there all the same, so then a child process as "nobody" tries.
TEST_F(ReplaceFile, WithoutATemporaryFileTheFileIsRewrittenInPlaceWhenAsked) {
    const auto folder = dir.path() / "locked";
    const auto path = folder / "Radio.ini";
    fs::create_directory(folder);
    // Longer than "new" on purpose: rewriting without cutting the file short would leave the tail
    // of the old text behind.
    write_file(path, "old contents, longer than the new ones");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    // Lets the other user pass through the temporary folder to reach the locked one.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Comes last of the preparations: once the folder is 0555, an ordinary user could not make the
    // file in it.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    struct Case {
        WhenNoTemporary when;
        Way way;
        const char* contents;
    };
    const Case cases[] = {
        {WhenNoTemporary::Fail, Way::Failed, "old contents, longer than the new ones"},
        {WhenNoTemporary::RewriteInPlace, Way::RewrittenInPlace, "new"},
    };
    // The order matters, as both cases share one file: Fail leaves the old contents, so the
    // rewriting after it still starts from the long text.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.when));
        // The lambda may run in a child process, so it makes no expectations itself. It hands back
        // one string, the way as a number, a space and the reason, which is taken apart here.
        const auto outcome = test::as_unprivileged_user([&] {
            const auto r = replace_file_atomically(path, "new", {.when_no_temporary = c.when});
            return std::to_string(static_cast<int>(r.way)) + " " + r.reason;
        });
        ASSERT_TRUE(outcome) << "the test could not run as another user";
        // Compares one character, which is enough as long as the values of Way have a single
        // digit.
        EXPECT_EQ(outcome->substr(0, 1), std::to_string(static_cast<int>(c.way))) << *outcome;
        // Either way, the reason says why no temporary file could be made.
        EXPECT_NE(outcome->find("cannot make a temporary file in " + folder.string()),
                  std::string::npos)
            << *outcome;
        EXPECT_NE(outcome->find("Permission denied"), std::string::npos) << *outcome;
        EXPECT_EQ(read_file(path), c.contents);
        // Rewriting keeps the file and with it the mode; a file made anew would have come out as
        // 0644.
        EXPECT_EQ(mode_of(path), 0666u);
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"Radio.ini"});
    }
}

} // namespace
} // namespace kv::base
