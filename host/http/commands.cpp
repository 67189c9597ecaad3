// SPDX-License-Identifier: MIT
#include "host/http/commands.h"

#include <algorithm>
#include <array>

namespace kv::host::http {

namespace {

// Decides which command strings from a page may go on. check_command tests length and bytes first,
// then takes the word before the first semicolon through command_word and looks it up in this
// list, so entries must be lower case. It returns the reason for a refusal, or nothing.
constexpr std::array<std::string_view, 36> kWords{
    "movepreset", "fineup",   "finedown",     "freq-",         "freq+",      "next",
    "rrnext",     "prev",     "rrprev",       "tuneup",        "tunedown",   "seekup",
    "seekdown",   "seekmode", "scan",         "surf",          "mono",       "radiomute",
    "radioreset", "rtune",    "presetmode",   "play",          "presetup",   "presetdown",
    "delpreset",  "local",    "clearpresets", "searchpresets", "loadpreset", "savepreset",
    "tune",       "preset",   "addpreset",    "editpreset",    "enter",      "cancel"};

constexpr std::size_t kMaxCommand = 200;

} // namespace

std::string command_word(std::string_view command) {
    // Without a semicolon, find gives npos and the whole command is the word; "Tune;101.1" gives
    // "tune".
    std::string word(command.substr(0, command.find(';')));
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return word;
}

std::optional<std::string> check_command(std::string_view command) {
    if (command.empty()) return "the command is empty";
    if (command.size() > kMaxCommand)
        return "the command is longer than " + std::to_string(kMaxCommand) + " bytes";
    // Runs before the word is quoted in a message below, so no control character gets into those
    // texts.
    for (unsigned char c : command)
        if (c < 0x20 || c == 0x7F) return "the command holds a control character";
    const std::string word = command_word(command);
    // The list lacks these two words anyway; testing them first gives the specific reason instead
    // of "unknown command".
    if (word == "loadpresets" || word == "loadlist")
        return "\"" + word + "\" reads a file by path and is not offered to pages";
    // "cancel" closes the keyboard; it is the host's own and never reaches the plug-in.
    if (std::find(kWords.begin(), kWords.end(), word) == kWords.end())
        return "unknown command \"" + word + "\"";
    return std::nullopt;
}

// Compares exactly, so the word must already be in lower case, as command_word returns it.
bool is_keyboard_request(std::string_view word) {
    return word == "tune" || word == "preset" || word == "addpreset" || word == "editpreset";
}

} // namespace kv::host::http
