// SPDX-License-Identifier: MIT
// What a listener hears when the radio checks an alternative frequency: the sound goes down
// without a click, stays away for the check, and comes back at the level it had, without a new
// fade-in, and nothing of the other frequency is heard; on every path, and on the GStreamer path
// when its sound comes in bursts. Where nothing is better, the checks are short and seldom.

#include "tests/audio/af_bands.h"
#include "tests/audio/audio_fixture.h"
#include "tests/audio/extra_filter_stand_in.h"

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

class AfCheck : public AudioPath {
  protected:
    // The path of the test's parameter when none is given.
    explicit AfCheck(std::optional<AudioCase::Path> path, sim::Band band = weak_band())
        : AudioPath(true, path, std::move(band)) {
        if (dev)
            dev->set_debug_log([this](const std::string& line) {
                std::lock_guard lock(log_mutex);
                log.push_back(line);
            });
    }
    // Plays 94.2 until the radio has checked 102.3 and come back, and checks what was heard.
    void expect_a_dip_without_a_click();

    std::mutex log_mutex;
    std::vector<std::string> log;
};

void AfCheck::expect_a_dip_without_a_click() {
    dev->target_volume = 60; // not full, so that a return to full level would show
    open_and_fade_in();
    ASSERT_TRUE(recorder.start());
    // The PI, the AF list and two seconds of a weak signal come first. What the check did reaches
    // the output one path's delay later (about 200 ms on PipeWire).
    ASSERT_TRUE(eventually([&] { return dev->radio_data.af_checks >= 1; }, 8s));
    wait(1000ms);
    auto samples = recorder.stop();
    {
        std::lock_guard lock(log_mutex);
        for (const auto& l : log) std::cout << "    " << l << "\n";
        ASSERT_EQ(log.size(), 1u);
        // Clearly better, so its PI was read, while silent, and refused.
        EXPECT_NE(log[0].find("PI C201: back to 94.20 MHz"), std::string::npos) << log[0];
    }
    EXPECT_EQ(dev->radio_data.freq, 9420);
    const auto rms = sound::rms_windows(samples);
    SCOPED_TRACE(trace(rms));
    SCOPED_TRACE(writer_timeliness());
    const double at_60 =
        kFullRms * std::pow(10.0, KVRadioDevice::volume_to_level(60) / 2000.0); // about -4.4 dB

    // The longest quiet run is the check.
    std::size_t best = 0, run = 0, end = 0;
    for (std::size_t i = 0; i < rms.size(); ++i) {
        run = rms[i] < at_60 * 0.02 ? run + 1 : 0;
        if (run > best) best = run, end = i;
    }
    const std::size_t begin = end + 1 - best;
    // Silent for the check: at least a tune and a group's time, at most about 300 ms and what the
    // sound server's buffering adds.
    EXPECT_GE(best, 8u);
    EXPECT_LE(best, 50u);
    ASSERT_GT(begin, 40u);
    ASSERT_LT(end + 60, rms.size());
    const double before = level(rms, double(begin - 40) / 100, double(begin - 5) / 100);
    const double after = level(rms, double(end + 10) / 100, double(end + 50) / 100);
    EXPECT_NEAR(before, at_60, at_60 * 0.05);
    // Back at the level it had: not at full level, and not rising from -40 dB again.
    EXPECT_NEAR(after, before, before * 0.05);
    // Back within 150 ms of the silence's end (the ramp, and the GStreamer path's volume applied
    // buffer by buffer); a fade-in from -40 dB would still be at about a quarter of it.
    EXPECT_NEAR(rms[end + 15], before, before * 0.15);

    // A ramp, not a cut: on the way down and on the way up, windows of 10 ms at levels between.
    auto between = [&](std::size_t from, std::size_t to) {
        int n = 0;
        for (std::size_t i = from; i < to; ++i)
            if (rms[i] > before * 0.1 && rms[i] < before * 0.9) ++n;
        return n;
    };
    EXPECT_GE(between(begin - 8, begin), 2) << "the sound was cut, not ramped down";
    EXPECT_GE(between(end + 1, end + 9), 2) << "the sound came back at once, not ramped up";

    // Nothing of the other programme (523 Hz) is heard, not even while the sound comes back: what
    // the receiver plays while tuned there is silent, whatever the path's delay.
    const double amplitude = at_60 * std::sqrt(2.0);
    for (std::size_t i = begin - 20; i < end + 40 && i < rms.size(); ++i) {
        const std::int16_t* w = &samples[i * sound::kWindow];
        const double other = sound::tone_strength(w, sound::kWindow, 523);
        const double own = sound::tone_strength(w, sound::kWindow, 440);
        EXPECT_FALSE(other > 0.1 * amplitude && other > own)
            << "the other programme heard at " << double(i) / 100 << " s: " << other << " against "
            << own;
    }

    // No click: from one sample to the next, the wave moves no more than a 440 Hz tone at this
    // level can (2 pi f / rate of its amplitude) and a ramp step of a fifth of it; a cut would
    // jump by up to the whole amplitude.
    const double slope = amplitude * 2 * 3.14159265 * 440 / Recorder::kRate;
    double worst = 0;
    std::size_t worst_at = 0;
    const std::size_t from = (begin - 20) * sound::kWindow, to = (end + 20) * sound::kWindow;
    for (std::size_t i = from + 1; i < to && i < samples.size(); ++i) {
        const double jump = std::abs(double(samples[i]) - double(samples[i - 1]));
        if (jump > worst) worst = jump, worst_at = i;
    }
    EXPECT_LT(worst, slope + 0.35 * amplitude)
        << "at " << double(worst_at) / Recorder::kRate << " s; a cut would reach " << amplitude;

    // Nor does the tone's height: its peak in each half wave against the one two half waves
    // before. A ramp of ten 5 ms steps moves it by a tenth at a time; a ramp squeezed into the
    // edge between two buffers moves it by half or more, whatever the wave's phase there.
    constexpr std::size_t kHalfWave = Recorder::kRate / 440 / 2;
    std::vector<double> peaks;
    for (std::size_t i = from; i + kHalfWave <= to && i + kHalfWave <= samples.size();
         i += kHalfWave) {
        double peak = 0;
        for (std::size_t j = i; j < i + kHalfWave; ++j)
            peak = std::max(peak, std::abs(double(samples[j])));
        peaks.push_back(peak);
    }
    double steepest = 0;
    std::size_t steepest_at = 0;
    for (std::size_t i = 2; i < peaks.size(); ++i) {
        const double step = std::abs(peaks[i] - peaks[i - 2]);
        if (step > steepest) steepest = step, steepest_at = i;
    }
    EXPECT_LT(steepest, 0.35 * amplitude)
        << "the tone's height jumped at "
        << double(from + steepest_at * kHalfWave) / Recorder::kRate << " s";
}

