// SPDX-License-Identifier: MIT
// The default audio path: the sound server's own loopback, which costs this process nothing per
// period and plays with the least delay, unless a build asks for the extra filter and it is
// installed; only the GStreamer graph can hold that filter. When no sound server answers (a car PC
// with plain ALSA), the GStreamer graph plays the tuner's capture card on ALSA's default output.
// Each build chooses afresh, so a sound server that starts or ends between two builds is followed.

#include "device/audio_graph.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

namespace kv {
namespace {

class DefaultAudioGraph final : public AudioGraph {
  public:
    explicit DefaultAudioGraph(AudioPathChoice choice) : choice_(choice) {}

    AudioBuild build(const AudioRequest& request) override {
        std::lock_guard lock(mutex_);
        if (active_) active_->teardown();
        if (choice_ == AudioPathChoice::Alsa) return build_on(alsa_, AudioOutput::Alsa, request);
        const bool extra = request.with_extra_filter && choice_ != AudioPathChoice::Server &&
                           extra_filter_installed();
        AudioBuild result;
        if (extra || choice_ == AudioPathChoice::GStreamer) {
            result = build_on(gstreamer_, AudioOutput::SoundServer, request);
        } else {
            if (!server_) server_ = make_server_loopback_audio_graph();
            active_ = server_.get();
            result = server_->build(request);
        }
        if (!result.no_sound_server || choice_ != AudioPathChoice::Automatic) return result;
        active_->teardown();
        return build_on(alsa_, AudioOutput::Alsa, request);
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
    AudioBuild build_on(std::unique_ptr<AudioGraph>& graph, AudioOutput output,
                        const AudioRequest& request) {
        if (!graph) graph = make_gstreamer_audio_graph(output);
        active_ = graph.get();
        return graph->build(request);
    }

    const AudioPathChoice choice_;
    mutable std::mutex mutex_;
    std::unique_ptr<AudioGraph> server_, gstreamer_, alsa_;
    AudioGraph* active_ = nullptr; // one of the three, the one built last
};

} // namespace

AudioPathChoice audio_path_from_environment() {
    const char* value = std::getenv("KELVO_RADIO_AUDIO");
    const std::string_view v = value ? value : "";
    if (v == "silent") return AudioPathChoice::Silent;
    if (v == "server") return AudioPathChoice::Server;
    if (v == "gstreamer") return AudioPathChoice::GStreamer;
    if (v == "alsa") return AudioPathChoice::Alsa;
    return AudioPathChoice::Automatic;
}

std::unique_ptr<AudioGraph> make_default_audio_graph(AudioPathChoice choice) {
    return std::make_unique<DefaultAudioGraph>(choice);
}

std::unique_ptr<AudioGraph> make_audio_graph_from_environment() {
    const AudioPathChoice choice = audio_path_from_environment();
    if (choice == AudioPathChoice::Silent) return make_silent_audio_graph();
    return make_default_audio_graph(choice);
}

} // namespace kv
