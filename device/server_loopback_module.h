// SPDX-License-Identifier: MIT
#pragma once
// The loopback module that carries the tuner's sound inside the sound server: the arguments it is
// loaded with, and how a later build tells the loopbacks this driver loaded from anyone else's,
// and whether the process that loaded one still runs. A loopback lives in the server, not in the
// process that loaded it: when that process dies without closing the radio (a crash, SIGKILL, the
// host's process ended), the loopback keeps playing, and the next start would add a second one.

#include <optional>
#include <string>
#include <string_view>

namespace kv {

// The process that loaded a loopback: its pid, its start (in clock ticks after boot, as the kernel
// counts it, so that a pid used again by another process is told apart) and its pid namespace.
struct LoopbackOwner {
    long pid = 0;
    unsigned long long start = 0;
    unsigned long long pid_namespace = 0;
    bool operator==(const LoopbackOwner&) const = default;
};

// This process as the owner of what it loads; nullopt when /proc does not tell its start.
std::optional<LoopbackOwner> this_process_as_owner();

// Whether the process `owner` still runs. A zombie has ended. A process of another pid namespace
// cannot be looked up from here and counts as running.
bool owner_runs(const LoopbackOwner& owner);

// Whether `name` may stand in a module's arguments: letters, digits, '.', '-', '_' and ':' only, as
// the sound servers name their devices, and not empty. A quote, a space or an '=' in it could end
// the argument and add others of its own.
bool is_sound_server_name(std::string_view name);

// module-loopback's arguments: from the source `source_name` (a sound server name) to the default
// output, with the delay settings of the audio path, and `owner` written into the playback
// stream's properties when there is one.
std::string loopback_arguments(const std::string& source_name,
                               const std::optional<LoopbackOwner>& owner);

// The owner written into a loopback's arguments by loopback_arguments(); nullopt for a loopback
// loaded by anyone else, or with an owner that does not read as one.
std::optional<LoopbackOwner> loopback_owner(std::string_view arguments);

// `text` in double quotes, with every byte outside printable ASCII (and the quote and backslash)
// as \xNN: a name from the sound server, fit to show in a failure.
std::string quoted_for_display(std::string_view text);

} // namespace kv
