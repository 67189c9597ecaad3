// SPDX-License-Identifier: MIT
#include "device/capture_owner.h"

#include "proto/virtual_bus.h"

#include <filesystem>
#include <system_error>

namespace kv {
namespace {

namespace fs = std::filesystem;

// Derives the owner of an opened tuner and the owner that a capture device's properties point to,
// then compares the two. For a USB tuner, usb_owner_of_sysfs climbs from a sysfs entry to the
// device folder and builds both a sysfs path and a bus path, since a candidate may offer just one
// of them. candidate_owner collects the matching facts from a candidate, belongs_to accepts
// agreement on one of them, and choose_capture_device applies both down the list. Failed path
// lookups give an empty or partial owner instead of throwing.
bool is_usb_device_folder(const fs::path& folder) {
    std::error_code ec;
    return fs::exists(folder / "busnum", ec);
}

std::string below(const fs::path& path, const fs::path& root) {
    return path_below(path.string(), root.string());
}

// The sysfs path leads through a USB device: one of its folders is a root hub ("usb1") below
// which the devices hang.
bool leads_through_usb(std::string_view sysfs_path) {
    // In "/devices/pci0000:00/0000:00:14.0/usb1/1-1" the match is "/usb", the digit "1" and a "/",
    // so it counts. A folder such as "/usbmisc" has no digit there, and the search moves on.
    for (std::size_t at = sysfs_path.find("/usb"); at != std::string_view::npos;
         at = sysfs_path.find("/usb", at + 1)) {
        std::size_t i = at + 4, digits = 0;
        while (i < sysfs_path.size() && sysfs_path[i] >= '0' && sysfs_path[i] <= '9') ++i, ++digits;
        if (digits > 0 && i < sysfs_path.size() && sysfs_path[i] == '/') return true;
    }
    return false;
}

// A bus path without its last part, the interface: "pci-0000:00:14.0-usb-0:1:1.1" becomes
// "pci-0000:00:14.0-usb-0:1".
std::string without_interface(const std::string& bus_path) {
    // A path without a colon gives an empty text, which belongs_to can never match because it
    // compares only with a non-empty bus path.
    auto colon = bus_path.rfind(':');
    return colon == std::string::npos ? std::string() : bus_path.substr(0, colon);
}

} // namespace

std::string path_below(const std::string& path, const std::string& root) {
    // The character after the root must be "/", so "/sys2/x" is not below "/sys". The root itself
    // also gives an empty result, which the climbing loops here use as their stop.
    if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0 ||
        path[root.size()] != '/')
        return {};
    return path.substr(root.size());
}

CaptureOwner usb_owner_of_sysfs(const std::string& sysfs_path, const std::string& sysfs_root) {
    std::error_code ec;
    const fs::path root = fs::canonical(sysfs_root, ec);
    if (ec) return {};
    fs::path start = sysfs_path;
    // A path not yet under the root is taken as relative to it. relative_path() drops the leading
    // "/", because joining an absolute path would discard the root.
    if (below(start, sysfs_root).empty() && below(start, root).empty())
        start = fs::path(sysfs_root) / fs::path(sysfs_path).relative_path();
    fs::path folder = fs::canonical(start, ec);
    if (ec) return {};
    // From ".../1-1/1-1:1.0" this climbs to ".../1-1", the first folder with "busnum". Reaching
    // the root ends the climb without a device.
    while (!below(folder, root).empty() && !is_usb_device_folder(folder))
        folder = folder.parent_path();
    if (below(folder, root).empty()) return {};

    CaptureOwner owner;
    owner.usb_device = below(folder, root);
    // udev's path: the port chain of the device ("1-1.2" is port 2 of the hub on port 1 of bus 1),
    // behind the controller the bus hangs on, named by its subsystem.
    const std::string name = folder.filename().string();
    const auto dash = name.find('-');
    if (dash == std::string::npos) return owner; // a root hub: no port chain
    fs::path controller = folder.parent_path();
    // Hubs and the root hub hold "busnum" as well, so the climb passes them all: from "1-1.2"
    // through "1-1" and "usb1" to "0000:00:14.0".
    while (!below(controller, root).empty() && is_usb_device_folder(controller))
        controller = controller.parent_path();
    const fs::path subsystem = fs::canonical(controller / "subsystem", ec);
    // Without a controller or its subsystem the owner keeps just its sysfs path, which is still
    // enough for a match.
    if (ec || below(controller, root).empty()) return owner;
    // For "1-1.2" on that controller the parts are "pci", "0000:00:14.0" and "1.2", giving
    // "pci-0000:00:14.0-usb-0:1.2".
    owner.usb_bus_path = subsystem.filename().string() + "-" + controller.filename().string() +
                         "-usb-0:" + name.substr(dash + 1);
    return owner;
}

