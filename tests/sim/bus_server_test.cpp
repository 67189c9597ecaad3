// SPDX-License-Identifier: MIT
// The emulated tuner on the virtual bus, reached through its sockets in real time: a slow tuner
// holds its answers back, in order.

#include "proto/kv_reports.h"
#include "proto/si47xx.h"
#include "proto/virtual_bus.h"
#include "sim/bus_server.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tied_child.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv::sim {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// One connection to a Unix stream socket.
class SocketClient {
  public:
    // A failed connection does not throw. It leaves fd_ at -1, so connected() says false and
    // send() refuses, and the test has to check for itself.
    explicit SocketClient(const std::string& path) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // sun_path is a fixed array and the copy below takes the closing NUL too, so a path
        // exactly as long as the array is already too long.
        if (path.size() >= sizeof addr.sun_path) return;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~SocketClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const void* data, std::size_t size) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would end the whole test process. A partial write counts as a failure too, since the
        // rest is not sent later.
        return fd_ >= 0 && ::send(fd_, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    }
    // Exactly `size` bytes, or false when they have not all come within `limit`.
    bool receive(void* out, std::size_t size, std::chrono::milliseconds limit) {
        auto* p = static_cast<char*>(out);
        // The deadline is fixed once for the whole read, so bytes that trickle in cannot stretch
        // the limit.
        const auto deadline = Steady::now() + limit;
        while (size > 0) {
            // The cast drops fractions: with less than 1 ms left the count is 0 and the read gives
            // up without polling.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
            // poll() ignores a negative descriptor, so on a client that never connected this waits
            // out the limit and then returns false.
            pollfd pfd{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
                return false;
            const ssize_t n = ::recv(fd_, p, size, 0);
            // Zero means the peer has closed, negative is an error. Bytes that came before it stay
            // in `out`, but the caller is told false.
            if (n <= 0) return false;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    // One control command and its answer line.
    std::string command(const std::string& line) {
        // The answer is read one byte at a time up to the newline, so nothing after the line is
        // taken off the stream. The 3 s limit holds per byte. On a timeout or a close, what has
        // come so far is returned, which may be an empty string.
        const std::string sent = line + "\n";
        if (!send(sent.data(), sent.size())) return "(not sent)";
        std::string answer;
        char c = 0;
        while (receive(&c, 1, 3000ms) && c != '\n') answer += c;
        return answer;
    }

  private:
    int fd_ = -1;
};

// The code goes into byte 1 and the rest stays zero. Answers carry the code back in the same byte,
// which is how the tests tell which request an answer belongs to.
proto::Report mcu_request(std::uint8_t code) {
    proto::Report r{};
    r[1] = code;
    return r;
}

// The tuner's client: requests out, and the time each answer came.
struct Answer {
    std::uint8_t echo = 0;
    // Read from the steady clock after the whole report is in.
    Steady::time_point at;
};

class TunerClient {
  public:
    // The server's greeting byte has to be taken off the stream before any report is read; left
    // there, it would shift the reports that follow by one byte. A timeout or another byte leaves
    // accepted_ false.
    explicit TunerClient(const std::string& report_path) : socket_(report_path) {
        char hello = 0;
        accepted_ = socket_.receive(&hello, 1, 3000ms) && hello == bus::kBusAccepted;
    }
    bool accepted() const { return accepted_; }
    // Does not wait for the answer, so several requests can be under way at once. The time
    // returned is the zero point that the tests measure delays from.
    Steady::time_point send(std::uint8_t code) {
        const auto r = mcu_request(code);
        EXPECT_TRUE(socket_.send(r.data(), r.size()));
        return Steady::now();
    }
    // Returns nothing on a timeout or a closed connection. The default limit is far above the
    // longest delay set here, 600 ms, so a held answer is not mistaken for a lost one.
    std::optional<Answer> answer(std::chrono::milliseconds limit = 5000ms) {
        proto::Report r{};
        if (!socket_.receive(r.data(), r.size(), limit)) return std::nullopt;
        return Answer{r[1], Steady::now()};
    }

  private:
    SocketClient socket_;
    bool accepted_ = false;
};

class SlowTuner : public ::testing::Test {
  protected:
    // The ASSERT macros cannot be used in a constructor, so a failed start is recorded with
    // ADD_FAILURE and the test body still runs.
    SlowTuner() : model(TunerOptions{}, clock), server(model, dir.str(), "slow") {
        std::string error;
        if (!server.start(&error)) ADD_FAILURE() << error;
    }

    // The order of these members matters: the server is built from the directory and the model,
    // and the model from the clock. Destruction runs backwards, so the server goes first and the
    // directory last.
    test::TempDir dir;
    base::ScaledClock clock;
    TunerModel model;
    BusServer server;
};

TEST_F(SlowTuner, EachAnswerComesAfterTheDelayAndInOrder) {
    TunerClient client(server.report_socket_path());
    ASSERT_TRUE(client.accepted());
    model.set_answer_delay(600ms);
    // Three different codes, so that the echoes show the order of the answers.
    const std::uint8_t codes[] = {proto::STM32_GET_FW_VERSION, proto::STM32_GET_LAST_STATION,
                                  proto::STM32_CHECK_ANTENNA};
    std::vector<Steady::time_point> sent;
    // All three requests go out before the first answer is read, so the tuner has several answers
    // to hold at the same time.
    for (auto code : codes) sent.push_back(client.send(code));
    for (std::size_t i = 0; i < std::size(codes); ++i) {
        auto a = client.answer();
        ASSERT_TRUE(a) << "answer " << i;
        EXPECT_EQ(a->echo, codes[i]) << "answer " << i;
        // Measured from the request's own send time, so the second and third answers must be held
        // for the full delay as well.
        EXPECT_GE(a->at - sent[i], 600ms) << "answer " << i << " came early";
    }
    // Once ended, answers come at once again.
    model.set_answer_delay(0ms);
    const auto at = client.send(proto::STM32_GET_FW_VERSION);
    auto a = client.answer();
    ASSERT_TRUE(a);
    // Half of the delay used before: room for a busy machine, yet too short for an answer that was
    // still held for 600 ms.
    EXPECT_LT(a->at - at, 300ms);
}

TEST_F(SlowTuner, AnAnswerAfterTheDelayEndsStillWaitsForTheOnesHeldBeforeIt) {
    TunerClient client(server.report_socket_path());
    ASSERT_TRUE(client.accepted());
    EXPECT_EQ(server.control("slow 600"), "ok");
    const auto first_sent = client.send(proto::STM32_GET_LAST_STATION);
    // Taken in by the tuner, and held, before the delay ends.
    ASSERT_TRUE(test::eventually([&] { return model.status().reports == 1; }));
    EXPECT_EQ(server.control("slow 0"), "ok");
    // This request comes in with no delay set and could be answered at once. Overtaking the held
    // answer would swap the two echoes below.
    client.send(proto::STM32_GET_FW_VERSION);
    auto first = client.answer();
    auto second = client.answer();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->echo, proto::STM32_GET_LAST_STATION);
    EXPECT_EQ(second->echo, proto::STM32_GET_FW_VERSION);
    // Setting the delay to 0 does not shorten the wait of an answer already held.
    EXPECT_GE(first->at - first_sent, 600ms);
}

TEST_F(SlowTuner, TheControlCommandTakesMillisecondsAndShowsInStatus) {
    // The accepted value comes first, so a refused line that still changed the delay would show in
    // the check after the loop. 600001 is one past the end of the range.
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"slow 250", "ok"},
        {"slow", "error delay must be 0..600000 ms"},
        {"slow -5", "error delay must be 0..600000 ms"},
        {"slow soon", "error delay must be 0..600000 ms"},
        {"slow 600001", "error delay must be 0..600000 ms"},
    };
    for (const auto& c : cases) EXPECT_EQ(server.control(c.line), c.answer) << c.line;
    EXPECT_EQ(model.answer_delay(), 250ms); // the refused ones changed nothing
    // The leading space ties the match to the start of a key, so a longer key that ends in "slow"
    // would not pass.
    EXPECT_NE(server.control("status").find(" slow=250"), std::string::npos);
    EXPECT_EQ(server.control("slow 0"), "ok");
    EXPECT_NE(server.control("status").find(" slow=0"), std::string::npos);
}

