// SPDX-License-Identifier: MIT
// The radio's process killed while it plays (a crash, SIGKILL, the host's process ended): the
// loopback it loaded into the sound server plays on, and the next start must unload it before it
// loads its own, or the tuner plays twice. Run as in use: the emulated tuner and kvradio each in a
// process of their own.

#include "tests/audio/audio_fixture.h"
#include "tests/support/tied_child.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

class LeftBehindLoopback : public AudioPath {
  protected:
    LeftBehindLoopback() : AudioPath(false) {}
    ~LeftBehindLoopback() override {
        for (pid_t* p : {&second_, &first_, &sim_}) end(*p, SIGTERM);
    }
    static void end(pid_t& pid, int sig) {
        if (pid <= 0) return;
        ::kill(pid, sig);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // The emulated tuner with its sound, on a bus of its own.
    void start_tuner() {
        std::filesystem::create_directories(bus_);
        sim_ = spawn_tied_child({KELVO_TUNER_SIM_PATH, "--bus", bus_, "--label", "left", "--audio"},
                                dir.file("sim.out"), dir.file("sim.err"));
        ASSERT_GT(sim_, 0);
        for (int i = 0; i < 50 && !std::filesystem::exists(bus_ + "/left.8d88-0055.sock"); ++i)
            wait(100ms);
        ASSERT_TRUE(std::filesystem::exists(bus_ + "/left.8d88-0055.sock"))
            << "the emulated tuner did not start";
    }
    // `kvradio watch`, playing the tuner until it ends.
    pid_t radio(const std::string& name) {
        return spawn_tied_child({"env", "KELVO_TUNER_BUS=" + bus_, KVRADIO_PATH, "watch"},
                                dir.file(name + ".out"), dir.file(name + ".err"));
    }
    // What a radio wrote on its standard error.
    std::string said(const std::string& name) {
        std::ifstream in(dir.file(name + ".err"));
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The loopback modules loaded in the sound server.
    static int loopbacks() {
        FILE* out = ::popen("pactl list short modules", "r");
        if (!out) return -1;
        int count = 0;
        char line[1024];
        while (std::fgets(line, sizeof line, out))
            if (std::string(line).find("module-loopback") != std::string::npos) ++count;
        ::pclose(out);
        return count;
    }

    std::string bus_ = dir.file("bus");
    pid_t sim_ = -1, first_ = -1, second_ = -1;
};

TEST_P(LeftBehindLoopback, AStartAfterTheRadioWasKilledPlaysTheTunerOnce) {
    start_tuner();
    first_ = radio("first");
    ASSERT_GT(first_, 0);
    for (int i = 0; i < 50 && loopbacks() != 1; ++i) wait(100ms);
    ASSERT_EQ(loopbacks(), 1) << "the first radio did not play: " << said("first");
    wait(2500ms); // until the fade-in has ended
    ASSERT_TRUE(recorder.start());
    wait(1000ms);
    end(first_, SIGKILL);
    wait(1000ms);
    second_ = radio("second");
    ASSERT_GT(second_, 0);
    wait(3500ms);
    auto rms = sound::rms_windows(recorder.stop());
    SCOPED_TRACE(trace(rms));

    EXPECT_EQ(loopbacks(), 1) << said("second");
    // The killed radio's loopback played on.
    EXPECT_NEAR(level(rms, 1.2, 1.9), kFullRms, kFullRms * 0.05);
    // The next start took it away: silent, then faded in to the level of one loopback, not two.
    auto gap =
        std::find_if(rms.begin() + 200, rms.end(), [](double r) { return r < kFullRms * 0.01; });
    EXPECT_NE(gap, rms.end()) << "the sound never went away at the second start";
    EXPECT_NEAR(level(rms, double(rms.size()) / 100 - 0.6, double(rms.size()) / 100), kFullRms,
                kFullRms * 0.05);
}

const AudioCase kLeftBehindCases[] = {
    {AudioCase::Path::Default},
    {AudioCase::Path::Default, SoundServer::PipeWire},
};

INSTANTIATE_TEST_SUITE_P(Paths, LeftBehindLoopback, ::testing::ValuesIn(kLeftBehindCases),
                         audio_case_name);

} // namespace
} // namespace kv::test
