// SPDX-License-Identifier: MIT
// The loopback's arguments and its owner: which loopbacks a build takes as left behind by a process
// that died, and which it leaves alone.

#include "device/server_loopback_module.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kv::test {
namespace {

TEST(LoopbackOwner, IsReadBackFromTheArgumentsOnlyWhereThisDriverWroteIt) {
    const LoopbackOwner owner{4242, 987654321, 4026531836};
    const auto ours = loopback_arguments("kelvo_radio", owner);
    const struct {
        std::string arguments;
        std::optional<LoopbackOwner> want;
    } cases[] = {
        {ours, owner},
        // Someone else's loopbacks, as a user or a session manager loads them.
        {"source=kelvo_radio sink=speakers", std::nullopt},
        {"source=x sink_input_properties=media.name=kv.owner=1:2:3", std::nullopt},
        {"source=x xsink_input_properties=kv.owner=1:2:3", std::nullopt},
        {"source=x sink_input_properties=kv.owner=1:2:3 latency_msec=20", LoopbackOwner{1, 2, 3}},
        // Owners that do not read as one.
        {"sink_input_properties=kv.owner=12:34", std::nullopt},
        {"sink_input_properties=kv.owner=0:1:2", std::nullopt},
        {"sink_input_properties=kv.owner=-5:1:2", std::nullopt},
        {"sink_input_properties=kv.owner=1:2:3x", std::nullopt},
        {"sink_input_properties=kv.owner=1::3", std::nullopt},
        {"sink_input_properties=kv.owner=99999999999999999999999:1:2", std::nullopt},
        {"sink_input_properties=kv.owner=", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(loopback_owner(c.arguments), c.want) << c.arguments;
    // Without an owner to write, the loopback is loaded without one.
    EXPECT_EQ(loopback_owner(loopback_arguments("kelvo_radio", std::nullopt)), std::nullopt);
}

// The source's name goes into the module's arguments unquoted: only names of the characters the
// sound servers give their devices are passed on.
TEST(LoopbackArguments, TakeOnlySourceNamesThatCannotEndTheArgument) {
    const struct {
        std::string name;
        bool taken;
    } cases[] = {
        {"alsa_input.usb-KELVO_Radio_KR-01-00.analog-stereo", true},
        {"bluez_source.00:1A:7D:DA:71:13.a2dp_source", true},
        {"kelvo_radio_t1", true},
        {"a", true},
        {"", false},
        {"kelvo radio", false},
        {"x sink=other_output", false},
        {"x\" sink=\"other_output", false},
        {"it's", false},
        {"a=b", false},
        {"tab\there", false},
        {"line\nbreak", false},
        {"slash/name", false},
        {"back\\slash", false},
        {"r\xC3\xA4"
         "dio",
         false},
        {std::string("nul\0byte", 8), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_sound_server_name(c.name), c.taken) << quoted_for_display(c.name);
        if (c.taken) {
            EXPECT_EQ(loopback_arguments(c.name, std::nullopt).rfind("source=" + c.name + " ", 0),
                      0u);
        }
    }
}

TEST(LoopbackArguments, ANameIsShownInAFailureWithWhatCannotBePrintedSpelledOut) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"kelvo radio", "\"kelvo radio\""},
        {"x\" sink=\"y", "\"x\\x22 sink=\\x22y\""},
        {"line\nbreak\\", "\"line\\x0Abreak\\x5C\""},
        {"r\xC3\xA4"
         "dio",
         "\"r\\xC3\\xA4dio\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_for_display(c.text), c.shown);
}

// A child of this process as it saw itself, once it has ended: reaped, or (with `reap` false) a
// zombie until the test reaps it.
std::optional<LoopbackOwner> ended_child(bool reap) {
    int ends[2];
    if (::pipe(ends) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto me = this_process_as_owner();
        LoopbackOwner out = me ? *me : LoopbackOwner{};
        [[maybe_unused]] auto n = ::write(ends[1], &out, sizeof out);
        ::_exit(0);
    }
    ::close(ends[1]);
    LoopbackOwner owner;
    const bool read = pid > 0 && ::read(ends[0], &owner, sizeof owner) == sizeof owner;
    ::close(ends[0]);
    if (pid <= 0) return std::nullopt;
    siginfo_t info{};
    // Ended; with WNOWAIT it stays a zombie.
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | (reap ? 0 : WNOWAIT));
    if (!read || owner.pid != pid) return std::nullopt;
    return owner;
}

TEST(LoopbackOwner, RunsWhileItsProcessRunsAndNotOnceItEndedOrItsPidWentToAnother) {
    const auto self = this_process_as_owner();
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->pid, ::getpid());
    const auto reaped = ended_child(true);
    const auto zombie = ended_child(false);
    ASSERT_TRUE(reaped.has_value());
    ASSERT_TRUE(zombie.has_value());
    const struct {
        const char* name;
        LoopbackOwner owner;
        bool runs;
    } cases[] = {
        {"this process", *self, true},
        {"a process that ended", *reaped, false},
        {"a process that ended and was not reaped yet", *zombie, false},
        {"this pid, started at another time",
         {self->pid, self->start + 1, self->pid_namespace},
         false},
        // Looked up from here it would be another process, or none: it is left alone.
        {"a process of another pid namespace",
         {reaped->pid, reaped->start, reaped->pid_namespace + 1},
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(owner_runs(c.owner), c.runs) << c.name;
    ::waitpid(zombie->pid, nullptr, 0);
}

} // namespace
} // namespace kv::test
