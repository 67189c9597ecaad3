// SPDX-License-Identifier: MIT
#pragma once
// The audio path behind the driver: a graph from the tuner's capture device to the default output.
// The driver builds, runs, pauses and tears it down through this interface; which media framework
// carries it is the backend's business. A backend serialises its own calls: any thread may call
// any of them at any time, and nothing is touched after teardown released it.

#include <cstdint>
#include <memory>
#include <string>

namespace kv {

struct AudioBuild {
    bool built = false;
    // The optional extra filter cannot be used: it is not installed (the graph was built without
    // it), or it could not be added or linked (the graph was not built). Later builds go without.
    bool extra_filter_unusable = false;
    // Why the build failed, naming the element that could not be made, the link that failed or
    // the device that was not found ("no capture device named KELVO Radio"); empty when built.
    std::string failure;
};

class AudioGraph {
  public:
    virtual ~AudioGraph() = default;
    AudioGraph() = default;
    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    // Builds the graph, stopped, through the optional extra filter when `with_extra_filter`.
    // What a failed build made stays until teardown().
    virtual AudioBuild build(bool with_extra_filter) = 0;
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

// The tuner's capture device ("KELVO Radio" in its name) played on the default output through
// GStreamer.
std::unique_ptr<AudioGraph> make_gstreamer_audio_graph();

// The tuner's capture device played on the default output by a loopback inside the sound server
// (PulseAudio, or PipeWire through pipewire-pulse), which this process loads and controls. It has
// no extra filter: a build asked for one reports it unusable and goes without.
std::unique_ptr<AudioGraph> make_server_loopback_audio_graph();

// Whether the optional extra filter is installed for the GStreamer graph.
bool extra_filter_installed();

// The audio path this build plays sound through by default: the loopback inside the sound server,
// or GStreamer when a build asks for the extra filter and it is installed.
std::unique_ptr<AudioGraph> make_default_audio_graph();

} // namespace kv