class AfCheckSound : public AfCheck {
  protected:
    AfCheckSound() : AfCheck(std::nullopt) {}
};

TEST_P(AfCheckSound, TheSoundDipsWithoutAClickAndComesBackAtItsLevel) {
    expect_a_dip_without_a_click();
}

INSTANTIATE_TEST_SUITE_P(Paths, AfCheckSound, ::testing::ValuesIn(kAudioCases), audio_case_name);

// Where nothing is better, over 45 s: each check is a dip of at most 150 ms below 5 % of the
// level, there is no other silence, nothing of 102.3 is heard, and the checks come seldom (after
// rests of 3, 6 and 12 s, four of them). The share of silence is at most 1.5 % here, where the
// first checks come closest together; bench/ measures two minutes.
class AfWeakAreaSound : public AfCheck {
  protected:
    AfWeakAreaSound() : AfCheck(std::nullopt, weak_area_band()) {}
};

TEST_P(AfWeakAreaSound, ChecksAreShortSeldomDipsAndNothingElseIsHeard) {
    constexpr auto kListen = 45s;
    dev->target_volume = 60;
    open_and_fade_in();
    ASSERT_TRUE(recorder.start());
    std::size_t before;
    {
        std::lock_guard lock(log_mutex);
        before = log.size();
    }
    wait(kListen);
    auto samples = recorder.stop();
    std::vector<std::string> checks;
    {
        std::lock_guard lock(log_mutex);
        for (std::size_t i = 0; i < log.size(); ++i) {
            std::cout << "    " << log[i] << "\n";
            if (i >= before) checks.push_back(log[i]);
        }
    }
    for (const auto& l : checks)
        EXPECT_NE(l.find("AF check 102.30 MHz: valid, RSSI 22 dBuV, SNR 8 dB, PI not read: back "
                         "to 94.20 MHz"),
                  std::string::npos)
            << l;
    EXPECT_GE(checks.size(), 3u);
    EXPECT_LE(checks.size(), 5u);
    EXPECT_EQ(dev->radio_data.freq, 9420);
    SCOPED_TRACE(writer_timeliness());

    // The silences, in windows of 5 ms below 5 % of the level.
    const double at_60 = kFullRms * std::pow(10.0, KVRadioDevice::volume_to_level(60) / 2000.0);
    const sound::Silences silent = sound::silences(samples, 0.05 * at_60);
    const std::vector<double>& runs_ms = silent.runs_ms;
    const double share = silent.share_pct();
    const std::string all = silent.list();
    std::cout << "    silences (ms):" << all << "; " << share << " % of "
              << double(silent.windows) / 200 << " s\n";
    // One silence a check (a check's last may still be on its way to the output), each at most
    // 150 ms. Anything shorter than a tune is no check: PipeWire 0.3.65 drops a few 5 to 20 ms
    // stretches a minute (see the steady playback test), which it is allowed three of.
    std::size_t dips = 0, drops = 0;
    for (double r : runs_ms) (r >= 50 ? dips : drops) += 1;
    EXPECT_GE(dips + 1, checks.size()) << all;
    EXPECT_LE(dips, checks.size()) << all;
    EXPECT_LE(drops, GetParam().server == SoundServer::PipeWire ? 3u : 0u) << all;
    for (double r : runs_ms) EXPECT_LE(r, 150) << all;
    EXPECT_LE(share, 1.5);

    // 102.3's tone, 660 Hz, never: neither during the checks nor as the sound comes back.
    const double amplitude = at_60 * std::sqrt(2.0);
    int heard = 0;
    double loudest = 0;
    for (std::size_t i = 0; i + sound::kWindow <= samples.size(); i += sound::kWindow) {
        const double other = sound::tone_strength(&samples[i], sound::kWindow, 660);
        loudest = std::max(loudest, other);
        if (other > 0.1 * amplitude) ++heard;
    }
    EXPECT_EQ(heard, 0) << "102.3 heard in 10 ms windows, at most " << loudest << " against "
                        << amplitude;
}

