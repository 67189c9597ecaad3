// SPDX-License-Identifier: MIT
// The virtual bus's default folder as another user could have prepared it (made first, left as a
// link, opened to everyone): the emulator does not serve in it, the driver does not look in it,
// and both say why and where. The folder is the default one under a private XDG_RUNTIME_DIR, which
// is checked by the same rules as /tmp/kelvo-tuner-bus-UID without touching the machine's /tmp.

#include "device/kv_radio_device.h"
#include "tests/host/child_process.h"
#include "tests/support/other_user.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace kv::test {
namespace {

namespace fs = std::filesystem;

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class BusFolder : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directory(runtime()); }

    std::string runtime() const { return work.file("run"); }
    std::string bus() const { return runtime() + "/kelvo-tuner-bus"; }

    // The default bus folder: no KELVO_TUNER_BUS, the test's runtime folder.
    ChildProcess::Environment environment() const {
        return {{"KELVO_TUNER_BUS", std::nullopt},
                {"XDG_RUNTIME_DIR", runtime()},
                {"KELVO_RADIO_AUDIO", "silent"},
                {"LC_ALL", "C"}};
    }

    struct Ended {
        int status;
        std::string out, err;
    };
    // Runs `argv` to its end.
    Ended run(const std::vector<std::string>& argv, ChildProcess::Environment env) {
        const std::string err = work.file("err");
        ChildProcess child(argv, env, err);
        child.close_input();
        child.read_all();
        const int status = child.wait();
        return {status, child.output(), read(err)};
    }
    Ended run(const std::vector<std::string>& argv) { return run(argv, environment()); }

    // The emulator on the default folder, serving until the returned process ends.
    std::unique_ptr<ChildProcess> serve() {
        auto sim = std::make_unique<ChildProcess>(
            std::vector<std::string>{KELVO_TUNER_SIM_PATH, "--label", "own"}, environment(),
            work.file("sim.err"));
        EXPECT_TRUE(sim->read_until("control on")) << read(work.file("sim.err"));
        return sim;
    }

    TempDir work;
};

TEST(BusFolderChoice, TheUsersFolderIsChosenTheOthersAreTheDefaultOnes) {
    ScopedEnv env;
    env.set("KELVO_TUNER_BUS", "/srv/bus");
    env.set("XDG_RUNTIME_DIR", "/run/user/4242");
    auto dir = bus::default_bus_dir();
    EXPECT_EQ(dir.path, "/srv/bus");
    EXPECT_EQ(dir.origin, bus::BusDirOrigin::Chosen);
    env.set("KELVO_TUNER_BUS", "");
    dir = bus::default_bus_dir();
    EXPECT_EQ(dir.path, "/run/user/4242/kelvo-tuner-bus");
    EXPECT_EQ(dir.origin, bus::BusDirOrigin::Default);
    env.set("XDG_RUNTIME_DIR", nullptr);
    dir = bus::default_bus_dir();
    EXPECT_EQ(dir.path, "/tmp/kelvo-tuner-bus-" + std::to_string(::getuid()));
    EXPECT_EQ(dir.origin, bus::BusDirOrigin::Default);
}

