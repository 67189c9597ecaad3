// SPDX-License-Identifier: MIT
#pragma once
// A HID backend that hands reports straight to in-process emulated tuners, without sockets: each
// model is one interface at "loopback:N". It counts what crosses it, so tests can tell whether
// an operation did any I/O at all.

#include "device/hid_transport.h"
#include "sim/tuner_model.h"

#include <atomic>
#include <memory>
#include <vector>

namespace kv::test {

class LoopbackBackend final : public HidBackend {
  public:
    struct Entry {
        HidInterfaceInfo info;
        sim::TunerModel* model = nullptr; // null: an interface that cannot be opened
    };

    void add(sim::TunerModel* model, std::uint16_t vid = proto::kVendorId,
             std::uint16_t pid = proto::kProductId);
    std::vector<HidInterfaceInfo> enumerate() override;
    HidOpenResult open(const std::string& path) override;

    std::atomic<int> writes{0};
    std::atomic<int> reads{0};
    std::atomic<int> opens{0};
    std::atomic<int> open_connections{0};
    std::vector<Entry> entries;
};

} // namespace kv::test
