// SPDX-License-Identifier: MIT
#include "device/audio_graph.h"

#include <atomic>

namespace kv {
namespace {

// An audio graph that makes no sound: build() ignores its request and sets one atomic flag, and
// run(), pause() and set_level() just return that flag, so they succeed only between build() and
// teardown().
class SilentAudioGraph final : public AudioGraph {
  public:
    AudioBuild build(const AudioRequest&) override {
        built_ = true;
        return {true, false, {}, false};
    }
    void teardown() override { built_ = false; }
    bool exists() const override { return built_; }
    bool run() override { return built_; }
    bool pause() override { return built_; }
    bool set_level(std::int32_t) override { return built_; }

  private:
    std::atomic<bool> built_{false};
};

} // namespace

std::unique_ptr<AudioGraph> make_silent_audio_graph() {
    return std::make_unique<SilentAudioGraph>();
}

} // namespace kv
