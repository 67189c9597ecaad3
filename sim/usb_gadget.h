// SPDX-License-Identifier: MIT
#pragma once
// The emulated tuner as a USB device, for a kernel with a USB device controller (dummy_hcd, in the
// tests' guest): a configfs gadget with the tuner's vendor and product ID, the product string
// "KELVO Radio" and one HID function whose vendor-defined report descriptor has 32-byte input and
// output reports without report IDs. The host's usbhid then makes a hidraw node for it, the way it
// does for the real tuner.
//
// This is the transport alone: what each report means is the tuner model's (sim/tuner_model.h), the
// same model that the virtual bus serves. An output report read from the gadget's /dev/hidgN (32
// bytes: hidraw drops the report ID 0) goes to the model with its report ID put back in front; the
// model's answer goes back without it. Answers of a slow tuner are held back as on the bus.
//
// Unplugging unbinds the gadget from its controller, which to the host is a real USB unplug (its
// hidraw node goes away, transfers under way fail); plugging in binds it again.

#include "sim/tuner_model.h"

#include <memory>
#include <string>

namespace kv::sim {

class UsbGadget {
  public:
    // `name` names the gadget's folder under the configfs gadget folder; `serial` is its serial
    // number string.
    UsbGadget(TunerModel& model, std::string name, std::string serial);
    ~UsbGadget();
    UsbGadget(const UsbGadget&) = delete;
    UsbGadget& operator=(const UsbGadget&) = delete;

    // Makes the gadget (after removing one of the same name that an emulator killed before it
    // could clean up left behind), binds it to the first USB device controller and serves it.
    // False, with why, when configfs, the HID function or a controller is missing, or binding
    // fails; nothing is left behind then.
    bool start(std::string* error);
    // Unbinds the gadget and removes it.
    void stop();
    // Unbinds (`plugged` false) or binds the gadget again. False, with why, when binding fails.
    bool plug(bool plugged, std::string* error);

    // The controller the gadget is bound to, such as "dummy_udc.0"; empty before start().
    std::string controller() const;
    // The gadget's HID node, such as "/dev/hidg0"; empty while unplugged.
    std::string hid_node() const;

    // Where configfs keeps the USB gadgets, and where the kernel lists its device controllers.
    static constexpr const char* kGadgetFolder = "/sys/kernel/config/usb_gadget";
    static constexpr const char* kControllerFolder = "/sys/class/udc";
    static constexpr const char* kProduct = "KELVO Radio";
    // One report of the HID function: 32 bytes each way, without a report ID.
    static constexpr int kReportLength = 32;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kv::sim
