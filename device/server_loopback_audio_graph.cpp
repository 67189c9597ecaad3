// SPDX-License-Identifier: MIT
// The audio path inside the sound server: a module-loopback from the tuner's capture device to the
// default output, loaded and controlled by us through libpulse (PulseAudio, or PipeWire through
// pipewire-pulse). The server moves the sound from source to sink within its own threads, in one
// copy and at real-time priority, so the tuner's sound never passes through this process: no
// wake-ups here for every period, and a delay of a few of the server's periods.
//
// The loopback's playback stream is the graph's output: its volume is the level, its mute is the
// pause. It is muted and silent from the moment it is found, before anything can be heard: the
// loopback first fills its delay with silence, and the build finds and mutes the stream in that
// time. The loopback follows the default output when that changes; when the capture device goes
// away the server ends the loopback (or moves its capture stream elsewhere, which ends it here),
// and the graph is gone, as when a GStreamer pipeline fails.
//
// A loopback outlives a process that dies without closing the radio. Each one carries the process
// that loaded it, and every build first unloads those whose process no longer runs, so that a
// start after a crash plays the tuner once and not twice.

#include "device/audio_graph.h"
#include "device/capture_owner.h"
#include "device/server_loopback_module.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kv {
namespace {

// How long the server's loopback plays silence after it was loaded, while it fills its delay and
// settles: about 250 ms with PulseAudio 16, about 550 ms with PipeWire 0.3.65.
constexpr auto kStartTime = std::chrono::milliseconds(650);
// How long after the loopback appeared a change of its volume or mute that this graph did not make
// is undone.
constexpr auto kRestoreTime = std::chrono::seconds(2);

struct Source {
    std::uint32_t index;
    std::string name;
    bool has_description;
    std::string description;
    std::map<std::string, std::string> owner_properties;
};

class ServerLoopbackAudioGraph final : public AudioGraph {
  public:
    ServerLoopbackAudioGraph() = default;
    ~ServerLoopbackAudioGraph() override {
        teardown();
        disconnect();
    }

    AudioBuild build(const AudioRequest& request) override {
        std::lock_guard lock(mutex_);
        AudioBuild result;
        // The extra filter is a GStreamer element; this path never has it.
        result.extra_filter_unusable = request.with_extra_filter;
        if (loop_) {
            Locked pa(loop_);
            unload_locked();
        }
        // With no sound server there is no capture device either, as a device monitor reports.
        if (!connect(result.failure)) {
            result.failure = no_capture_device_failure();
            result.no_sound_server = true;
            return result;
        }
        Locked pa(loop_);
        unload_orphans_locked();

        SourceList list{this, {}};
        if (!wait(pa_context_get_source_info_list(context_, on_source, &list))) {
            result.failure = "the sound server's capture devices could not be listed";
            return result;
        }
        const Source* found = nullptr;
        if (!request.capture_device.empty()) {
            // The source the user's setting names, by its name or its description.
            for (const auto& s : list.sources)
                if (s.name == request.capture_device || s.description == request.capture_device) {
                    found = &s;
                    break;
                }
            if (!found) {
                result.failure = "no capture device \"" + request.capture_device + "\"";
                return result;
            }
        } else {
            std::vector<CaptureCandidate> candidates;
            for (const auto& s : list.sources) {
                if (!s.has_description) {
                    result.failure = "the name of a capture device could not be read";
                    return result;
                }
                candidates.push_back(
                    {s.description, s.name, [&s](const char* key) -> std::optional<std::string> {
                         auto it = s.owner_properties.find(key);
                         if (it == s.owner_properties.end()) return std::nullopt;
                         return it->second;
                     }});
            }
            const CaptureChoice choice = choose_capture_device(candidates, request.tuner);
            if (!choice.index) {
                result.failure = choice.failure;
                return result;
            }
            found = &list.sources[*choice.index];
        }

        // The name goes into the module's arguments as it is: one that could end the argument
        // and add others of its own is not passed on.
        if (!is_sound_server_name(found->name)) {
            result.failure = "the capture device \"" + found->description +
                             "\" has a name the sound server's loopback cannot be given: " +
                             quoted_for_display(found->name);
            return result;
        }
        const std::string arguments = loopback_arguments(found->name, this_process_as_owner());
        Index loaded{this};
        if (!wait(pa_context_load_module(context_, "module-loopback", arguments.c_str(), on_index,
                                         &loaded)) ||
            loaded.index == PA_INVALID_INDEX) {
            result.failure =
                "the sound server did not load its loopback from \"" + found->description + "\"";
            return result;
        }
        module_ = loaded.index;
        loaded_at_ = std::chrono::steady_clock::now();
        source_ = found->index;
        lost_ = false;

        Streams streams{this, module_};
        for (int tries = 0; tries < 50 && (streams.playback == PA_INVALID_INDEX ||
                                           streams.capture == PA_INVALID_INDEX);
             ++tries) {
            streams = Streams{this, module_};
            wait(pa_context_get_sink_input_info_list(context_, on_sink_input, &streams));
            wait(pa_context_get_source_output_info_list(context_, on_source_output, &streams));
            if (streams.playback == PA_INVALID_INDEX || streams.capture == PA_INVALID_INDEX) {
                pa_threaded_mainloop_unlock(loop_);
                ::usleep(2000);
                pa_threaded_mainloop_lock(loop_);
            }
        }
        if (streams.playback == PA_INVALID_INDEX) {
            result.failure = "the sound server's loopback from \"" + found->description +
                             "\" has no output stream";
            return result;
        }
        playback_ = streams.playback;
        capture_ = streams.capture;
        seen_on_source_ = streams.capture_source == source_;
        channels_ = streams.channels;
        // Stopped and silent until run and faded in.
        if (!set_mute_locked(true) || !set_factor_locked(0.0)) {
            result.failure = "the sound server did not silence the loopback's output";
            return result;
        }
        result.built = true;
        return result;
    }

