// SPDX-License-Identifier: MIT
// The driver's exchanges and its status pass on replies taken from the input. The first byte
// says how many operations run, the next bytes which ones; the rest are the tuner's replies, 33
// bytes each, a short tail being a reply that never comes. The device is made and opened once,
// on replies of a tuner that answers everything (the open sequence with replies from the input
// is fuzz_poll_pass's); an input that gets the radio closed has it opened again for the next.

#include "device/kv_radio_device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The replies of one input, shared by the backend and the connections it opens. Without data,
// each reply echoes its request: a tuner that answers everything, for the open.
struct Script {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    kv::proto::Report last_request{};
};

class ScriptedConnection final : public kv::HidConnection {
  public:
    explicit ScriptedConnection(Script& script) : script_(script) {}
    kv::HidInterfaceInfo attributes() const override { return {0x8D88, 0x0055, "fuzz"}; }
    kv::IoResult write(const kv::proto::Report& report, std::chrono::milliseconds) override {
        script_.last_request = report;
        if (!script_.data || script_.at < script_.size) return kv::IoResult::Ok;
        return {kv::IoResult::Error, "write: the script has ended"};
    }
    kv::IoResult read(kv::proto::Report& report, std::chrono::milliseconds) override {
        if (!script_.data) {
            report = script_.last_request;
            return kv::IoResult::Ok;
        }
        if (script_.at + report.size() > script_.size) {
            script_.at = script_.size;
            return {kv::IoResult::Timeout, "read: the script has no whole reply left"};
        }
        std::memcpy(report.data(), script_.data + script_.at, report.size());
        script_.at += report.size();
        return kv::IoResult::Ok;
    }
    void cancel() override {}

  private:
    Script& script_;
};

class ScriptedBackend final : public kv::HidBackend {
  public:
    explicit ScriptedBackend(Script& script) : script_(script) {}
    std::vector<kv::HidInterfaceInfo> enumerate() override { return {{0x8D88, 0x0055, "fuzz"}}; }
    kv::HidOpenResult open(const std::string&) override {
        return {std::make_unique<ScriptedConnection>(script_), {}};
    }

  private:
    Script& script_;
};

Script script;
kv::KVRadioDevice* device = nullptr;

// The operations an input chooses from, by its byte modulo their number; the byte also gives
// the argument where there is one.
using Device = kv::KVRadioDevice;
using Operation = void (*)(Device&, std::uint8_t);
constexpr Operation kOperations[] = {
    [](Device& d, std::uint8_t) { (void)d.update_radio_data(); },
    [](Device& d, std::uint8_t b) { d.tune(6400u + b * 17u); },
    [](Device& d, std::uint8_t b) { d.tune_up(b % 3 == 0 ? 5 : 10); },
    [](Device& d, std::uint8_t b) { d.tune_down(b % 3 == 0 ? 5 : 10); },
    [](Device& d, std::uint8_t) { d.seek_up(); },
    [](Device& d, std::uint8_t) { d.seek_down(); },
    [](Device& d, std::uint8_t b) { d.si47_set_volume(b); },
    [](Device& d, std::uint8_t) { (void)d.mute(); },
    [](Device& d, std::uint8_t) { (void)d.unmute(); },
    [](Device& d, std::uint8_t) { (void)d.kv_ant_on(); },
    [](Device& d, std::uint8_t) { (void)d.kv_ant_off(); },
    [](Device& d, std::uint8_t) { (void)d.kv_get_firmware_version(); },
    [](Device& d, std::uint8_t) { (void)d.tune_last_station(); },
    [](Device& d, std::uint8_t) { (void)d.save_last_station(); },
    [](Device& d, std::uint8_t) { (void)d.kv_check_antenna(); },
    [](Device& d, std::uint8_t) { (void)d.clear_rds(); },
};
constexpr std::size_t kOperationCount = sizeof kOperations / sizeof kOperations[0];

bool open_radio() {
    if (device->opened) return true;
    script = {};
    return device->OpenFMRadio() == kv::OpenResult::Ok;
}

// Back to what the open left, on echoed replies: sound on, antenna on, the first station, no RDS.
void reset_radio() {
    script = {};
    if (!device->opened) return;
    (void)device->unmute();
    (void)device->kv_ant_on();
    device->tune(8790);
    (void)device->clear_rds();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    device = new kv::KVRadioDevice({std::make_shared<ScriptedBackend>(script)},
                                   kv::make_silent_audio_graph());
    device->run_status_thread = false;
    device->exchange_timeout = std::chrono::milliseconds(0);
    device->fade_step = std::chrono::milliseconds(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || !open_radio()) return 0;
    const std::size_t ops = std::min<std::size_t>(data[0] % (kOperationCount + 1), size - 1);
    script = {data + 1 + ops, size - 1 - ops, 0, {}};
    for (std::size_t i = 0; i < ops && device->opened; ++i)
        kOperations[data[1 + i] % kOperationCount](*device, data[1 + i]);
    auto texts = device->radio_data.texts();
    if (!(texts.ps.empty() || texts.ps.size() == 8) || texts.rt.size() > 64) {
        std::fprintf(stderr, "published ps of %zu and rt of %zu characters\n", texts.ps.size(),
                     texts.rt.size());
        std::abort();
    }
    reset_radio();
    return 0;
}
