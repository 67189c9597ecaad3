// SPDX-License-Identifier: MIT
#pragma once
// The program's entry, apart from the process-wide objects (main.cpp) so that the one-copy rule
// can be tried inside a test process.

#include "app/radio_window.h"

#include <string>

namespace kv::app {

// What the program returns when the lock's path holds something that is not this user's own
// lock file.
inline constexpr int kRefusedLockExitCode = 1;

// With a QApplication in place: refuses to run while another copy holds `lock_path` (a message
// box, then 0) or while the path holds a symbolic link or another user's file (the reason on the
// error stream and in a message box, then kRefusedLockExitCode), else builds the window, runs
// the message loop until the window is closed, and returns 0.
int run_radio_window(Form1::ProcessObjects objects, const std::string& lock_path,
                     Form1::Platform platform = {});

} // namespace kv::app
