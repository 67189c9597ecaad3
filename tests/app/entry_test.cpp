// SPDX-License-Identifier: MIT
#include "app/entry.h"
#include "app/platform/instance_lock.h"
#include "tests/app/window_fixture.h"
#include "tests/support/temp_dir.h"

#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace kv::test {
namespace {

using app::platform::InstanceLock;

// Checks the rule of one running copy at two levels: the lock file itself, through
// InstanceLock::acquire, and the start of the program, through run_radio_window, which is given
// the lock path. The lock tests set up a path in a temporary folder and compare the state and
// reason that come back. The window tests queue a zero-delay timer before calling
// run_radio_window, because that call does not return until its message box or window is closed.
// The queued lambda therefore runs inside that call's event loop, notes what is on screen in
// locals and closes it; the locals are checked after the return.
TEST(InstanceLockTest, OneHolderAtATime) {
    TempDir dir;
    const std::string path = dir.file("roadelle-radio.lock");
    {
        auto first = InstanceLock::acquire(path);
        EXPECT_EQ(first.state(), InstanceLock::State::Held);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner, nothing for group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // A second copy, also from another open of the same file, is refused while it lives.
        EXPECT_EQ(InstanceLock::acquire(path).state(), InstanceLock::State::HeldElsewhere);
        // Asked again to show that the first refused attempt, already destroyed, did not end the
        // holder's lock. All attempts come from one process, so a classic fcntl record lock would
        // fail here: it belongs to the process and would be granted again.
        EXPECT_EQ(InstanceLock::acquire(path).state(), InstanceLock::State::HeldElsewhere);
    }
    // The lock ends with its holder; the file left behind does not block anyone.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(InstanceLock::acquire(path).state(), InstanceLock::State::Held);
}

TEST(InstanceLockTest, APathThatCannotBeUsedTellsNothingButWhy) {
    TempDir dir;
    const auto missing = InstanceLock::acquire(dir.file("missing/roadelle-radio.lock"));
    EXPECT_EQ(missing.state(), InstanceLock::State::Unavailable);
    // The whole text is compared, so the path and the system's own error text are both part of
    // what acquire promises. It also shows that a missing parent folder is not created.
    EXPECT_EQ(missing.reason(), "cannot open " + dir.file("missing/roadelle-radio.lock") +
                                    ": No such file or directory");
}

TEST(InstanceLockTest, ALinkInPlaceOfTheLockFileIsRefusedAndNotFollowed) {
    TempDir dir;
    const std::string link = dir.file("roadelle-radio.lock");
    // To nothing (the lock would create a file elsewhere), and to a file of this user's own.
    for (const std::string& target : {dir.file("elsewhere"), dir.file("own")}) {
        SCOPED_TRACE(target);
        // Removes the link itself, not its target. Without this the second pass would throw, since
        // create_symlink does not replace an existing entry.
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
        const auto lock = InstanceLock::acquire(link);
        EXPECT_EQ(lock.state(), InstanceLock::State::Refused);
        EXPECT_EQ(lock.reason(), link + " is a symbolic link, not a file of this user's own");
        // Runs after the checks, so "own" is missing while the first link is tested and exists
        // when the second pass links to it. The two passes thus cover a dangling link and one to a
        // real file.
        std::ofstream(dir.file("own")) << "";
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
}

TEST(InstanceLockTest, ALockFileOfAnotherUserIsRefused) {
    // Only root may give a file away with chown.
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    TempDir dir;
    const std::string path = dir.file("roadelle-radio.lock");
    // Made first by another user in a folder open to all, as /tmp is, readable or not: that user
    // could hold a lock on it for ever.
    ::chmod(dir.str().c_str(), 01777);
    for (const mode_t mode : {0600, 0644, 0666}) {
        SCOPED_TRACE(mode);
        std::ofstream(path) << "";
        // Sets the mode explicitly, because the umask may have taken bits away when the stream
        // created the file.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        const auto lock = InstanceLock::acquire(path);
        EXPECT_EQ(lock.state(), InstanceLock::State::Refused);
        // The closing 0 is root's id, which the check at the top of the test guarantees.
        EXPECT_EQ(lock.reason(), path + " (a file) belongs to user 65534, not to this user (0)");
        std::filesystem::remove(path);
    }
}

TEST(InstanceLockTest, RuntimeFolderHoldsTheLock) {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied because setenv and unsetenv may invalidate the pointer from getenv; afterwards old
    // only tells whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(app::platform::default_instance_lock_path(), "/run/user/4242/roadelle-radio.lock");
    ::unsetenv("XDG_RUNTIME_DIR");
    // Without a runtime folder the user id keeps users apart in the shared /tmp: id 1000 gives
    // /tmp/roadelle-radio-1000.lock.
    EXPECT_EQ(app::platform::default_instance_lock_path(),
              "/tmp/roadelle-radio-" + std::to_string(::getuid()) + ".lock");
    if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

class SecondCopy : public WindowFixture {};

TEST_F(SecondCopy, ShowsOnlyTheMessageAndReturnsZero) {
    TempDir dir;
    const std::string path = dir.file("roadelle-radio.lock");
    // Stays in scope to the end of the test, so the start below finds the lock taken.
    auto running = InstanceLock::acquire(path);
    ASSERT_EQ(running.state(), InstanceLock::State::Held);

    QString text, caption;
    bool window_seen = false;
    // Read the message box once it is up, then answer it.
    QTimer::singleShot(0, [&] {
        pump_until([] { return QApplication::activeModalWidget() != nullptr; });
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        caption = box->windowTitle();
        for (QWidget* w : QApplication::topLevelWidgets())
            window_seen |= qobject_cast<app::Form1*>(w) != nullptr;
        box->accept();
    });
    const int code = app::run_radio_window({*device, radio_stat_deque, radio_stations, &ini_file},
                                           path, test_platform());
    // An already running copy counts as a normal end, unlike a refused lock path, which has an
    // exit code of its own.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text, "Программа Roadelle Radio уже запущена!");
    EXPECT_EQ(caption, "Ошибка!");
    EXPECT_FALSE(window_seen);
    EXPECT_EQ(backend->opens, 0);
}

TEST_F(SecondCopy, ALockPathThatIsNotThisUsersOwnStopsTheStartAndSaysWhyAndWhere) {
    TempDir dir;
    const std::string path = dir.file("roadelle-radio.lock");
    std::filesystem::create_symlink(dir.file("elsewhere"), path);

    QString text, caption;
    bool window_seen = false;
    QTimer::singleShot(0, [&] {
        // A start that wrongly succeeds would sit in its event loop for ever, so the wait's result
        // is checked here and the window closed if no box appears.
        if (!pump_until([] { return QApplication::activeModalWidget() != nullptr; })) {
            // No message: the window runs. Close it, so that the test ends (and fails).
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* f = qobject_cast<app::Form1*>(w)) {
                    window_seen = true;
                    f->close();
                }
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        caption = box->windowTitle();
        for (QWidget* w : QApplication::topLevelWidgets())
            window_seen |= qobject_cast<app::Form1*>(w) != nullptr;
        box->accept();
    });
    const int code = app::run_radio_window({*device, radio_stat_deque, radio_stations, &ini_file},
                                           path, test_platform());
    EXPECT_EQ(code, app::kRefusedLockExitCode);
    // Keeps the constant itself from being set to zero, which the check above would not notice.
    EXPECT_NE(code, 0);
    EXPECT_EQ(caption, "Ошибка!");
    EXPECT_TRUE(text.contains(QString::fromStdString(path + " is a symbolic link")))
        << text.toStdString();
    EXPECT_FALSE(window_seen);
    EXPECT_EQ(backend->opens, 0);
    // The link dangles, so opening it with creation allowed would have made this file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
}

TEST_F(SecondCopy, TheOneCopyRunsItsWindowUntilClosed) {
    TempDir dir;
    const std::string path = dir.file("roadelle-radio.lock");
    app::Form1* seen = nullptr;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<app::Form1*>(w); f && f->isVisible()) seen = f;
        // While it runs, the lock is held.
        EXPECT_EQ(InstanceLock::acquire(path).state(), InstanceLock::State::HeldElsewhere);
        // Calls the tick directly instead of waiting for its timer, so that the receiver's opening
        // and closing can both be checked after the return.
        if (seen) seen->check_radio_timer_Tick();
        if (seen) seen->close();
    });
    const int code = app::run_radio_window({*device, radio_stat_deque, radio_stations, &ini_file},
                                           path, test_platform());
    EXPECT_EQ(code, 0);
    // The pointer is only compared with null here, as the window may no longer exist once the run
    // has ended.
    EXPECT_NE(seen, nullptr);
    EXPECT_FALSE(device->opened); // closed by the closing sequence
    EXPECT_EQ(backend->opens, 1);
    // The lock must be free as soon as run_radio_window has returned, not only when the process
    // ends.
    EXPECT_EQ(InstanceLock::acquire(path).state(), InstanceLock::State::Held);
}

} // namespace
} // namespace kv::test
