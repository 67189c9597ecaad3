// SPDX-License-Identifier: MIT
#pragma once
// The audio path behind the driver: a graph from the tuner's capture device to the default output.
// The driver builds, runs, pauses and tears it down through this interface; which media framework
// carries it is the backend's business. A backend serialises its own calls: any thread may call
// any of them at any time, and nothing is touched after teardown released it.

#include "device/capture_owner.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kv {

// What a build is to play.
struct AudioRequest {
    // Through the optional extra filter.
    bool with_extra_filter = false;
    // The capture device the user's setting names: a sound server's source name, or an ALSA PCM
    // name where the sound plays through ALSA. Empty: the tuner's own device, by its name.
    std::string capture_device;
    // The tuner whose sound is wanted, to tell its own capture device from another tuner's.
    CaptureOwner tuner;
};

struct AudioBuild {
    bool built = false;
    // The optional extra filter cannot be used: it is not installed (the graph was built without
    // it), or it could not be added or linked (the graph was not built). Later builds go without.
    bool extra_filter_unusable = false;
    // Why the build failed, naming the element that could not be made, the link that failed or
    // the device that was not found ("no capture device named KELVO Radio"); empty when built.
    std::string failure;
    // The build failed because no sound server answered (a path that needs one).
    bool no_sound_server = false;
};

class AudioGraph {
  public:
    virtual ~AudioGraph() = default;
    AudioGraph() = default;
    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    // Builds the graph, stopped, from the capture device `request` names, or else the tuner's own.
    // What a failed build made stays until teardown().
    virtual AudioBuild build(const AudioRequest& request) = 0;
    // Stops, aborts and releases whatever a build made. Safe on nothing.
    virtual void teardown() = 0;
    // Whether a built graph is there to run, pause or set the level of.
    virtual bool exists() const = 0;
    virtual bool run() = 0;
    virtual bool pause() = 0;
    // The output level in hundredths of a decibel: 0 full, -10000 silence. False with no graph.
    virtual bool set_level(std::int32_t level) = 0;
};

// Builds nothing and plays nothing: for tools and tests that are not about sound. Its build always
// succeeds; it "exists" between build and teardown so that running and pausing keep their meaning.
std::unique_ptr<AudioGraph> make_silent_audio_graph();

// Where the GStreamer graph takes its capture devices from and plays to.
enum class AudioOutput : std::uint8_t {
    SoundServer, // the sound server's sources, its default output
    Alsa,        // the ALSA sound cards' capture devices, ALSA's "default" PCM
};

// The tuner's capture device ("KELVO Radio" in its name, see choose_capture_device) played on the
// default output through GStreamer: the sound server's, or with AudioOutput::Alsa through
// GStreamer's ALSA elements, for a machine where no sound server runs.
std::unique_ptr<AudioGraph>
make_gstreamer_audio_graph(AudioOutput output = AudioOutput::SoundServer);

// The tuner's capture device played on the default output by a loopback inside the sound server
// (PulseAudio, or PipeWire through pipewire-pulse), which this process loads and controls. It has
// no extra filter: a build asked for one reports it unusable and goes without.
std::unique_ptr<AudioGraph> make_server_loopback_audio_graph();

// Whether the optional extra filter is installed for the GStreamer graph.
bool extra_filter_installed();

// Which audio path plays, as KELVO_RADIO_AUDIO asks for it.
enum class AudioPathChoice : std::uint8_t {
    Automatic, // unset or any other value: see make_default_audio_graph
    Silent,    // "silent": no sound at all (make_silent_audio_graph)
    Server,    // "server": the loopback inside the sound server, never ALSA
    GStreamer, // "gstreamer": the GStreamer graph on the sound server, never ALSA
    Alsa,      // "alsa": the GStreamer graph on ALSA, even when a sound server runs
};
AudioPathChoice audio_path_from_environment();

// The audio path this build plays sound through by default, chosen at each build: the loopback
// inside the sound server, or GStreamer when a build asks for the extra filter and it is
// installed; when no sound server answers, the GStreamer graph on ALSA. `choice` narrows it to one
// path (Automatic and Silent leave it automatic: a silent path is made by the caller).
std::unique_ptr<AudioGraph>
make_default_audio_graph(AudioPathChoice choice = AudioPathChoice::Automatic);

// The audio path that KELVO_RADIO_AUDIO names, the default one when it names none.
std::unique_ptr<AudioGraph> make_audio_graph_from_environment();

} // namespace kv