    void teardown() override {
        std::lock_guard lock(mutex_);
        if (!loop_) return;
        Locked pa(loop_);
        unload_locked();
    }

    bool exists() const override {
        std::lock_guard lock(mutex_);
        return playback_ != PA_INVALID_INDEX && !lost_;
    }

    // The first run after a build waits until the loopback plays: the server starts it with
    // silence while it fills and settles its delay, and a fade-in started then would be lost.
    bool run() override {
        std::chrono::steady_clock::time_point until;
        {
            std::lock_guard lock(mutex_);
            until = loaded_at_ + kStartTime;
        }
        std::this_thread::sleep_until(until);
        return set_mute(false);
    }
    bool pause() override { return set_mute(true); }

    bool set_level(std::int32_t level) override {
        std::lock_guard lock(mutex_);
        if (playback_ == PA_INVALID_INDEX || lost_) return false;
        Locked pa(loop_);
        return set_factor_locked(level <= -10000 ? 0.0 : std::pow(10.0, level / 2000.0));
    }

  private:
    // Holds the mainloop's lock while it lives.
    struct Locked {
        explicit Locked(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        ~Locked() { pa_threaded_mainloop_unlock(loop); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        pa_threaded_mainloop* loop;
    };
    struct Index {
        ServerLoopbackAudioGraph* graph;
        std::uint32_t index = PA_INVALID_INDEX;
    };
    struct SourceList {
        ServerLoopbackAudioGraph* graph;
        std::vector<Source> sources;
    };
    struct Streams {
        ServerLoopbackAudioGraph* graph;
        std::uint32_t module;
        std::uint32_t playback = PA_INVALID_INDEX;
        std::uint32_t capture = PA_INVALID_INDEX;
        std::uint8_t channels = 0;
        std::uint32_t capture_source = PA_INVALID_INDEX;
    };
    struct Modules {
        ServerLoopbackAudioGraph* graph;
        std::vector<std::uint32_t> orphans; // loopbacks whose owner no longer runs
    };
    struct Success {
        ServerLoopbackAudioGraph* graph;
        bool ok = false;
    };

    // Connects to the sound server (the one PULSE_SERVER names, or the user's) once, and again
    // after it went away. With the mainloop's lock not held.
    bool connect(std::string& failure) {
        if (context_) {
            Locked pa(loop_);
            if (pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
        }
        disconnect();
        loop_ = pa_threaded_mainloop_new();
        if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
            failure = "the sound server's client could not be started";
            return false;
        }
        Locked pa(loop_);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Roadelle Radio");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_),
                                                "Roadelle Radio", props);
        pa_proplist_free(props);
        if (!context_) {
            failure = "the sound server's client could not be started";
            return false;
        }
        pa_context_set_state_callback(context_, on_state, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            failure = std::string("the sound server could not be reached: ") +
                      pa_strerror(pa_context_errno(context_));
            return false;
        }
        for (;;) {
            auto state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                failure = std::string("the sound server could not be reached: ") +
                          pa_strerror(pa_context_errno(context_));
                return false;
            }
            pa_threaded_mainloop_wait(loop_);
        }
        pa_context_set_subscribe_callback(context_, on_event, this);
        pa_operation_unref(pa_context_subscribe(
            context_,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_MODULE |
                                                PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                                                PA_SUBSCRIPTION_MASK_SINK_INPUT),
            nullptr, nullptr));
        return true;
    }

