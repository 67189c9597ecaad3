#include "tests/support/loopback_backend.h"

#include <optional>

namespace kv::test {
namespace {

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
        if (!model_.status().plugged) return IoResult::Error;
        pending_ = model_.handle(report);
        return IoResult::Ok;
    }

    IoResult read(proto::Report& report, std::chrono::milliseconds) override {
        ++backend_.reads;
        if (!model_.status().plugged) return IoResult::Error;
        if (!pending_) return IoResult::Timeout; // a hung tuner: no answer comes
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
    entries.push_back({{vid, pid, "loopback:" + std::to_string(entries.size())}, model});
}

std::vector<HidInterfaceInfo> LoopbackBackend::enumerate() {
    std::vector<HidInterfaceInfo> out;
    for (auto& e : entries) out.push_back(e.info);
    return out;
}

std::unique_ptr<HidConnection> LoopbackBackend::open(const std::string& path) {
    ++opens;
    for (auto& e : entries) {
        if (e.info.path != path || !e.model) continue;
        auto st = e.model->status();
        if (!st.plugged || st.client_connected) return nullptr; // gone, or held elsewhere
        e.model->set_client_connected(true);
        return std::make_unique<LoopbackConnection>(*this, *e.model, e.info);
    }
    return nullptr;
}

} // namespace kv::test