TEST_F(SlowTuner, TheSignalCommandSetsAStationsSignal) {
    // Frequencies are in 10 kHz units, so 10150 is 101.50 MHz. Each refused line breaks one thing:
    // no such station, a missing SNR, an RSSI one over its limit, a word too many, a frequency
    // with a decimal point.
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"signal 10150 30 12", "ok"},
        {"signal 10000 30 12", "error no station on 10000"},
        {"signal 10150 30",
         "error usage: signal FREQ RSSI SNR (10 kHz units, 0..127 dBuV, 0..127 dB)"},
        {"signal 10150 128 12",
         "error usage: signal FREQ RSSI SNR (10 kHz units, 0..127 dBuV, 0..127 dB)"},
        {"signal 10150 30 12 extra",
         "error usage: signal FREQ RSSI SNR (10 kHz units, 0..127 dBuV, 0..127 dB)"},
        {"signal 101.5 30 12",
         "error usage: signal FREQ RSSI SNR (10 kHz units, 0..127 dBuV, 0..127 dB)"},
    };
    for (const auto& c : cases) EXPECT_EQ(server.control(c.line), c.answer) << c.line;
    // The refused ones changed nothing: 101.5 reads what the accepted one set.
    proto::Report antenna{};
    antenna[1] = proto::STM32_ANT_ON;
    ASSERT_TRUE(model.handle(antenna));
    proto::Report tune{};
    tune[1] = proto::SI47_PASSTHROUGH;
    tune[2] = si47::FM_TUNE_FREQ;
    // High byte first: 10150 is 0x27A6, so 0x27 and then 0xA6.
    tune[4] = 10150 >> 8;
    tune[5] = 10150 & 0xFF;
    ASSERT_TRUE(model.handle(tune));
    proto::Report rsq{};
    rsq[1] = proto::SI47_PASSTHROUGH;
    rsq[2] = si47::FM_RSQ_STATUS;
    const auto r = model.handle(rsq);
    ASSERT_TRUE(r);
    // Bytes 4 and 5 of the receiver's own response are RSSI and SNR; the offset skips what the
    // report puts before it. 30 and 12 come from the accepted line, so the 128 was not stored.
    EXPECT_EQ((*r)[proto::kPassRespOffset + 4], 30);
    EXPECT_EQ((*r)[proto::kPassRespOffset + 5], 12);
}

