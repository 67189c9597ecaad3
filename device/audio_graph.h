#pragma once
// The audio path behind the driver: a graph from the tuner's capture device to the default output.
// The driver builds, runs, pauses and tears it down through this interface; which media framework
// carries it is the backend's business.

#include <cstdint>
#include <memory>

namespace kv {

class AudioGraph {
  public:
    virtual ~AudioGraph() = default;
    AudioGraph() = default;
    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    // Builds the graph, stopped. False when it could not be built; what was made stays until
    // teardown().
    virtual bool build() = 0;
    // Stops and releases whatever a build made. Safe on nothing.
    virtual void teardown() = 0;
    // Whether a graph is there to run, pause or set the level of.
    virtual bool exists() const = 0;
    virtual bool run() = 0;
    virtual bool pause() = 0;
    // The output level in hundredths of a decibel: 0 full, -10000 silence. False with no graph.
    virtual bool set_level(std::int32_t level) = 0;
};

// Builds nothing and plays nothing: for tools and tests that are not about sound. Its build always
// succeeds; it "exists" between build and teardown so that running and pausing keep their meaning.
std::unique_ptr<AudioGraph> make_silent_audio_graph();

// The audio path this build plays sound through by default. A build without one returns a graph
// whose build fails, so an open reports that the audio path could not be made.
std::unique_ptr<AudioGraph> make_default_audio_graph();

} // namespace kv
