// SPDX-License-Identifier: MIT
// The default audio path: the sound server's own loopback, which costs this process nothing per
// period and plays with the least delay, unless a build asks for the extra filter and it is
// installed; only the GStreamer graph can hold that filter.

#include "device/audio_graph.h"

#include <mutex>

namespace kv {
namespace {

class DefaultAudioGraph final : public AudioGraph {
  public:
    AudioBuild build(bool with_extra_filter) override {
        std::lock_guard lock(mutex_);
        if (active_) active_->teardown();
        if (with_extra_filter && extra_filter_installed()) {
            if (!gstreamer_) gstreamer_ = make_gstreamer_audio_graph();
            active_ = gstreamer_.get();
        } else {
            if (!server_) server_ = make_server_loopback_audio_graph();
            active_ = server_.get();
        }
        return active_->build(with_extra_filter);
    }
    void teardown() override {
        std::lock_guard lock(mutex_);
        if (active_) active_->teardown();
    }
    bool exists() const override {
        std::lock_guard lock(mutex_);
        return active_ && active_->exists();
    }
    bool run() override {
        std::lock_guard lock(mutex_);
        return active_ && active_->run();
    }
    bool pause() override {
        std::lock_guard lock(mutex_);
        return active_ && active_->pause();
    }
    bool set_level(std::int32_t level) override {
        std::lock_guard lock(mutex_);
        return active_ && active_->set_level(level);
    }

  private:
    mutable std::mutex mutex_;
    std::unique_ptr<AudioGraph> server_, gstreamer_;
    AudioGraph* active_ = nullptr; // one of the two, the one built last
};

} // namespace

std::unique_ptr<AudioGraph> make_default_audio_graph() {
    return std::make_unique<DefaultAudioGraph>();
}

} // namespace kv