// A tuner whose reports travel elsewhere (a USB gadget) keeps only its control socket on the bus,
// and its unplug and replug go through its plug switch; a replug that the switch refuses leaves it
// unplugged and says why.
TEST(ReportsElsewhere, OnlyTheControlSocketAndThePlugSwitchDoesTheUnplugging) {
    test::TempDir dir;
    base::ScaledClock clock;
    TunerModel model(TunerOptions{}, clock);
    BusServer server(model, dir.str(), "usb", Reports::Elsewhere);
    std::vector<bool> switched;
    bool refuse = false;
    // Calls are logged before the refusal is decided, so the log tells a switch that was not
    // called from one that was called and said no.
    server.set_plug_switch([&](bool plugged, std::string* why) {
        switched.push_back(plugged);
        if (plugged && refuse) {
            *why = "the controller is gone";
            return false;
        }
        return true;
    });
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    EXPECT_TRUE(std::filesystem::exists(server.control_socket_path()));
    EXPECT_FALSE(std::filesystem::exists(server.report_socket_path()));
    const auto plugged = [&] { return model.status().plugged; };

    const struct {
        const char* line;
        bool refuse;
        const char* answer;
        bool plugged;
        // The list is cumulative. The refused replug adds a `true` while the tuner stays
        // unplugged, so the next replug calls the switch again and the last row ends in two of
        // them.
        std::vector<bool> switched; // the switch's calls so far
    } steps[] = {
        {"unplug", false, "ok", false, {false}},
        {"unplug", false, "ok", false, {false}}, // unplugged already: the switch is left alone
        {"replug", false, "ok", true, {false, true}},
        {"replug", false, "ok", true, {false, true}},
        {"unplug", false, "ok", false, {false, true, false}},
        {"replug", true, "error the controller is gone", false, {false, true, false, true}},
        {"replug", false, "ok", true, {false, true, false, true, true}},
    };
    for (const auto& step : steps) {
        // Must be set before the command runs, because the switch reads it by reference during
        // control().
        refuse = step.refuse;
        EXPECT_EQ(server.control(step.line), step.answer) << step.line;
        EXPECT_EQ(plugged(), step.plugged) << step.line;
        EXPECT_EQ(switched, step.switched) << step.line;
    }
    // Replugging must not bring up a report socket either.
    EXPECT_FALSE(std::filesystem::exists(server.report_socket_path()));
}

// kelvo-tuner-sim in its own process, made slow through its control socket.
TEST(SlowTunerProcess, HoldsAnswersAsToldOnTheControlSocket) {
    test::TempDir dir;
    const pid_t pid =
        test::spawn_tied_child({KELVO_TUNER_SIM_PATH, "--bus", dir.str(), "--label", "proc"},
                               dir.file("sim.out"), dir.file("sim.err"));
    ASSERT_GT(pid, 0);
    const std::string report_path =
        dir.file(bus::report_socket_name("proc", {proto::kVendorId, proto::kProductId}));
    const std::string control_path = dir.file(bus::control_socket_name("proc"));
    // SocketClient tries to connect once and does not retry, so both sockets have to exist before
    // the clients are made.
    const bool up = test::eventually(
        [&] {
            return std::filesystem::exists(report_path) && std::filesystem::exists(control_path);
        },
        5000ms);
    if (up) {
        SocketClient control(control_path);
        TunerClient client(report_path);
        ASSERT_TRUE(client.accepted());
        // Waiting for "ok" before the request is sent makes sure that the delay is in force when
        // the request arrives on the other socket.
        EXPECT_EQ(control.command("slow 500"), "ok");
        const auto sent = client.send(proto::STM32_GET_FW_VERSION);
        auto a = client.answer();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->echo, proto::STM32_GET_FW_VERSION);
        EXPECT_GE(a->at - sent, 500ms);
        EXPECT_EQ(control.command("slow 0"), "ok");
        const auto again = client.send(proto::STM32_GET_FW_VERSION);
        a = client.answer();
        ASSERT_TRUE(a);
        EXPECT_LT(a->at - again, 300ms);
    } else {
        // Not fatal, so a child that failed to come up is still signalled and waited for below.
        ADD_FAILURE() << "the emulator did not come up";
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The process has to catch SIGTERM and exit with 0. Had the signal itself ended it, WIFEXITED
    // would be false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

} // namespace
} // namespace kv::sim