CaptureOwner usb_owner_of_hidraw(const std::string& node, const std::string& sysfs_root) {
    const std::string name = fs::path(node).filename().string();
    if (name.rfind("hidraw", 0) != 0) return {};
    return usb_owner_of_sysfs((fs::path(sysfs_root) / "class/hidraw" / name).string(), sysfs_root);
}

CaptureOwner emulated_owner_of_socket(const std::string& path) {
    CaptureOwner owner;
    owner.emulated = bus::tuner_socket_property(path);
    return owner;
}

// The keys of each part of an owner, the one the sound server or ALSA names first (PipeWire's
// spelling after PulseAudio's).
constexpr const char* kOwnerKeys[] = {"sysfs.path", "device.sysfs.path", "device.bus_path",
                                      "device.bus-path", bus::kTunerSocketProperty};
// These three views cut kOwnerKeys by position, so a key added or moved there needs the offsets
// and lengths here changed with it.
constexpr std::span<const char* const> kSysfsPathKeys(kOwnerKeys, 2);
constexpr std::span<const char* const> kBusPathKeys(kOwnerKeys + 2, 2);
constexpr std::span<const char* const> kEmulatedKeys(kOwnerKeys + 4, 1);

std::span<const char* const> capture_owner_keys() {
    return kOwnerKeys;
}

CandidateOwner candidate_owner(const CaptureCandidate& candidate) {
    CandidateOwner owner;
    if (!candidate.property) return owner;
    auto first = [&](std::span<const char* const> keys) {
        for (const char* key : keys)
            if (auto value = candidate.property(key); value && !value->empty()) return *value;
        return std::string();
    };
    owner.sysfs_path = first(kSysfsPathKeys);
    owner.bus_path = first(kBusPathKeys);
    owner.emulated = first(kEmulatedKeys);
    owner.on_usb =
        leads_through_usb(owner.sysfs_path) || owner.bus_path.find("-usb-") != std::string::npos;
    return owner;
}

bool belongs_to(const CandidateOwner& candidate, const CaptureOwner& owner) {
    // Each part is compared only when the owner has it; otherwise two empty texts would count as a
    // match.
    if (!owner.emulated.empty() && candidate.emulated == owner.emulated) return true;
    if (!owner.usb_device.empty() && !path_below(candidate.sysfs_path, owner.usb_device).empty())
        return true;
    return !owner.usb_bus_path.empty() &&
           without_interface(candidate.bus_path) == owner.usb_bus_path;
}

std::string no_capture_device_failure() {
    return std::string("no capture device named ") + kCaptureDeviceName;
}

CaptureChoice choose_capture_device(const std::vector<CaptureCandidate>& candidates,
                                    const CaptureOwner& owner) {
    std::optional<std::size_t> first_unowned;
    bool named = false;
    int others = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].name.find(kCaptureDeviceName) == std::string::npos) continue;
        if (!owner.known()) return {i, {}};
        named = true;
        const CandidateOwner of = candidate_owner(candidates[i]);
        if (belongs_to(of, owner)) return {i, {}};
        // A device without a trace of an owner is only remembered, since a later one may still
        // prove to be the tuner's own.
        if (of.emulated.empty() && !of.on_usb) {
            if (!first_unowned) first_unowned = i;
        } else {
            ++others;
        }
    }
    if (first_unowned) return {first_unowned, {}};
    if (!named) return {std::nullopt, no_capture_device_failure()};
    // Reached only when every device of that name points to some other owner, so `others` is at
    // least 1.
    return {std::nullopt, no_capture_device_failure() + " belongs to the tuner that was opened (" +
                              std::to_string(others) + (others == 1 ? " belongs" : " belong") +
                              " to another tuner)"};
}

} // namespace kv
