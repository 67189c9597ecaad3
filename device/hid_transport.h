#pragma once
// The HID layer the driver stands on: one small interface, one backend per file.
//
// Every call states its contract here, where it is declared:
//  - HidBackend::enumerate() lists the interfaces present now, in the backend's own order; it
//    never opens them.
//  - HidBackend::open(path) opens one interface for this program alone. It returns nullptr when
//    the interface is gone, cannot be opened, or is held by another program.
//  - HidConnection::write/read move exactly one 33-byte report and wait at most `timeout`.
//    They return Ok, Timeout (nothing or only part of a report moved in time) or Error (the
//    interface failed or vanished). A read that does not return Ok leaves `report` unspecified.
//  - HidConnection::cancel() abandons whatever transfer a failed write or read left behind, so
//    the next exchange starts clean. It returns only when nothing is in flight any more.
//  - Destroying the connection closes the interface and releases the exclusive hold.

#include "proto/kv_reports.h"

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

enum class IoResult { Ok, Timeout, Error };

class HidConnection {
  public:
    virtual ~HidConnection() = default;
    HidConnection() = default;
    HidConnection(const HidConnection&) = delete;
    HidConnection& operator=(const HidConnection&) = delete;

    // The vendor and product ID read from the open interface itself.
    virtual HidInterfaceInfo attributes() const = 0;
    virtual IoResult write(const proto::Report& report, std::chrono::milliseconds timeout) = 0;
    virtual IoResult read(proto::Report& report, std::chrono::milliseconds timeout) = 0;
    virtual void cancel() = 0;
};

class HidBackend {
  public:
    virtual ~HidBackend() = default;
    virtual std::vector<HidInterfaceInfo> enumerate() = 0;
    virtual std::unique_ptr<HidConnection> open(const std::string& path) = 0;
};

// Real tuners through hidapi's hidraw backend, with an advisory exclusive lock on the node.
std::shared_ptr<HidBackend> make_hidapi_backend();
// Emulated tuners on the virtual bus folder `bus_dir`.
std::shared_ptr<HidBackend> make_bus_backend(std::string bus_dir);
// The backends walked by a default device: hidapi first, then the virtual bus.
std::vector<std::shared_ptr<HidBackend>> default_hid_backends();

} // namespace kv
