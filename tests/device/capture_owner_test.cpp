// SPDX-License-Identifier: MIT
// Which capture device carries the opened tuner's sound: the owner read from a hidraw node's sysfs
// entry (on a sysfs tree of the test's own), and the choice among the devices a sound server or
// ALSA lists.

#include "device/capture_owner.h"
#include "proto/virtual_bus.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace kv::test {
namespace {

namespace fs = std::filesystem;

// A sysfs tree with the folders and links that the lookup walks: USB devices hold "busnum", a
// controller's "subsystem" links to its bus, /sys/class/hidraw links into the devices.
class FakeSysfs {
  public:
    std::string root() const { return dir_.file("sys"); }
    // A USB device folder (with busnum) at `path` below /sys/devices, its parents made too.
    void usb_device(const std::string& path) {
        fs::create_directories(at("devices/" + path));
        // Opening the stream creates the file, but not its folder, which must be there first.
        std::ofstream(at("devices/" + path + "/busnum")) << "1\n";
    }
    void controller(const std::string& path, const std::string& bus) {
        fs::create_directories(at("devices/" + path));
        fs::create_directories(at("bus/" + bus));
        // The link's target ends in the bus name, "pci" or "platform", which is also the prefix
        // expected in usb_bus_path.
        fs::create_directory_symlink(at("bus/" + bus), at("devices/" + path + "/subsystem"));
    }
    // A hidraw node's entry at `device_path` below /sys/devices, and its link in the class.
    void hidraw(const std::string& name, const std::string& device_path) {
        fs::create_directories(at("devices/" + device_path + "/hidraw/" + name));
        fs::create_directories(at("class/hidraw"));
        // The target is relative to class/hidraw, two levels below the root, so the link stays
        // within this tree wherever the temporary directory lies.
        fs::create_directory_symlink("../../devices/" + device_path + "/hidraw/" + name,
                                     at("class/hidraw/" + name));
    }

