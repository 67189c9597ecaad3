// SPDX-License-Identifier: MIT
#include "sim/bus_server.h"

#include "base/unique_fd.h"
#include "proto/virtual_bus.h"
#include "rds/pi_code.h"
#include "sim/held_answers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kv::sim {
namespace {

// Serves the emulated tuner on Unix sockets: one takes fixed-size reports from a single client,
// the other text commands from several. One thread runs a poll loop that works on the connections,
// buffers and held answers; calls from other threads are queued as tasks, announced by a byte in a
// pipe and run on that thread, so a lock is needed for the queue alone. Report bytes are cut into
// whole reports for the model, whose replies go out at once or wait until due. The serving thread
// starts after the pipe and sockets exist and is joined before they are closed.
base::UniqueFd listen_on(const std::string& path, std::string* error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path that exactly fills sun_path is refused too, because the copy below includes the
    // terminating zero.
    if (path.size() >= sizeof addr.sun_path) {
        if (error) *error = "socket path too long: " + path;
        return {};
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return {};
    }
    ::unlink(path.c_str()); // a socket left behind by a tuner that died
    // bind fails on a path that already exists, which is why the old socket file is removed first.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 8) != 0) {
        if (error) *error = "cannot listen on " + path + ": " + std::strerror(errno);
        return {};
    }
    return fd;
}

