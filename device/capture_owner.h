// SPDX-License-Identifier: MIT
#pragma once
// Which tuner a capture device belongs to. Every tuner's sound device is named "KELVO Radio", so
// with two tuners about, the name alone does not say which device carries the sound of the tuner
// that was opened. What does: for a USB tuner, the USB device that both its HID interface and its
// sound interface sit on (hidraw's sysfs entry names the first, the sound server's or ALSA's
// device properties the second); for an emulated tuner, the report socket it serves, which its
// emulator writes into its capture device's properties.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct CaptureOwner {
    // The USB device, as sysfs names it below /sys: "/devices/pci0000:00/0000:00:14.0/usb1/1-1".
    std::string usb_device;
    // The same device as udev's path names it: "pci-0000:00:14.0-usb-0:1".
    std::string usb_bus_path;
    // The emulated tuner's report socket, its canonical path.
    std::string emulated;

    bool known() const { return !usb_device.empty() || !usb_bus_path.empty() || !emulated.empty(); }
    bool operator==(const CaptureOwner&) const = default;
};

// `path` below `root`, with its leading '/' ("/sys/devices/x" below "/sys" is "/devices/x"); empty
// when it is not below it.
std::string path_below(const std::string& path, const std::string& root);

// The USB device that the sysfs entry `sysfs_path` (a path below `sysfs_root`, such as
// "/devices/.../1-1:1.0/0003:8D88:0055.0001/hidraw/hidraw0", or the full path of a link into it)
// belongs to: the nearest folder above it that holds "busnum", as USB devices do. Empty when the
// entry is on no USB device or cannot be read.
CaptureOwner usb_owner_of_sysfs(const std::string& sysfs_path,
                                const std::string& sysfs_root = "/sys");

// The owner of a hidraw node ("/dev/hidraw3"): the USB device of /sys/class/hidraw/hidraw3.
CaptureOwner usb_owner_of_hidraw(const std::string& node, const std::string& sysfs_root = "/sys");

// The owner an emulated tuner's report socket at `path` names, as its emulator writes it into
// its capture device's properties (bus::tuner_socket_property); unknown when it writes none.
CaptureOwner emulated_owner_of_socket(const std::string& path);

// A capture device as the sound server or ALSA lists it.
struct CaptureCandidate {
    std::string name;  // the name it is looked up by ("KELVO Radio", "KELVO Radio at usb-...")
    std::string where; // the device to open: a source name, an ALSA PCM name, or empty
    // Its device properties by key (sysfs.path, device.bus_path, kelvo.tuner, ...); null when it
    // has none. A key that is absent reads as nullopt.
    std::function<std::optional<std::string>(const char* key)> property;
};

// What a candidate's properties say about its owner: "sysfs.path" or "device.sysfs.path" (with
// PipeWire), "device.bus_path" or "device.bus-path", and the emulator's bus::kTunerSocketProperty.
// A sysfs or bus path that names no USB device is not an owner.
struct CandidateOwner {
    std::string sysfs_path; // below /sys, as given
    std::string bus_path;   // as given, with the interface
    std::string emulated;
    bool on_usb = false; // the sysfs or bus path leads through a USB device
};
CandidateOwner candidate_owner(const CaptureCandidate& candidate);
// Every property key that candidate_owner reads, for a listing that keeps only those.
std::span<const char* const> capture_owner_keys();

// Whether a candidate belongs to the tuner `owner`.
bool belongs_to(const CandidateOwner& candidate, const CaptureOwner& owner);

struct CaptureChoice {
    std::optional<std::size_t> index; // into the candidates; nullopt when none fits
    std::string failure;              // why none fits
};

// The capture device that carries the sound of the tuner `owner`, among `candidates` in the order
// the sound server or ALSA lists them: the first whose name holds "KELVO Radio" (in that case) and
// that belongs to the tuner; when none does, the first such device that belongs to no tuner that
// can be told (on no USB device, named by no emulator); when nothing tells the tuner's own devices
// at all (`owner` unknown), simply the first "KELVO Radio". A device of another tuner is never
// taken: the failure then says so.
CaptureChoice choose_capture_device(const std::vector<CaptureCandidate>& candidates,
                                    const CaptureOwner& owner);

// The name every capture device of the tuner holds.
inline constexpr const char* kCaptureDeviceName = "KELVO Radio";
// A build's failure when no device holds that name.
std::string no_capture_device_failure();

} // namespace kv
