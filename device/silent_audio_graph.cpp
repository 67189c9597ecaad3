#include "device/audio_graph.h"

#include <atomic>

namespace kv {
namespace {

class SilentAudioGraph final : public AudioGraph {
  public:
    bool build() override {
        built_ = true;
        return true;
    }
    void teardown() override { built_ = false; }
    bool exists() const override { return built_; }
    bool run() override { return built_; }
    bool pause() override { return built_; }
    bool set_level(std::int32_t) override { return built_; }

  private:
    std::atomic<bool> built_{false};
};

// No media framework is linked into this build yet: an open reports result 3.
class UnavailableAudioGraph final : public AudioGraph {
  public:
    bool build() override { return false; }
    void teardown() override {}
    bool exists() const override { return false; }
    bool run() override { return false; }
    bool pause() override { return false; }
    bool set_level(std::int32_t) override { return false; }
};

} // namespace

std::unique_ptr<AudioGraph> make_silent_audio_graph() { return std::make_unique<SilentAudioGraph>(); }
std::unique_ptr<AudioGraph> make_default_audio_graph() {
    return std::make_unique<UnavailableAudioGraph>();
}

} // namespace kv