// Repeats until everything is sent, as send may take only part of the data. MSG_NOSIGNAL turns a
// peer that has gone into an error return, where SIGPIPE would by default end the process.
bool send_all(int fd, const void* data, std::size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// Once the thread runs, connections, buffers and callbacks are worked on there, and other threads
// go through on_loop. The two paths are set in the constructor and do not change afterwards, so
// the getters read them directly.
struct BusServer::Impl {
    TunerModel& model;
    std::string dir;
    std::string label;
    std::string report_path;
    std::string control_path;

    // Valid only while the tuner is plugged in with its reports on the bus; do_replug takes a
    // valid descriptor to mean there is nothing to do.
    base::UniqueFd listen_fd;
    base::UniqueFd control_listen_fd;
    base::UniqueFd client_fd;
    // Bytes received that do not yet make a whole report.
    std::vector<std::uint8_t> client_buf;
    HeldAnswers held;
    struct ControlClient {
        base::UniqueFd fd;
        std::string buf;
    };
    std::vector<ControlClient> control_clients;
    base::UniqueFd wake_read, wake_write;

    std::thread thread;
    // Lets on_loop recognise a call made from the serving thread itself.
    std::thread::id loop_id;
    bool stopping = false;
    std::mutex tasks_mutex;
    // Tasks with different result types are wrapped as void() so that one queue can hold them;
    // tasks_mutex guards it.
    std::vector<std::packaged_task<void()>> tasks;
    std::function<void(bool)> plug_callback;
    Reports reports;
    PlugSwitch plug_switch;

    Impl(TunerModel& m, std::string d, std::string l, Reports r)
        : model(m), dir(std::move(d)), label(std::move(l)), reports(r) {
        report_path =
            dir + "/" + bus::report_socket_name(label, {proto::kVendorId, proto::kProductId});
        control_path = dir + "/" + bus::control_socket_name(label);
    }

    // Runs `fn` on the serving thread and waits for it.
    template <class F> auto on_loop(F fn) {
        using R = decltype(fn());
        // Without a running thread there is no loop to run the call, and on the serving thread
        // waiting for the loop would block forever, as when a plug callback calls back into the
        // server. In both cases the call runs directly.
        if (!thread.joinable() || std::this_thread::get_id() == loop_id) return fn();
        std::packaged_task<R()> task(std::move(fn));
        auto result = task.get_future();
        {
            std::lock_guard lock(tasks_mutex);
            // The wrapper refers to the local task, so the wait at the end must stay: returning
            // earlier would leave a dangling reference in the queue.
            tasks.emplace_back([&task] { task(); });
        }
        // Wakes poll. The byte is written after the task is queued, so the loop finds the task
        // when it wakes.
        char c = 1;
        [[maybe_unused]] auto n = ::write(wake_write.get(), &c, 1);
        return result.get();
    }

    // Clears the partial report and the held answers along with the connection, so the next client
    // neither gets replies meant for this one nor has its first report joined to leftover bytes.
    // Does nothing without a client.
    void drop_client() {
        if (!client_fd.valid()) return;
        client_fd.reset();
        client_buf.clear();
        held.clear();
        model.set_client_connected(false);
    }

    // The callback comes last and finds the model already unplugged. On a second unplug the socket
    // and the switch are left alone, but the model and the callback are told again, so a callback
    // must cope with repeated calls.
    void do_unplug() {
        drop_client();
        if (listen_fd.valid()) {
            listen_fd.reset();
            ::unlink(report_path.c_str());
        }
        if (plug_switch && plugged_elsewhere) plug_switch(false, nullptr);
        plugged_elsewhere = false;
        model.set_plugged(false);
        if (plug_callback) plug_callback(false);
    }

    // Empty when the tuner is plugged in (again), otherwise why not.
    std::string do_replug() {
        if (reports == Reports::OnBus) {
            if (listen_fd.valid()) return {};
            model.set_plugged(true);
            listen_fd = listen_on(report_path, nullptr);
            if (plug_callback) plug_callback(true);
            return listen_fd.valid() ? std::string() : "cannot listen again";
        }
        if (plugged_elsewhere) return {};
        std::string why;
        model.set_plugged(true);
        // The model is already plugged in while the switch runs, and this is taken back if the
        // switch refuses. plugged_elsewhere then stays false, so a later replug tries again.
        if (plug_switch && !plug_switch(true, &why)) {
            model.set_plugged(false);
            return why.empty() ? "cannot plug in again" : why;
        }
        plugged_elsewhere = true;
        if (plug_callback) plug_callback(true);
        return {};
    }
    // Starts out true to match start(), which sets the model plugged in.
    bool plugged_elsewhere = true; // with Reports::Elsewhere: the plug switch's state

    // The first word selects the command. Replies begin with "ok" or "error" and carry no newline;
    // serve_control adds it.
    std::string do_control(std::string_view line) {
        std::istringstream in{std::string(line)};
        std::string cmd;
        in >> cmd;
        if (cmd == "status") {
            TunerStatus s = model.status();
            std::ostringstream out;
            out << "ok freq=" << s.freq << " seek=" << s.seek_running << " antenna=" << s.antenna
                << " powered=" << s.powered << " volume=" << int(s.rx_volume)
                << " client=" << s.client_connected << " plugged=" << s.plugged
                << " hung=" << s.hung << " reports=" << s.reports
                << " slow=" << s.answer_delay.count() << " pi=";
            out << (s.pi ? rds::pi_code_text(*s.pi) : std::string("-"));
            out << " deemphasis=" << s.deemphasis_us;
            return out.str();
        }
        // The comma operator runs the action first and then yields the reply.
        if (cmd == "unplug") return do_unplug(), "ok";
        if (cmd == "replug") {
            const std::string why = do_replug();
            return why.empty() ? "ok" : "error " + why;
        }
        if (cmd == "hang") return model.set_hung(true), "ok";
        if (cmd == "unhang") return model.set_hung(false), "ok";
        if (cmd == "wrong-echo") {
            int n = 1;
            // A missing count means 1. The value is set again because a failed read of something
            // like "x" stores 0 in n.
            if (!(in >> n)) n = 1;
            if (n < 0) return "error count must not be negative";
            model.inject_wrong_echo(n);
            return "ok";
        }
        if (cmd == "audio-lost") return model.inject_audio_loss(), "ok";
        if (cmd == "slow") {
            long ms = -1;
            if (!(in >> ms) || ms < 0 || ms > 600000) return "error delay must be 0..600000 ms";
            model.set_answer_delay(std::chrono::milliseconds(ms));
            return "ok";
        }
        if (cmd == "rds-error-rate") {
            double rate = -1;
            if (!(in >> rate) || rate < 0 || rate > 1) return "error rate must be 0..1";
            model.set_rds_error_rate(rate);
            return "ok";
        }
        if (cmd == "signal") {
            long freq = -1, rssi = -1, snr = -1;
            std::string extra;
            // Reading `extra` succeeds only if a further word follows, which is a usage error. The
            // range is checked before the cast to 16 bits, where 74326 would wrap to 8790 and hit
            // a real station.
            if (!(in >> freq >> rssi >> snr) || (in >> extra) || freq < 0 || freq > 0xFFFF ||
                rssi < 0 || rssi > 127 || snr < 0 || snr > 127)
                return "error usage: signal FREQ RSSI SNR (10 kHz units, 0..127 dBuV, 0..127 dB)";
            if (!model.set_signal(static_cast<std::uint16_t>(freq), static_cast<int>(rssi),
                                  static_cast<int>(snr)))
                return "error no station on " + std::to_string(freq);
            return "ok";
        }
        if (cmd == "ta" || cmd == "pty") {
            // The two commands differ only in the upper limit of the value, the usage text and the
            // model call.
            const bool ta = cmd == "ta";
            long freq = -1, value = -1;
            std::string extra;
            if (!(in >> freq >> value) || (in >> extra) || freq < 0 || freq > 0xFFFF || value < 0 ||
                value > (ta ? 1 : 31))
                return ta ? "error usage: ta FREQ 0|1 (10 kHz units)"
                          : "error usage: pty FREQ N (10 kHz units, 0..31)";
            const auto f = static_cast<std::uint16_t>(freq);
            const bool known = ta ? model.set_traffic_announcement(f, value == 1)
                                  : model.set_programme_type(f, static_cast<std::uint8_t>(value));
            if (!known) return "error no station on " + std::to_string(freq);
            return "ok";
        }
        return "error unknown command";
    }

    // A stream keeps no report boundaries: one read may bring part of a report or several. The
    // bytes are therefore collected, and each full report is handled in order.
    void serve_client() {
        std::uint8_t buf[512];
        ssize_t n = ::recv(client_fd.get(), buf, sizeof buf, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) return;
            drop_client();
            return;
        }
        client_buf.insert(client_buf.end(), buf, buf + n);
        while (client_buf.size() >= proto::kReportSize) {
            proto::Report report;
            std::copy_n(client_buf.begin(), proto::kReportSize, report.begin());
            client_buf.erase(client_buf.begin(), client_buf.begin() + proto::kReportSize);
            auto reply = model.handle(report);
            // The model need not answer each report; without a reply the next one is taken.
            if (!reply) continue;
            // Read anew for each report, so a "slow" command takes effect from the next reply on.
            const auto delay = model.answer_delay();
            // A zero delay alone is not enough to send directly. If one reply still waits from
            // "slow 500" and "slow 0" follows, a direct send would overtake it, so the new reply
            // joins the held ones.
            if (delay.count() == 0 && held.empty()) {
                if (!send_all(client_fd.get(), reply->data(), reply->size())) {
                    drop_client();
                    // Has to leave the loop, since drop_client has closed the socket and emptied
                    // the buffer.
                    return;
                }
                continue;
            }
            held.hold(*reply, delay);
        }
    }

    // Sends the held answers that are due.
    void send_due() {
        if (!client_fd.valid()) return;
        for (const auto& report : held.take_due()) {
            if (!send_all(client_fd.get(), report.data(), report.size())) {
                drop_client();
                return;
            }
        }
    }

    // The first byte a connection receives tells whether it was accepted, before any report is
    // answered. A second client gets the busy byte and is closed when fd goes out of scope,
    // leaving the first undisturbed.
    void accept_client() {
        base::UniqueFd fd(::accept4(listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd.valid()) return;
        if (client_fd.valid()) {
            // The interface is held by another program.
            send_all(fd.get(), &bus::kBusBusy, 1);
            return;
        }
        // If this byte cannot be sent the connection is discarded and the model never hears of a
        // client.
        if (!send_all(fd.get(), &bus::kBusAccepted, 1)) return;
        client_fd = std::move(fd);
        model.set_client_connected(true);
    }

    // Reports the end through `closed` and leaves the removal to the loop, because c refers to an
    // element of control_clients.
    void serve_control(ControlClient& c, bool& closed) {
        char buf[512];
        ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
        if (n <= 0) {
            closed = true;
            return;
        }
        c.buf.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        // Answers each complete line in turn; an unfinished one waits in the buffer for the next
        // read. The size limit below thus applies to text without a newline, not to many short
        // commands.
        while ((nl = c.buf.find('\n')) != std::string::npos) {
            std::string line = c.buf.substr(0, nl);
            c.buf.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::string reply = do_control(line) + "\n";
            if (!send_all(c.fd.get(), reply.data(), reply.size())) {
                closed = true;
                return;
            }
        }
        if (c.buf.size() > 4096) closed = true; // not a control client
    }

    void loop() {
        loop_id = std::this_thread::get_id();
        while (!stopping) {
            // Rebuilt each round because connections come and go. The positions are fixed: 0 the
            // pipe, 1 and 2 the control and report listeners, 3 the client, and control clients
            // from 4 on. Absent ones keep their slot so that the numbering holds.
            std::vector<pollfd> fds;
            fds.push_back({wake_read.get(), POLLIN, 0});
            fds.push_back({control_listen_fd.get(), POLLIN, 0});
            fds.push_back({listen_fd.get(), POLLIN, 0});
            fds.push_back({client_fd.get(), POLLIN, 0});
            for (auto& c : control_clients) fds.push_back({c.fd.get(), POLLIN, 0});
            // The timeout lets poll return without traffic when a held answer falls due.
            if (::poll(fds.data(), fds.size(), held.poll_timeout_ms()) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            send_due();
            if (fds[0].revents) {
                char sink[64];
                // The pipe is read before the queue is taken. In the opposite order, a task queued
                // in between would lose its wake-up byte and wait for some other event.
                [[maybe_unused]] auto n = ::read(wake_read.get(), sink, sizeof sink);
                std::vector<std::packaged_task<void()>> run;
                {
                    std::lock_guard lock(tasks_mutex);
                    // Takes the tasks out under the lock and runs them without it, so other
                    // threads can queue more meanwhile.
                    run.swap(tasks);
                }
                for (auto& t : run) t();
            }
            // A task such as unplug may have closed or replaced the descriptor since poll, so the
            // event counts only if the same one is still in use. The client is served before the
            // listener: if it has hung up, its place is free for one waiting to connect.
            if (fds[3].revents && client_fd.valid() && client_fd.get() == fds[3].fd) serve_client();
            if (fds[2].revents && listen_fd.valid() && listen_fd.get() == fds[2].fd)
                accept_client();
            if (fds[1].revents) {
                base::UniqueFd fd(
                    ::accept4(control_listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (fd.valid()) control_clients.push_back({std::move(fd), {}});
            }
            for (std::size_t i = 4; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                // Searched by descriptor, as an earlier removal in this round shifts the positions
                // in control_clients.
                for (auto it = control_clients.begin(); it != control_clients.end(); ++it) {
                    if (it->fd.get() != fds[i].fd) continue;
                    bool closed = false;
                    serve_control(*it, closed);
                    // erase invalidates the iterator, so the break must follow before the loop
                    // advances it.
                    if (closed) control_clients.erase(it);
                    break;
                }
            }
        }
    }
};

BusServer::BusServer(TunerModel& model, std::string bus_dir, std::string label, Reports reports)
    : impl_(std::make_unique<Impl>(model, std::move(bus_dir), std::move(label), reports)) {}

// Destroying a thread object that is still joinable would end the program, so the thread is joined
// first.
BusServer::~BusServer() {
    stop();
}

// Returns true at once if already running. The sockets are made before the thread, so a failure
// can be reported to the caller with nothing left to join.
bool BusServer::start(std::string* error) {
    auto& d = *impl_;
    if (d.thread.joinable()) return true;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    d.wake_read.reset(wake[0]);
    d.wake_write.reset(wake[1]);
    d.control_listen_fd = listen_on(d.control_path, error);
    if (!d.control_listen_fd.valid()) return false;
    if (d.reports == Reports::OnBus) {
        d.listen_fd = listen_on(d.report_path, error);
        if (!d.listen_fd.valid()) {
            // The control socket is already listening at this point, so its descriptor and file
            // are removed again.
            d.control_listen_fd.reset();
            ::unlink(d.control_path.c_str());
            return false;
        }
    }
    d.model.set_plugged(true);
    // An earlier stop() leaves this true, and a new loop would end at once.
    d.stopping = false;
    d.thread = std::thread([&d] { d.loop(); });
    return true;
}

// Does nothing if not running. It must not be called from the serving thread, for instance in a
// plug callback, because a thread cannot join itself.
void BusServer::stop() {
    auto& d = *impl_;
    if (!d.thread.joinable()) return;
    // Run as a task so that it also wakes poll; the loop finishes its round and then sees the
    // flag.
    d.on_loop([&d] { d.stopping = true; });
    d.thread.join();
    // With the thread joined, this thread may touch the state directly. The model is told that the
    // client has gone, but not that the tuner was unplugged.
    d.drop_client();
    d.control_clients.clear();
    if (d.listen_fd.valid()) {
        d.listen_fd.reset();
        ::unlink(d.report_path.c_str());
    }
    d.control_listen_fd.reset();
    ::unlink(d.control_path.c_str());
    d.wake_read.reset();
    d.wake_write.reset();
}

std::string BusServer::report_socket_path() const {
    return impl_->report_path;
}
std::string BusServer::control_socket_path() const {
    return impl_->control_path;
}

void BusServer::unplug() {
    impl_->on_loop([this] { impl_->do_unplug(); });
}

// Drops the reason for a failure; control("replug") returns it.
void BusServer::replug() {
    impl_->on_loop([this] { impl_->do_replug(); });
}

// Runs a command as the control socket would, and returns the reply without a newline.
std::string BusServer::control(std::string_view line) {
    std::string l(line);
    return impl_->on_loop([this, l] { return impl_->do_control(l); });
}

void BusServer::set_plug_switch(PlugSwitch plug) {
    impl_->on_loop([this, p = std::move(plug)]() mutable { impl_->plug_switch = std::move(p); });
}

// While the server runs, the callback is called on the serving thread, for unplugging by method
// and by command alike. It may call the server's methods, which then run directly, but it holds up
// all clients until it returns.
void BusServer::on_plug_change(std::function<void(bool)> callback) {
    impl_->on_loop(
        [this, cb = std::move(callback)]() mutable { impl_->plug_callback = std::move(cb); });
}

// The other end of the control socket: one connection per command, closed on return. It waits for
// the answer without a time limit.
std::optional<std::string> send_control(const std::string& path, const std::string& command,
                                        std::string* error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        if (error) *error = "socket path too long: " + path;
        return std::nullopt;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (error) *error = "cannot reach " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const std::string line = command + "\n";
    // A partial send counts as a failure too, since the server acts only on a whole line.
    if (::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(line.size())) {
        if (error) *error = "cannot send to " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Reads up to the first newline. If the connection ends earlier, whatever has arrived is
    // returned, possibly an empty string, and not nullopt.
    std::string answer;
    char c;
    while (::recv(fd.get(), &c, 1, 0) == 1 && c != '\n') answer += c;
    return answer;
}

} // namespace kv::sim
