// SPDX-License-Identifier: MIT
#include "device/server_loopback_module.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {
namespace {

// The loopback's end-to-end delay. The server grows it by itself when the output underruns at
// this setting, so each machine settles at the smallest delay it can keep without gaps.
constexpr int kLatencyMs = 45;
// The loopback corrects its delay by playing a little faster or slower, heard as a change of
// pitch: only once it is this far off its setting, and spread over 30 s (by default 10 s, which
// keeps the pitch half a percent off for the first seconds after a start).
constexpr int kAdjustThresholdUs = 10000; // the most the server takes

// Written into the playback stream's properties as "kv.owner=PID:START:NAMESPACE". PipeWire's
// server splits a property list on spaces and keeps no quotes, so the value holds none.
constexpr std::string_view kOwnerKey = "sink_input_properties=kv.owner=";

struct ProcessStat {
    char state = '?';
    unsigned long long start = 0;
};

// The state and start of process `pid` from /proc/PID/stat; nullopt when there is no such process.
std::optional<ProcessStat> read_stat(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return std::nullopt;
    const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The command name, in parentheses, may itself hold spaces and parentheses: the fields are
    // counted from the last ')'. After it come the state (field 3) and, 19 fields on, the start.
    auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    ProcessStat stat;
    std::size_t pos = close + 1;
    for (int field = 3; field <= 22; ++field) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        auto end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        if (pos >= end) return std::nullopt;
        if (field == 3) stat.state = line[pos];
        if (field == 22) {
            auto [p, ec] = std::from_chars(line.data() + pos, line.data() + end, stat.start);
            if (ec != std::errc() || p != line.data() + end) return std::nullopt;
        }
        pos = end;
    }
    return stat;
}

std::optional<unsigned long long> this_pid_namespace() {
    struct stat st {};
    if (::stat("/proc/self/ns/pid", &st) != 0) return std::nullopt;
    return static_cast<unsigned long long>(st.st_ino);
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ':';
}

// A decimal number from `text` at `pos`, up to `stop` or the end; moves `pos` past it.
template <class T> std::optional<T> number_at(std::string_view text, std::size_t& pos, char stop) {
    auto end = stop ? text.find(stop, pos) : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    T value{};
    auto [p, ec] = std::from_chars(text.data() + pos, text.data() + end, value);
    if (ec != std::errc() || p != text.data() + end || end == pos) return std::nullopt;
    pos = end + (stop ? 1 : 0);
    return value;
}

} // namespace

std::optional<LoopbackOwner> this_process_as_owner() {
    auto stat = read_stat(static_cast<long>(::getpid()));
    auto ns = this_pid_namespace();
    if (!stat || !ns) return std::nullopt;
    return LoopbackOwner{static_cast<long>(::getpid()), stat->start, *ns};
}

bool owner_runs(const LoopbackOwner& owner) {
    auto ns = this_pid_namespace();
    if (!ns || *ns != owner.pid_namespace) return true;
    auto stat = read_stat(owner.pid);
    return stat && stat->start == owner.start && stat->state != 'Z' && stat->state != 'X';
}

bool is_sound_server_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!is_name_char(c)) return false;
    return true;
}

std::string loopback_arguments(const std::string& source_name,
                               const std::optional<LoopbackOwner>& owner) {
    std::string arguments =
        "source=" + source_name + " latency_msec=" + std::to_string(kLatencyMs) +
        " adjust_time=30 adjust_threshold_usec=" + std::to_string(kAdjustThresholdUs) +
        " source_dont_move=true";
    if (owner)
        arguments += " " + std::string(kOwnerKey) + std::to_string(owner->pid) + ":" +
                     std::to_string(owner->start) + ":" + std::to_string(owner->pid_namespace);
    return arguments;
}

std::optional<LoopbackOwner> loopback_owner(std::string_view arguments) {
    auto at = arguments.find(kOwnerKey);
    // The key starts an argument of its own.
    if (at == std::string_view::npos || (at > 0 && arguments[at - 1] != ' ')) return std::nullopt;
    std::size_t pos = at + kOwnerKey.size();
    auto value_end = arguments.find(' ', pos);
    std::string_view value =
        arguments.substr(0, value_end == std::string_view::npos ? arguments.size() : value_end);
    auto pid = number_at<long>(value, pos, ':');
    auto start = pid ? number_at<unsigned long long>(value, pos, ':') : std::nullopt;
    auto ns = start ? number_at<unsigned long long>(value, pos, 0) : std::nullopt;
    if (!ns || *pid <= 0) return std::nullopt;
    return LoopbackOwner{*pid, *start, *ns};
}

std::string quoted_for_display(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e || c == '"' || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace kv
