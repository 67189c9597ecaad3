// SPDX-License-Identifier: MIT
// The optional extra filter "ac3filter": absent, present, and present but unable to link, through
// the default path, which plays through the GStreamer graph only when the filter is there. The
// factory is registered process-wide, so each case needs a process of its own (ctest runs every
// case separately).

#include "tests/audio/audio_fixture.h"
#include "tests/audio/extra_filter_stand_in.h"

#include <gst/gst.h>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

class ExtraFilter : public AudioPath {
  protected:
    // The default path: the loopback inside the sound server, or the GStreamer graph when the
    // filter is there to be used.
    ExtraFilter() : AudioPath(true, AudioCase::Path::Default) {}
    void SetUp() override {
        AudioPath::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (const std::string taken = extra_filter_taken(); !taken.empty()) GTEST_SKIP() << taken;
    }
    // Registers "ac3filter" as another element's type.
    static void register_as(const char* factory) {
        GstElement* e = gst_element_factory_make(factory, nullptr);
        ASSERT_NE(e, nullptr) << factory;
        GType type = G_OBJECT_TYPE(e);
        gst_object_unref(e);
        ASSERT_TRUE(register_extra_filter(type));
    }
    double heard() {
        EXPECT_TRUE(recorder.start());
        wait(800ms);
        auto rms = sound::rms_windows(recorder.stop());
        return level(rms, 0.3, 0.75);
    }
};

TEST_F(ExtraFilter, AbsentTheGraphGoesWithoutItForGood) {
    open_and_fade_in();
    EXPECT_FALSE(dev->use_ac3_filter);
    EXPECT_NEAR(heard(), kFullRms, kFullRms * 0.05);
}

TEST_F(ExtraFilter, PresentTheSoundGoesThroughIt) {
    register_as("identity");
    open_and_fade_in();
    EXPECT_TRUE(dev->use_ac3_filter);
    EXPECT_NEAR(heard(), kFullRms, kFullRms * 0.05);
    // Rebuilt, it is used again.
    dev->CloseFMRadio();
    open_and_fade_in();
    EXPECT_TRUE(dev->use_ac3_filter);
}

TEST_F(ExtraFilter, PresentButUnableToLinkThisBuildFailsAndTheNextGoesWithout) {
    register_as("fakesink"); // no output to link onwards
    EXPECT_EQ(dev->OpenFMRadio(), OpenResult::AudioFailed);
    EXPECT_EQ(dev->last_failure(),
              "the audio path could not be built: \"AC3Filter\" could not be linked to \"queue\"");
    EXPECT_FALSE(dev->use_ac3_filter);
    EXPECT_EQ(backend->open_connections, 0);
    open_and_fade_in();
    EXPECT_NEAR(heard(), kFullRms, kFullRms * 0.05);
}

} // namespace
} // namespace kv::test