TEST_F(BusFolder, TheEmulatorMakesItForThisUserAloneAndTheDriverFindsTheTunerInIt) {
    const mode_t old_mask = ::umask(0);
    auto sim = serve();
    ::umask(old_mask);
    struct stat st {};
    ASSERT_EQ(::lstat(bus().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    const Ended info = run({KVRADIO_PATH, "--no-audio", "info"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("frequency: "), std::string::npos) << info.out;
}

// Ways another user could have prepared the folder, each applied to the folder the emulator
// made (with a tuner serving in it) and before any emulator starts.
struct Preparation {
    const char* what;
    bool needs_root;
    std::function<void(const std::string& bus, const TempDir& work)> prepare;
    const char* reason; // after the path
};

const Preparation kPreparations[] = {
    {"opened to everyone", false,
     [](const std::string& bus, const TempDir&) { ::chmod(bus.c_str(), 0777); },
     " can be written by other users (mode 0777); it must be 0700"},
    {"opened to the group", false,
     [](const std::string& bus, const TempDir&) { ::chmod(bus.c_str(), 0730); },
     " can be written by other users (mode 0730); it must be 0700"},
    {"a link to a folder elsewhere", false,
     [](const std::string& bus, const TempDir& work) {
         fs::rename(bus, work.file("elsewhere"));
         fs::create_directory_symlink(work.file("elsewhere"), bus);
     },
     " is a symbolic link, not a folder of this user's own"},
    {"owned by another user", true,
     [](const std::string& bus, const TempDir&) {
         ASSERT_EQ(::chown(bus.c_str(), kNobody, kNobody), 0);
     },
     " (a folder) belongs to user 65534, not to this user (0)"},
};

TEST_F(BusFolder, APreparedFolderIsNeitherServedInNorLookedIntoAndTheReasonIsTold) {
    for (const Preparation& p : kPreparations) {
        SCOPED_TRACE(p.what);
        // The one case that needs root comes last: skipping it skips nothing else.
        if (p.needs_root && !runs_as_root())
            GTEST_SKIP() << "\"" << p.what << "\" needs root to make a folder of another user";
        fs::remove_all(runtime());
        fs::create_directory(runtime());
        // A tuner that serves in the folder before it is tampered with stays out of reach.
        auto sim = serve();
        p.prepare(bus(), work);
        const std::string expected = "the virtual bus folder is refused: " + bus() + p.reason;

        const Ended info = run({KVRADIO_PATH, "--no-audio", "info"});
        EXPECT_EQ(info.status, 4);
        EXPECT_EQ(info.err, "kvradio: no tuner found; " + expected + "\n");

        // In the driver itself: the reason is kept for the window's log.
        {
            ScopedEnv scoped;
            scoped.set("XDG_RUNTIME_DIR", runtime().c_str());
            scoped.set("KELVO_TUNER_BUS", nullptr);
            KVRadioDevice device(default_hid_backends(), make_silent_audio_graph());
            EXPECT_EQ(device.OpenFMRadio(), OpenResult::NoTuner);
            EXPECT_EQ(device.last_refusal(), expected);
            EXPECT_EQ(device.last_failure(), "no tuner found; " + expected);
        }

        // The control channel is not used either, and a second emulator does not serve there.
        const Ended send = run({KELVO_TUNER_SIM_PATH, "--send", "status"});
        EXPECT_EQ(send.status, 1);
        EXPECT_EQ(send.err, "kelvo-tuner-sim: " + expected + "\n");
        sim.reset();
        // It ends at once; one that served there would run until stopped.
        ChildProcess second({KELVO_TUNER_SIM_PATH, "--label", "second"}, environment(),
                            work.file("second.err"));
        EXPECT_FALSE(second.read_until("listening on", std::chrono::seconds(10)));
        EXPECT_EQ(second.output(), "");
        if (second.output().empty()) {
            EXPECT_EQ(second.wait(), 1);
        }
        EXPECT_EQ(read(work.file("second.err")), "kelvo-tuner-sim: " + expected + "\n");
        EXPECT_FALSE(fs::exists(bus() + "/second.ctl"));
    }
}

TEST_F(BusFolder, AChosenFolderIsRefusedOnlyAsALinkOfAnotherUser) {
    // The user's own link is the user's choice.
    fs::create_directory(work.file("target"));
    fs::create_directory_symlink(work.file("target"), work.file("mine"));
    ChildProcess::Environment env = environment();
    env["KELVO_TUNER_BUS"] = work.file("mine");
    const std::string sim_err = work.file("chosen.err");
    {
        ChildProcess sim({KELVO_TUNER_SIM_PATH, "--label", "chosen"}, env, sim_err);
        ASSERT_TRUE(sim.read_until("control on")) << read(sim_err);
        EXPECT_EQ(run({KVRADIO_PATH, "--no-audio", "info"}, env).status, 0);
    }

    if (!runs_as_root()) GTEST_SKIP() << "making a link of another user needs root";
    fs::create_directory_symlink(work.file("target"), work.file("planted"));
    ASSERT_EQ(::lchown(work.file("planted").c_str(), kNobody, kNobody), 0);
    const std::string expected = "the virtual bus folder is refused: " + work.file("planted") +
                                 " (a symbolic link) belongs to user 65534, not to this user (0)";
    {
        ChildProcess served({KELVO_TUNER_SIM_PATH, "--bus", work.file("planted")}, env,
                            work.file("planted.err"));
        EXPECT_FALSE(served.read_until("listening on", std::chrono::seconds(10)));
        if (served.output().empty()) {
            EXPECT_EQ(served.wait(), 1);
        }
        EXPECT_EQ(read(work.file("planted.err")), "kelvo-tuner-sim: " + expected + "\n");
    }
    env["KELVO_TUNER_BUS"] = work.file("planted");
    const Ended info = run({KVRADIO_PATH, "--no-audio", "info"}, env);
    EXPECT_EQ(info.status, 4);
    EXPECT_EQ(info.err, "kvradio: no tuner found; " + expected + "\n");
}

} // namespace
} // namespace kv::test
