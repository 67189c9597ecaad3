// SPDX-License-Identifier: MIT
#include "tests/support/loopback_backend.h"

#include <optional>

namespace kv::test {
namespace {

// Carries reports between a driver and an emulated tuner by direct calls. Opening a path claims
// its model by marking a client connected, and destroying the connection gives the claim back. In
// between, a write passes the report to the model and keeps the answer for the next read to take.
// A connection holds plain references, so the backend and the model must outlive it.
class LoopbackConnection final : public HidConnection {
  public:
    LoopbackConnection(LoopbackBackend& backend, sim::TunerModel& model, HidInterfaceInfo info)
        : backend_(backend), model_(model), info_(std::move(info)) {
        ++backend_.open_connections;
    }
    ~LoopbackConnection() override {
        model_.set_client_connected(false);
        --backend_.open_connections;
    }

    HidInterfaceInfo attributes() const override { return info_; }

    IoResult write(const proto::Report& report, std::chrono::milliseconds) override {
        ++backend_.writes;
        if (!model_.status().plugged) return {IoResult::Error, "write: the tuner was unplugged"};
        // Replaces an answer not yet read, so at most one ever waits.
        pending_ = model_.handle(report);
        return IoResult::Ok;
    }

    IoResult read(proto::Report& report, std::chrono::milliseconds) override {
        ++backend_.reads;
        if (!model_.status().plugged) return {IoResult::Error, "read: the tuner was unplugged"};
        // Comes back at once: the time limit is ignored, so tests never sit through a timeout.
        if (!pending_) return {IoResult::Timeout, "read: no answer"}; // a hung tuner
        report = *pending_;
        pending_.reset();
        return IoResult::Ok;
    }

    void cancel() override { pending_.reset(); }

  private:
    LoopbackBackend& backend_;
    sim::TunerModel& model_;
    HidInterfaceInfo info_;
    std::optional<proto::Report> pending_;
};

} // namespace

void LoopbackBackend::add(sim::TunerModel* model, std::uint16_t vid, std::uint16_t pid) {
    // The number is the count before this entry goes in: the first is "loopback:0", the second
    // "loopback:1".
    entries.push_back({{vid, pid, "loopback:" + std::to_string(entries.size())}, model});
}

std::vector<HidInterfaceInfo> LoopbackBackend::enumerate() {
    std::vector<HidInterfaceInfo> out;
    for (auto& e : entries) out.push_back(e.info);
    return out;
}

HidOpenResult LoopbackBackend::open(const std::string& path) {
    // Counts failed attempts too, unlike open_connections.
    ++opens;
    for (auto& e : entries) {
        if (e.info.path != path) continue;
        if (!e.model) return {nullptr, "cannot be opened"};
        auto st = e.model->status();
        if (!st.plugged) return {nullptr, "unplugged"};
        if (st.client_connected) return {nullptr, "held by another program"};
        e.model->set_client_connected(true);
        return {std::make_unique<LoopbackConnection>(*this, *e.model, e.info), {}};
    }
    return {nullptr, "no such interface"};
}

} // namespace kv::test