INSTANTIATE_TEST_SUITE_P(Paths, AfWeakAreaSound, ::testing::ValuesIn(kAudioCases), audio_case_name);

// The GStreamer path's sound held up now and then before it reaches the volume, as a busy machine
// holds up its streaming threads: the capture thread is stopped for 30 ms at every fourth buffer,
// about every 85 ms of sound (an "ac3filter" that lets each buffer through), so that the sound
// reaches the volume in bursts. The check's ramp, in the tuner's sound itself, must still be heard
// step by step, and the level the graph holds must not move meanwhile.
std::atomic<int> g_stops{0};

void stop_now_and_then(GstElement*, GstBuffer*, gpointer) {
    static std::atomic<unsigned> buffers{0};
    if (++buffers % 4 == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++g_stops;
    }
}

// A type of its own derived from "identity", whose every element stops as above.
GType stopping_identity_type() {
    static const GType type = [] {
        GstElement* e = gst_element_factory_make("identity", nullptr);
        if (!e) return G_TYPE_INVALID;
        const GType parent = G_OBJECT_TYPE(e);
        gst_object_unref(e);
        GTypeQuery query;
        g_type_query(parent, &query);
        return g_type_register_static_simple(
            parent, "KvStoppingIdentity", query.class_size, nullptr, query.instance_size,
            [](GTypeInstance* instance, gpointer) {
                g_signal_connect(instance, "handoff", G_CALLBACK(stop_now_and_then), nullptr);
            },
            GTypeFlags(0));
    }();
    return type;
}

class AfCheckSoundInBursts : public AfCheck {
  protected:
    AfCheckSoundInBursts() : AfCheck(AudioCase::Path::Default) {}
    void SetUp() override {
        AfCheck::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (const std::string taken = extra_filter_taken(); !taken.empty()) GTEST_SKIP() << taken;
        const GType type = stopping_identity_type();
        ASSERT_NE(type, G_TYPE_INVALID) << "GStreamer's \"identity\" is missing";
        ASSERT_TRUE(register_extra_filter(type));
    }
};

TEST_F(AfCheckSoundInBursts, TheRampIsHeardStepByStep) {
    expect_a_dip_without_a_click();
    EXPECT_TRUE(dev->use_ac3_filter) << "the sound did not go through the stopping filter";
    EXPECT_GT(g_stops.load(), 20) << "the capture thread was hardly stopped";
}

} // namespace
} // namespace kv::test