  private:
    std::string at(const std::string& path) const { return root() + "/" + path; }
    TempDir dir_;
};

TEST(CaptureOwner, AHidrawNodeIsOwnedByTheUsbDeviceItHangsOn) {
    FakeSysfs sys;
    sys.controller("pci0000:00/0000:00:14.0", "pci");
    sys.usb_device("pci0000:00/0000:00:14.0/usb1");
    sys.usb_device("pci0000:00/0000:00:14.0/usb1/1-1");
    sys.usb_device("pci0000:00/0000:00:14.0/usb1/1-1/1-1.3"); // behind the hub on port 1
    // The interface folder 1-1:1.0 has no busnum, so the walk up from the node has to go on to the
    // device 1-1.
    sys.hidraw("hidraw0", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/0003:8D88:0055.0001");
    // Both 1-1.3 and the hub 1-1 above it have a busnum; the nearest one, 1-1.3, must win.
    sys.hidraw("hidraw1", "pci0000:00/0000:00:14.0/usb1/1-1/1-1.3/1-1.3:1.0/0003:8D88:0055.0002");
    sys.controller("platform/dummy_hcd.0", "platform");
    sys.usb_device("platform/dummy_hcd.0/usb2");
    sys.usb_device("platform/dummy_hcd.0/usb2/2-1");
    sys.hidraw("hidraw2", "platform/dummy_hcd.0/usb2/2-1/2-1:1.0/0003:8D88:0055.0003");
    sys.hidraw("hidraw3", "virtual/misc/uhid/0003:8D88:0055.0004"); // no USB device at all

    // The expected bus path is made of the controller's bus and folder name, "-usb-0:" and the
    // port chain. The chain is the device's folder name without its USB bus number: 1-1.3 gives
    // "pci-0000:00:14.0-usb-0:1.3", and 2-1 on the platform controller ends in "0:1".
    const struct {
        const char* node;
        CaptureOwner owner;
    } cases[] = {
        {"/dev/hidraw0",
         {"/devices/pci0000:00/0000:00:14.0/usb1/1-1", "pci-0000:00:14.0-usb-0:1", ""}},
        {"/dev/hidraw1",
         {"/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.3", "pci-0000:00:14.0-usb-0:1.3", ""}},
        {"/dev/hidraw2",
         {"/devices/platform/dummy_hcd.0/usb2/2-1", "platform-dummy_hcd.0-usb-0:1", ""}},
        {"/dev/hidraw3", {}},
        {"/dev/hidraw9", {}}, // gone
        {"/dev/ttyUSB0", {}},
    };
    for (const auto& c : cases) {
        // The root is passed in so that the lookup reads the tree built above and not the
        // machine's own /sys.
        const CaptureOwner got = usb_owner_of_hidraw(c.node, sys.root());
        EXPECT_EQ(got.usb_device, c.owner.usb_device) << c.node;
        EXPECT_EQ(got.usb_bus_path, c.owner.usb_bus_path) << c.node;
        EXPECT_EQ(got.known(), c.owner.known()) << c.node;
    }
}

TEST(CaptureOwner, AnEmulatedTunerIsOwnedByItsSocketAsTheEmulatorNamesIt) {
    TempDir dir;
    fs::create_directories(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    std::ofstream(dir.file("real/t.8d88-0055.sock")) << "";
    // The emulator names the socket before it is there; the driver reaches it through a link.
    const std::string named = bus::tuner_socket_property(dir.file("link/u.8d88-0055.sock"));
    // fs::canonical fails on a path that does not exist, so the expectation resolves the folder
    // alone and appends the file name.
    EXPECT_EQ(named, fs::canonical(dir.path() / "real").string() + "/u.8d88-0055.sock");
    // Here the socket exists, and the link in the path is resolved as well. Both sides must arrive
    // at the same spelling, or the emulator's property would not match the owner.
    EXPECT_EQ(emulated_owner_of_socket(dir.file("link/t.8d88-0055.sock")).emulated,
              fs::canonical(dir.file("real/t.8d88-0055.sock")).string());
    // A path that a property list could not hold names nothing.
    fs::create_directories(dir.path() / "a b");
    // The blank in the folder name is what rules the path out, on the emulator's side here and on
    // the driver's side below.
    EXPECT_EQ(bus::tuner_socket_property(dir.file("a b/t.8d88-0055.sock")), "");
    EXPECT_FALSE(emulated_owner_of_socket(dir.file("a b/t.8d88-0055.sock")).known());
}

// Builds a listed device whose properties come from a map. The lambda keeps its own copy of the
// map, so it can be called after this function has returned; a missing key gives nullopt, which
// differs from a key with an empty value.
CaptureCandidate candidate(const std::string& name, std::map<std::string, std::string> props) {
    return {name, "", [props](const char* key) -> std::optional<std::string> {
                auto it = props.find(key);
                if (it == props.end()) return std::nullopt;
                return it->second;
            }};
}

TEST(CaptureChoice, TheTunersOwnDeviceFirstThenOneOfNoTunerNeverAnotherTunersDevice) {
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1";
    // The same tuner in both spellings, since a candidate may give either its sysfs path or its
    // bus path.
    const CaptureOwner real{usb + "/1-1", "pci-0000:00:14.0-usb-0:1", ""};
    const CaptureOwner emulated{"", "", "/run/bus/b.8d88-0055.sock"};
    const auto card = [&](const std::string& device) {
        // A sound card's path lies below the USB device's folder: "1-1/1-1:1.1" gives
        // ".../usb1/1-1/1-1:1.1/sound/card1", which belongs to the owner ".../usb1/1-1".
        return candidate("KELVO Radio", {{"sysfs.path", usb + "/" + device + "/sound/card1"}});
    };
    const auto emulator = [](const std::string& socket) {
        return candidate("KELVO Radio",
                         {{"kelvo.tuner", "/run/bus/" + socket + ".8d88-0055.sock"}});
    };
    const auto mic = candidate("Built-in Audio Analog Stereo", {});
    const auto loopback = candidate(
        "KELVO Radio", {{"sysfs.path", "/devices/platform/snd_aloop.0/sound/card0"}}); // no USB
    // It has the right name but no property that ties it to a tuner, so it serves as the fallback
    // when the tuner's own device is missing.
    const auto unnamed = candidate("KELVO Radio", {});

    // The port case guards the comparison of paths: ".../usb1/1-1" is also the beginning of
    // ".../usb1/1-10", so a match must end at a folder boundary. With the card on port 10 ruled
    // out, the unnamed device at index 1 is taken.
    const struct {
        const char* name;
        std::vector<CaptureCandidate> candidates;
        // With an empty owner there is nothing to compare, so the first device of the right name
        // is taken, even one that names a tuner.
        CaptureOwner owner;
        // An index into candidates; nullopt where recording from another tuner's device would be
        // the only choice, or no name fits.
        std::optional<std::size_t> chosen;
    } cases[] = {
        {"nothing tells: the first by name", {mic, emulator("a"), emulator("b")}, {}, 1},
        {"the emulator's own", {mic, emulator("a"), emulator("b")}, emulated, 2},
        {"the USB tuner's own", {card("1-2/1-2:1.1"), card("1-1/1-1:1.1")}, real, 1},
        {"by the bus path PipeWire gives",
         {candidate("KELVO Radio", {{"device.bus-path", "pci-0000:00:14.0-usb-0:2:1.1"}}),
          candidate("KELVO Radio", {{"device.bus-path", "pci-0000:00:14.0-usb-0:1:1.1"}})},
         real,
         1},
        {"port 1 is not port 10", {card("1-10/1-10:1.1"), unnamed}, real, 1},
        {"one of no tuner when the own is missing", {emulator("a"), loopback}, emulated, 1},
        {"a device without properties belongs to no tuner",
         {card("1-2/1-2:1.1"), unnamed},
         real,
         1},
        {"only another tuner's", {emulator("a")}, emulated, std::nullopt},
        {"a USB tuner's device is not an emulated tuner's",
         {card("1-1/1-1:1.1")},
         emulated,
         std::nullopt},
        {"none named so", {mic}, real, std::nullopt},
        {"the name in its case, within a longer one",
         {candidate("kelvo radio", {}), candidate("USB KELVO Radio Tuner", {})},
         real,
         1},
    };
    for (const auto& c : cases) {
        const CaptureChoice got = choose_capture_device(c.candidates, c.owner);
        EXPECT_EQ(got.index, c.chosen) << c.name;
        // A choice has either an index or a failure text, never both and never neither.
        EXPECT_EQ(got.failure.empty(), c.chosen.has_value()) << c.name << ": " << got.failure;
    }
    EXPECT_EQ(choose_capture_device({mic}, real).failure, "no capture device named KELVO Radio");
    // Both devices have the right name, but one names another socket and the other hangs on port
    // 2, hence the count of 2.
    EXPECT_EQ(choose_capture_device({emulator("a"), card("1-2/1-2:1.1")}, real).failure,
              "no capture device named KELVO Radio belongs to the tuner that was opened (2 belong "
              "to another tuner)");
}

} // namespace
} // namespace kv::test
