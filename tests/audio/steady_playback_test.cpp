// SPDX-License-Identifier: MIT
// Half a minute of steady playback: nothing dropped, and the delay does not grow, first on a quiet
// machine, then while other processes keep every core busy, as navigation does on a car PC.

#include "tests/audio/audio_fixture.h"

#include <csignal>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv::test {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// How long the tone plays between the two changes of tone the delay is taken at; every core is busy
// for its second half (a minute quiet and another busy before). Tried on the GStreamer path with
// its streaming thread stalled behind the volume every 5 s: 100 ms stalls fail at each stall (a gap
// of 30 ms heard each time), 10 ms stalls, which the graph's latency mostly absorbs, in one of two
// runs. A buffer of 10 ms dropped there is not heard as a gap: the output joins the next one on.
constexpr auto kSteady = 28s;

// Seconds from the start of the recording until the tone `to` first outweighs `from` in a 10 ms
// window, in steps of 1 ms, searching from `after` seconds into the recording on.
double tone_change_at(const std::vector<std::int16_t>& s, double after, double from, double to) {
    for (std::size_t i = static_cast<std::size_t>(std::max(after, 0.0) * Recorder::kRate);
         i + 480 <= s.size(); i += 48)
        if (sound::tone_strength(s.data() + i, 480, to) >
            2 * sound::tone_strength(s.data() + i, 480, from))
            return double(i) / Recorder::kRate;
    return -1;
}

// Processes that spin at normal priority, one per core this process may run on (its affinity, as
// taskset or a container's CPU set gives it, not every core the machine has), while this lives.
class BusyCores {
  public:
    BusyCores() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        long cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                         ? CPU_COUNT(&allowed)
                         : ::sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < std::max(cores, 2L); ++i) {
            pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long x = 0;
                for (;;) x = x + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyCores() {
        for (pid_t p : pids_) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

  private:
    std::vector<pid_t> pids_;
};

class SteadyPlayback : public AudioPath {
  protected:
    void steady_playback_without_a_gap() {
        std::optional<BusyCores> busy;
        open_and_fade_in();
        dev->tune(9030); // 392 Hz
        wait(500ms);
        // The capture device itself, to tell a gap of the path from one of the source.
        Recorder source(dir.file("source.raw"), capture_device);
        ASSERT_TRUE(source.start());
        ASSERT_TRUE(recorder.start());
        wait(1000ms);
        auto first = clock_type::now();
        dev->tune(10370); // 587 Hz
        wait(kSteady / 2);
        busy.emplace();
        wait(kSteady / 2);
        auto second = clock_type::now();
        dev->tune(9030);
        wait(1000ms);
        const auto stopped = clock_type::now();
        auto samples = recorder.stop();
        auto from_source = source.stop();
        busy.reset();
        const auto source_quiet = sound::quiet_windows(from_source, kFullRms, 0.5);
        auto since_start = [&](clock_type::time_point t) {
            return std::chrono::duration<double>(t - recorder.started()).count();
        };
        auto since_source_start = [&](clock_type::time_point t) {
            return std::chrono::duration<double>(t - source.started()).count();
        };
        // What each recording holds against the time it ran: a recorder that lost samples shows
        // every later event early.
        const std::string lengths =
            "; recorded " + std::to_string(double(samples.size()) / Recorder::kRate) + " s in " +
            std::to_string(since_start(stopped)) + " s, the capture device " +
            std::to_string(double(from_source.size()) / Recorder::kRate) + " s in " +
            std::to_string(since_source_start(stopped)) + " s; " + writer_timeliness();

        // No stretch of 10 ms without sound: every 5 ms window keeps at least half the level.
        // PipeWire 0.3.65 drops a few 5 to 20 ms stretches a minute here in the capture device
        // itself and in its own module-loopback alike, with its data threads at real-time
        // priority and the tuner's pipe never empty: on it the path is held to the budget of a
        // busy machine, three gaps of 10 ms or more.
        const auto quiet = sound::quiet_windows(samples, kFullRms, 0.5);
        const std::string detail = "quietest 5 ms at " + std::to_string(quiet.least_at) +
                                   " s: " + std::to_string(quiet.least) + "; quiet windows at (s)" +
                                   quiet.first_at + "; the capture device itself had " +
                                   std::to_string(source_quiet.count) + " such windows, at (s)" +
                                   source_quiet.first_at + lengths;
        EXPECT_GT(
            samples.size(),
            std::size_t(Recorder::kRate * (std::chrono::duration<double>(kSteady).count() + 1.5)));
        if (GetParam().server == SoundServer::PipeWire)
            EXPECT_LE(quiet.gaps, 3u) << detail;
        else
            EXPECT_EQ(quiet.count, 0u) << detail;

        // The path's delay at the start and after half a minute, taken two ways: from the change of
        // tone in the capture device to the same change in the output, each found within its own
        // recording (neither when a recorder really started nor how far ahead the emulated tuner
        // writes counts), and from the tune to the output. A delay that grows grows in both; a
        // recorder that lost a period, or a source that jumped one, shifts only one of them (seen
        // on PipeWire: the capture device's recording 22 ms early, one of its periods, while the
        // output kept its 111 ms from the tune).
        // Each change is looked for in its own recording alone: the first from the recording's
        // start (the old tone plays for a second before it), the second from halfway between.
        // Searched for from shortly before the tune by the recording's own count instead, a
        // recording whose first samples came late showed the change before that (on PulseAudio
        // the capture device's, always: the emulated tuner fills it ahead of time), the search
        // found the new tone at once, and that measure was the tune's over again.
        const double steady = std::chrono::duration<double>(kSteady).count();
        double at1 = tone_change_at(samples, 0, 392, 587);
        double at2 = tone_change_at(samples, at1 + steady / 2, 587, 392);
        double s1 = tone_change_at(from_source, 0, 392, 587);
        double s2 = tone_change_at(from_source, s1 + steady / 2, 587, 392);
        ASSERT_GE(at1, 0) << "the first change of tone was not heard";
        ASSERT_GE(at2, 0) << "the second change of tone was not heard";
        ASSERT_GE(s1, 0) << "the first change of tone was not in the capture device";
        ASSERT_GE(s2, 0) << "the second change of tone was not in the capture device";
        const double from_source_growth = (at2 - at1) - (s2 - s1);
        const double from_tune_growth = (at2 - since_start(second)) - (at1 - since_start(first));
        // Only growth fails. PulseAudio's loopback can start some 25 ms above the delay it is asked
        // for, and its rate control takes that back within the next half minute (adjust_time=30):
        // seen here as a shrink of 24 ms by both measures with the emulated tuner on time and no
        // gap, and of 25 ms in another run, as in CI's failed try (24 ms). A path that loses sound
        // shrinks its delay too, and that is a gap, which the check above hears.
        EXPECT_LT(std::min(from_source_growth, from_tune_growth), 0.02)
            << "the delay grew by " << from_source_growth * 1000
            << " ms from the capture device, by " << from_tune_growth * 1000
            << " ms from the tune; from the tune to the capture "
            << "device " << s1 - since_source_start(first) << " s, then "
            << s2 - since_source_start(second) << " s; to the output " << at1 - since_start(first)
            << " s, then " << at2 - since_start(second) << " s" << lengths;
    }
};

TEST_P(SteadyPlayback, PlaybackQuietThenWithEveryCoreBusyHasNoGapAndNoGrowingDelay) {
    steady_playback_without_a_gap();
}

INSTANTIATE_TEST_SUITE_P(Paths, SteadyPlayback, ::testing::ValuesIn(kAudioCases), audio_case_name);

} // namespace
} // namespace kv::test
