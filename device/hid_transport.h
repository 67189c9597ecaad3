// SPDX-License-Identifier: MIT
#pragma once
// The HID layer the driver stands on: one small interface, one backend per file.
//
// Every call states its contract and its failure here, where it is declared. A failed call says
// why in words (the `failure` of its result), for whoever reports the failure on.

#include "device/capture_owner.h"
#include "proto/kv_reports.h"
#include "proto/virtual_bus.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv {

struct HidInterfaceInfo {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::string path;
};

// The outcome of moving one report.
struct IoResult {
    enum Kind {
        Ok,      // the whole report moved
        Timeout, // nothing, or only part of a report, moved in time
        Error,   // the interface failed or vanished
    };
    IoResult(Kind k = Ok, std::string why = {}) : kind(k), failure(std::move(why)) {}
    bool ok() const { return kind == Ok; }

    Kind kind;
    // Why the transfer failed, such as "the tuner was unplugged"; empty when it succeeded.
    std::string failure;
};

class HidConnection {
  public:
    virtual ~HidConnection() = default;
    HidConnection() = default;
    HidConnection(const HidConnection&) = delete;
    HidConnection& operator=(const HidConnection&) = delete;

    // The vendor and product ID read from the open interface itself. Cannot fail: an interface
    // whose IDs cannot be read reports 0 for them.
    virtual HidInterfaceInfo attributes() const = 0;
    // Moves exactly one 33-byte output report, waiting at most `timeout`. First drops whatever
    // input is already waiting: that can only be the late answer to an earlier exchange that
    // timed out, which would otherwise be read as the answer to this report.
    // Fails with Timeout when the report did not go out whole in time, with Error when the
    // interface failed or vanished; what did go out stays sent.
    virtual IoResult write(const proto::Report& report, std::chrono::milliseconds timeout) = 0;
    // Receives exactly one 33-byte input report into `report`, waiting at most `timeout`.
    // Fails with Timeout when no whole report came in time, with Error when the interface failed
    // or vanished. A read that fails leaves `report` unspecified.
    virtual IoResult read(proto::Report& report, std::chrono::milliseconds timeout) = 0;
    // Abandons whatever transfer a failed write or read left behind, so that the next exchange
    // starts clean. Returns only when nothing in flight can still touch the caller's reports; a
    // write the system cannot abandon may go on with a copy of its own, and the next write waits
    // for it within its own timeout. Cannot fail.
    virtual void cancel() = 0;
    // Which tuner's capture device carries this tuner's sound: the USB device of a real tuner, the
    // report socket of an emulated one. Unknown (the default) when nothing tells. Cannot fail.
    virtual CaptureOwner capture_owner() const { return {}; }
    // Destroying the connection closes the interface and releases the exclusive hold.
};

// An interface opened for this program alone, or why it could not be.
struct HidOpenResult {
    std::unique_ptr<HidConnection> connection; // null when the open failed
    // Why the open failed, such as "held by another program"; empty when it succeeded.
    std::string failure;
};

class HidBackend {
  public:
    virtual ~HidBackend() = default;
    // Lists the interfaces present now, in the backend's own order; never opens them. Cannot
    // fail: a backend that cannot list anything lists nothing.
    virtual std::vector<HidInterfaceInfo> enumerate() = 0;
    // Opens one interface for this program alone. Fails, with a null connection and the reason,
    // when the interface is gone, cannot be opened, or is held by another program.
    virtual HidOpenResult open(const std::string& path) = 0;
    // Why the last enumerate() refused to look where it looks (a bus folder that another user
    // could have prepared), for whoever reports a tuner not found; empty when nothing was
    // refused. Cannot fail.
    virtual std::string refusal() const { return {}; }
};

// Real tuners through hidapi's hidraw backend, with an advisory exclusive lock on the node.
std::shared_ptr<HidBackend> make_hidapi_backend();
// Emulated tuners on the virtual bus folder `bus_dir`, checked at every enumeration by the rules
// of its origin (bus::check_bus_dir); a folder named outright counts as chosen by the user.
std::shared_ptr<HidBackend> make_bus_backend(bus::BusDir bus_dir);
std::shared_ptr<HidBackend> make_bus_backend(std::string bus_dir);
// The backends walked by a default device: hidapi first, then the virtual bus.
std::vector<std::shared_ptr<HidBackend>> default_hid_backends();

} // namespace kv
