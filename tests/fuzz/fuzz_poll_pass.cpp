// SPDX-License-Identifier: MIT
// A whole open, a few poll passes and a close, with every reply of the tuner taken from the
// input: 33 bytes a reply; a short tail is a reply that never comes. No status thread and no
// fade-in thread: every input runs on this thread alone, the same way each time it runs.
//
// After the passes, the window's name and text are those that the RDS groups the tuner answered
// make when only the groups without an uncorrectable block count: whatever error levels a reply
// gives, no block received uncorrectable is taken as a character.

#include "device/kv_radio_device.h"
#include "fuzz_check.h"
#include "proto/si47xx.h"
#include "rds/rds_assembly.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

using Answer = std::array<std::uint8_t, kv::si47::kResponseSize>;

class ScriptedConnection final : public kv::HidConnection {
  public:
    ScriptedConnection(const std::uint8_t* data, std::size_t size, std::vector<Answer>& rds)
        : data_(data), size_(size), rds_(rds) {}
    kv::HidInterfaceInfo attributes() const override { return {0x8D88, 0x0055, "fuzz"}; }
    kv::IoResult write(const kv::proto::Report& report, std::chrono::milliseconds) override {
        request_ = report;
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
        // An RDS group the driver takes: the answer to FM_RDS_STATUS, its echo right.
        if (request_[1] == kv::proto::SI47_PASSTHROUGH && request_[2] == kv::si47::FM_RDS_STATUS &&
            report[1] == request_[1]) {
            Answer a;
            std::copy_n(report.begin() + kv::proto::kPassRespOffset, a.size(), a.begin());
            rds_.push_back(a);
        }
        return kv::IoResult::Ok;
    }
    void cancel() override {}

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    kv::proto::Report request_{};
    std::vector<Answer>& rds_;
};

class ScriptedBackend final : public kv::HidBackend {
  public:
    ScriptedBackend(const std::uint8_t* data, std::size_t size, std::vector<Answer>& rds)
        : data_(data), size_(size), rds_(rds) {}
    std::vector<kv::HidInterfaceInfo> enumerate() override { return {{0x8D88, 0x0055, "fuzz"}}; }
    kv::HidOpenResult open(const std::string&) override {
        return {std::make_unique<ScriptedConnection>(data_, size_, rds_), {}};
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::vector<Answer>& rds_;
};

// The name and the text last completed by the groups without an uncorrectable block.
kv::RdsTexts texts_of_clean_groups(const std::vector<Answer>& groups) {
    const std::uint16_t thresholds_2 = kv::si47::rds_config(2, 2, 2, 2, true);
    kv::RdsAssembly rds;
    kv::RdsTexts texts;
    for (const Answer& g : groups) {
        if (!kv::si47::RdsStatusView(g.data()).stored_under(thresholds_2)) continue;
        auto done = rds.decode_group(g.data());
        if (done.ps) texts.ps = *done.ps;
        if (done.rt) texts.rt = *done.rt;
    }
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Answer> rds;
    kv::KVRadioDevice dev({std::make_shared<ScriptedBackend>(data, size, rds)},
                          kv::make_silent_audio_graph());
    dev.run_status_thread = false;
    dev.run_fade_in_thread = false;
    dev.exchange_timeout = std::chrono::milliseconds(0);
    dev.fade_step = std::chrono::milliseconds(0);
    if (dev.OpenFMRadio() != kv::OpenResult::Ok) return 0;
    for (int pass = 0; pass < 4; ++pass) dev.update_radio_data();
    const kv::RdsTexts shown = dev.radio_data.texts();
    const kv::RdsTexts want = texts_of_clean_groups(rds);
    kv::fuzz::check(shown.ps == want.ps && shown.rt == want.rt,
                    "the name and text of the groups without an uncorrectable block");
    dev.tune_up(10);
    dev.kv_check_antenna();
    dev.CloseFMRadio();
    return 0;
}
