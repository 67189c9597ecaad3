// SPDX-License-Identifier: MIT
// A whole open, a few poll passes and a close, with every reply of the tuner taken from the
// input: 33 bytes a reply; a short tail is a reply that never comes. No status thread and no
// fade-in thread: every input runs on this thread alone, the same way each time it runs.

#include "device/kv_radio_device.h"

#include <algorithm>
#include <cstring>

namespace {

class ScriptedConnection final : public kv::HidConnection {
  public:
    ScriptedConnection(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    kv::HidInterfaceInfo attributes() const override { return {0x8D88, 0x0055, "fuzz"}; }
    kv::IoResult write(const kv::proto::Report&, std::chrono::milliseconds) override {
        if (at_ < size_) return kv::IoResult::Ok;
        return {kv::IoResult::Error, "write: the script has ended"};
    }
    kv::IoResult read(kv::proto::Report& report, std::chrono::milliseconds) override {
        if (at_ + report.size() > size_) {
            at_ = size_;
            return {kv::IoResult::Timeout, "read: the script has no whole reply left"};
        }
        std::memcpy(report.data(), data_ + at_, report.size());
        at_ += report.size();
        return kv::IoResult::Ok;
    }
    void cancel() override {}

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class ScriptedBackend final : public kv::HidBackend {
  public:
    ScriptedBackend(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::vector<kv::HidInterfaceInfo> enumerate() override { return {{0x8D88, 0x0055, "fuzz"}}; }
    kv::HidOpenResult open(const std::string&) override {
        return {std::make_unique<ScriptedConnection>(data_, size_), {}};
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kv::KVRadioDevice dev({std::make_shared<ScriptedBackend>(data, size)},
                          kv::make_silent_audio_graph());
    dev.run_status_thread = false;
    dev.run_fade_in_thread = false;
    dev.exchange_timeout = std::chrono::milliseconds(0);
    dev.fade_step = std::chrono::milliseconds(0);
    if (dev.OpenFMRadio() != kv::OpenResult::Ok) return 0;
    for (int pass = 0; pass < 4; ++pass) dev.update_radio_data();
    dev.tune_up(10);
    dev.kv_check_antenna();
    dev.CloseFMRadio();
    return 0;
}
