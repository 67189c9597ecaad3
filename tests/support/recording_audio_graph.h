// SPDX-License-Identifier: MIT
#pragma once
// An audio graph that plays nothing and remembers what the driver asked of it.

#include "device/audio_graph.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kv::test {

struct AudioCalls {
    std::atomic<int> builds{0};
    std::atomic<int> teardowns{0};
    std::atomic<int> runs{0};
    std::atomic<int> pauses{0};
    std::atomic<int> last_level{1};
    std::atomic<bool> fail_build{false};
    std::atomic<bool> last_with_extra_filter{false};
    std::atomic<int> levels_set{0};
    // The capture device: while it is away, the graph built on it has ended and builds fail.
    std::atomic<bool> device_away{false};
    std::atomic<int> device_epoch{0}; // one more each time it goes away
    void take_device_away() {
        ++device_epoch;
        device_away = true;
    }
    std::mutex log_mutex;
    std::vector<std::int32_t> level_log; // every level set, in order

    // Returns a copy made under the lock, so the caller can walk through it while set_level()
    // appends on another thread.
    std::vector<std::int32_t> levels() {
        std::lock_guard lock(log_mutex);
        return level_log;
    }
};

class RecordingAudioGraph final : public AudioGraph {
  public:
    explicit RecordingAudioGraph(std::shared_ptr<AudioCalls> calls) : calls_(std::move(calls)) {}
    AudioBuild build(const AudioRequest& request) override {
        ++calls_->builds;
        calls_->last_with_extra_filter = request.with_extra_filter;
        built_ = !calls_->fail_build && !calls_->device_away;
        epoch_ = calls_->device_epoch.load();
        return {built_, false, built_ ? "" : "the test's audio graph refuses to build", false};
    }
    void teardown() override {
        ++calls_->teardowns;
        built_ = false;
    }
    bool exists() const override { return built_ && epoch_ == calls_->device_epoch; }
    bool run() override { return exists() && (++calls_->runs, true); }
    bool pause() override { return exists() && (++calls_->pauses, true); }
    bool set_level(std::int32_t level) override {
        if (!exists()) return false;
        calls_->last_level = level;
        ++calls_->levels_set;
        std::lock_guard lock(calls_->log_mutex);
        calls_->level_log.push_back(level);
        return true;
    }

  private:
    std::shared_ptr<AudioCalls> calls_;
    std::atomic<bool> built_{false};
    std::atomic<int> epoch_{0}; // the device's epoch at the build
};

} // namespace kv::test
