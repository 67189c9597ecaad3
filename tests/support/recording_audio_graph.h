#pragma once
// An audio graph that plays nothing and remembers what the driver asked of it.

#include "device/audio_graph.h"

#include <atomic>
#include <memory>

namespace kv::test {

struct AudioCalls {
    std::atomic<int> builds{0};
    std::atomic<int> teardowns{0};
    std::atomic<int> runs{0};
    std::atomic<int> pauses{0};
    std::atomic<int> last_level{1};
    std::atomic<bool> fail_build{false};
};

class RecordingAudioGraph final : public AudioGraph {
  public:
    explicit RecordingAudioGraph(std::shared_ptr<AudioCalls> calls) : calls_(std::move(calls)) {}
    bool build() override {
        ++calls_->builds;
        built_ = !calls_->fail_build;
        return built_;
    }
    void teardown() override {
        ++calls_->teardowns;
        built_ = false;
    }
    bool exists() const override { return built_; }
    bool run() override { return built_ && (++calls_->runs, true); }
    bool pause() override { return built_ && (++calls_->pauses, true); }
    bool set_level(std::int32_t level) override {
        if (!built_) return false;
        calls_->last_level = level;
        return true;
    }

  private:
    std::shared_ptr<AudioCalls> calls_;
    std::atomic<bool> built_{false};
};

} // namespace kv::test
