// SPDX-License-Identifier: MIT
#pragma once
// The command words a page may send to the plug-in, checked before anything reaches it.

#include <optional>
#include <string>
#include <string_view>

namespace kv::host::http {

// Why `command` ("word" or "word;argument") may not go to the plug-in, or nothing when it may:
// the word (compared in lower case) must be one of the plug-in's command words; the command is at
// most 200 bytes and holds no control characters. "loadpresets" and "loadlist" are refused: their
// argument is a path, and a page must not have the plug-in read files it names.
std::optional<std::string> check_command(std::string_view command);

// The command's word in lower case.
std::string command_word(std::string_view command);

// "tune", "preset", "addpreset" and "editpreset": the plug-in leaves the keyboard to the host.
bool is_keyboard_request(std::string_view word);

} // namespace kv::host::http