    void disconnect() {
        if (loop_) pa_threaded_mainloop_stop(loop_);
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        if (loop_) pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        playback_ = capture_ = module_ = PA_INVALID_INDEX;
    }

    // Waits, with the mainloop's lock held, until `op` is done. False when it could not start or
    // the connection ended before it was done.
    bool wait(pa_operation* op) {
        if (!op) return false;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
        bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        return done;
    }

    bool set_mute(bool mute) {
        std::lock_guard lock(mutex_);
        if (playback_ == PA_INVALID_INDEX || lost_) return false;
        Locked pa(loop_);
        return set_mute_locked(mute);
    }
    bool set_mute_locked(bool mute) {
        wanted_mute_ = mute;
        Success s{this};
        return wait(pa_context_set_sink_input_mute(context_, playback_, mute, on_success, &s)) &&
               s.ok;
    }
    bool set_factor_locked(double factor) {
        pa_cvolume volume;
        wanted_volume_ = pa_sw_volume_from_linear(factor);
        pa_cvolume_set(&volume, channels_, wanted_volume_);
        Success s{this};
        return wait(pa_context_set_sink_input_volume(context_, playback_, &volume, on_success,
                                                     &s)) &&
               s.ok;
    }

    // With both locks held.
    void unload_locked() {
        if (module_ != PA_INVALID_INDEX && !lost_ && context_) {
            Success s{this};
            wait(pa_context_unload_module(context_, module_, on_success, &s));
        }
        module_ = playback_ = capture_ = source_ = PA_INVALID_INDEX;
        lost_ = false;
    }

    // Unloads the loopbacks from the tuner that a process which no longer runs left behind. With a
    // server on another machine the owners cannot be looked up, and nothing is unloaded. Failures
    // are not reasons to stop: a loopback that went away in the meantime is gone as wanted.
    void unload_orphans_locked() {
        if (pa_context_is_local(context_) != 1) return;
        Modules modules{this, {}};
        if (!wait(pa_context_get_module_info_list(context_, on_module, &modules))) return;
        for (auto index : modules.orphans) {
            Success s{this};
            wait(pa_context_unload_module(context_, index, on_success, &s));
        }
    }

