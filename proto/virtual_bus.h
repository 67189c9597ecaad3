// SPDX-License-Identifier: MIT
#pragma once
// The virtual bus of emulated tuners: a folder in which each running emulated tuner keeps a Unix
// stream socket named "LABEL.VVVV-PPPP.sock" (vendor and product ID in four hex digits each) and
// a control socket "LABEL.ctl". Enumeration lists the report sockets in name order.
//
// Opening a tuner is connecting to its report socket; the tuner answers with one byte before any
// report: kBusAccepted, or kBusBusy followed by closing when another client holds it. After that,
// reports travel as exactly 33 bytes each way.

#include "base/private_dir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace kv::bus {

inline constexpr char kBusAccepted = 'A';
inline constexpr char kBusBusy = 'B';
inline constexpr std::string_view kReportSuffix = ".sock";
inline constexpr std::string_view kControlSuffix = ".ctl";

struct SocketIds {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
};

// Where the bus folder came from, which decides how far it is trusted (see check_bus_dir).
enum class BusDirOrigin {
    Chosen,  // named by the user: $KELVO_TUNER_BUS, or a program's --bus option
    Default, // the per-user default: $XDG_RUNTIME_DIR/kelvo-tuner-bus, else
             // /tmp/kelvo-tuner-bus-UID
};

struct BusDir {
    std::string path;
    BusDirOrigin origin = BusDirOrigin::Chosen;
};

// The bus folder: $KELVO_TUNER_BUS, else $XDG_RUNTIME_DIR/kelvo-tuner-bus, else
// /tmp/kelvo-tuner-bus-UID.
BusDir default_bus_dir();

// Checks the bus folder before it is used, and with WhenMissing::Create makes it (mode 0700).
// The default folder must be this user's private folder: a real folder, owned by this user,
// writable by nobody else (in /tmp another user could have made it first, or left a link by that
// name, and put a tuner of their own in it). A chosen folder is the user's choice; only a symbolic
// link owned by another user is refused there.
base::PathCheck check_bus_dir(const BusDir& dir, base::WhenMissing when_missing);

inline std::string report_socket_name(std::string_view label, SocketIds ids) {
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%04x-%04x", ids.vendor_id, ids.product_id);
    return std::string(label) + buf + std::string(kReportSuffix);
}

inline std::string control_socket_name(std::string_view label) {
    return std::string(label) + std::string(kControlSuffix);
}

// The property in which an emulated tuner names its report socket on the capture device it plays
// into, so that a driver that opened that socket plays that device and no other tuner's.
inline constexpr const char* kTunerSocketProperty = "kelvo.tuner";

// The property's value for the report socket at `path`: its path with the links of its folder
// resolved (the socket itself may not be there yet, or for the moment), when that can stand in a
// sound server's property list (letters, digits and "/._-:+" only); empty otherwise.
inline std::string tuner_socket_property(const std::string& path) {
    std::error_code ec;
    std::string canonical = std::filesystem::weakly_canonical(path, ec).string();
    if (ec) return {};
    for (char c : canonical) {
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '_' || c == '-' ||
                          c == ':' || c == '+';
        if (!fits) return {};
    }
    return canonical;
}

// Reads the IDs from a report socket's file name; nullopt for any other name.
inline std::optional<SocketIds> parse_report_socket_name(std::string_view name) {
    if (name.size() < kReportSuffix.size() + 11 || !name.ends_with(kReportSuffix)) return {};
    std::string_view ids = name.substr(name.size() - kReportSuffix.size() - 10, 10);
    if (ids[0] != '.' || ids[5] != '-') return {};
    auto hex4 = [](std::string_view s) -> std::optional<std::uint16_t> {
        unsigned v = 0;
        for (char c : s) {
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= unsigned(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return static_cast<std::uint16_t>(v);
    };
    auto vid = hex4(ids.substr(1, 4));
    auto pid = hex4(ids.substr(6, 4));
    if (!vid || !pid) return {};
    return SocketIds{*vid, *pid};
}

inline BusDir default_bus_dir() {
    if (const char* env = std::getenv("KELVO_TUNER_BUS"); env && *env)
        return {env, BusDirOrigin::Chosen};
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
        return {std::string(run) + "/kelvo-tuner-bus", BusDirOrigin::Default};
    return {"/tmp/kelvo-tuner-bus-" + std::to_string(static_cast<unsigned long>(::getuid())),
            BusDirOrigin::Default};
}

inline base::PathCheck check_bus_dir(const BusDir& dir, base::WhenMissing when_missing) {
    auto checked = dir.origin == BusDirOrigin::Default
                       ? base::check_private_dir(dir.path, when_missing)
                       : base::check_chosen_dir(dir.path, when_missing);
    if (checked.verdict == base::PathCheck::Verdict::Refused)
        checked.reason = "the virtual bus folder is refused: " + checked.reason;
    return checked;
}

} // namespace kv::bus