    // Callbacks, on the mainloop's thread with its lock held.
    static void on_state(pa_context*, void* self) {
        auto* g = static_cast<ServerLoopbackAudioGraph*>(self);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(g->context_))) g->lost_ = true;
        pa_threaded_mainloop_signal(g->loop_, 0);
    }
    static void on_source(pa_context*, const pa_source_info* info, int eol, void* out) {
        auto* list = static_cast<SourceList*>(out);
        if (info && !eol) {
            Source s{info->index,
                     info->name ? info->name : "",
                     info->description != nullptr,
                     info->description ? info->description : "",
                     {}};
            // The properties that tell which tuner it belongs to.
            for (const char* key : capture_owner_keys())
                if (const char* value = pa_proplist_gets(info->proplist, key))
                    s.owner_properties[key] = value;
            list->sources.push_back(std::move(s));
        }
        if (eol) pa_threaded_mainloop_signal(list->graph->loop_, 0);
    }
    static void on_module(pa_context*, const pa_module_info* info, int eol, void* out) {
        auto* m = static_cast<Modules*>(out);
        if (info && !eol && info->name && info->argument &&
            std::strcmp(info->name, "module-loopback") == 0) {
            auto owner = loopback_owner(info->argument);
            if (owner && !owner_runs(*owner)) m->orphans.push_back(info->index);
        }
        if (eol) pa_threaded_mainloop_signal(m->graph->loop_, 0);
    }
    static void on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* out) {
        auto* s = static_cast<Streams*>(out);
        if (info && !eol && info->owner_module == s->module) {
            s->playback = info->index;
            s->channels = info->volume.channels;
        }
        if (eol) pa_threaded_mainloop_signal(s->graph->loop_, 0);
    }
    static void on_source_output(pa_context*, const pa_source_output_info* info, int eol,
                                 void* out) {
        auto* s = static_cast<Streams*>(out);
        if (info && !eol && info->owner_module == s->module) {
            s->capture = info->index;
            s->capture_source = info->source;
        }
        if (eol) pa_threaded_mainloop_signal(s->graph->loop_, 0);
    }
    static void on_index(pa_context*, std::uint32_t index, void* out) {
        auto* i = static_cast<Index*>(out);
        i->index = index;
        pa_threaded_mainloop_signal(i->graph->loop_, 0);
    }
    static void on_success(pa_context*, int ok, void* out) {
        auto* s = static_cast<Success*>(out);
        s->ok = ok != 0;
        pa_threaded_mainloop_signal(s->graph->loop_, 0);
    }
    // The loopback ended: the server unloaded it, or its capture stream was moved off the tuner's
    // device or went away. What is left of it is unloaded.
    static void on_event(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index,
                         void* self) {
        auto* g = static_cast<ServerLoopbackAudioGraph*>(self);
        if (g->module_ == PA_INVALID_INDEX || g->lost_) return;
        auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        bool removed = kind == PA_SUBSCRIPTION_EVENT_REMOVE;
        if ((facility == PA_SUBSCRIPTION_EVENT_MODULE && index == g->module_ && removed) ||
            (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT && index == g->playback_ && removed) ||
            (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT && index == g->capture_ && removed)) {
            g->end_loopback(c);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT && index == g->playback_ &&
                   std::chrono::steady_clock::now() < g->loaded_at_ + kRestoreTime) {
            pa_operation* op = pa_context_get_sink_input_info(c, index, on_restored, g);
            if (op) pa_operation_unref(op);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT && index == g->capture_) {
            pa_operation* op = pa_context_get_source_output_info(c, index, on_moved, g);
            if (op) pa_operation_unref(op);
        }
    }
    // The session manager (WirePlumber with PipeWire) puts back the volume and mute that a stream
    // of the same name had last, a moment after the stream appeared: a loud start, or a silent
    // one. What this graph set is put back over it.
    static void on_restored(pa_context* c, const pa_sink_input_info* info, int eol, void* self) {
        auto* g = static_cast<ServerLoopbackAudioGraph*>(self);
        if (!info || eol || info->index != g->playback_ || g->lost_) return;
        if (bool(info->mute) != g->wanted_mute_) {
            pa_operation* op =
                pa_context_set_sink_input_mute(c, info->index, g->wanted_mute_, nullptr, nullptr);
            if (op) pa_operation_unref(op);
        }
        if (pa_cvolume_max(&info->volume) != g->wanted_volume_) {
            pa_cvolume volume;
            pa_cvolume_set(&volume, info->volume.channels, g->wanted_volume_);
            pa_operation* op =
                pa_context_set_sink_input_volume(c, info->index, &volume, nullptr, nullptr);
            if (op) pa_operation_unref(op);
        }
    }
    static void on_moved(pa_context* c, const pa_source_output_info* info, int eol, void* self) {
        auto* g = static_cast<ServerLoopbackAudioGraph*>(self);
        if (!info || eol || info->index != g->capture_ || g->lost_) return;
        // PipeWire links a new stream a moment after making it: only a move after the stream was
        // seen on the tuner's device counts.
        if (info->source == g->source_)
            g->seen_on_source_ = true;
        else if (g->seen_on_source_)
            g->end_loopback(c);
    }
    // The output is muted first: what the loopback still holds would otherwise play after the
    // capture device is gone, a short burst after the silence.
    void end_loopback(pa_context* c) {
        lost_ = true;
        pa_operation* op = pa_context_set_sink_input_mute(c, playback_, true, nullptr, nullptr);
        if (op) pa_operation_unref(op);
        op = pa_context_unload_module(c, module_, nullptr, nullptr);
        if (op) pa_operation_unref(op);
    }

    mutable std::mutex mutex_; // taken before the mainloop's lock
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::uint32_t module_ = PA_INVALID_INDEX;
    std::uint32_t playback_ = PA_INVALID_INDEX;
    std::uint32_t capture_ = PA_INVALID_INDEX;
    std::uint32_t source_ = PA_INVALID_INDEX;
    std::uint8_t channels_ = 2; // of the playback stream, for its volume
    std::atomic<bool> lost_{false};
    std::chrono::steady_clock::time_point loaded_at_;
    // What the playback stream's mute and volume were last set to.
    bool wanted_mute_ = true;
    bool seen_on_source_ = false; // the capture stream was seen reading the tuner's device
    pa_volume_t wanted_volume_ = PA_VOLUME_MUTED;
};

} // namespace

std::unique_ptr<AudioGraph> make_server_loopback_audio_graph() {
    return std::make_unique<ServerLoopbackAudioGraph>();
}

} // namespace kv
