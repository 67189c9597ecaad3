// SPDX-License-Identifier: MIT
// HID backend for emulated tuners on the virtual bus (see proto/virtual_bus.h).

#include "base/unique_fd.h"
#include "device/hid_transport.h"
#include "proto/virtual_bus.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on fd until `deadline`; true when ready.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Rounding up keeps a fraction of a millisecond from becoming a zero wait: with 0.4 ms
        // left, poll gets 1 rather than 0. A deadline already past is clamped to 0, which still
        // polls once, because poll takes a negative timeout as "wait forever".
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0) left = std::chrono::milliseconds(0);
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(left.count()));
        // A hangup or socket error also counts as ready, since poll reports those unasked; the
        // send or recv that follows then finds out what happened.
        if (n > 0) return true;
        if (n == 0) return false;
        // A signal only restarts the wait, and the time left is worked out again from the same
        // deadline, so repeated signals cannot stretch it.
        if (errno != EINTR) return false;
    }
}

// One emulated tuner over a connected stream socket. A stream keeps no report boundaries, so
// write() and read() both count bytes until a whole report has moved.
class BusConnection final : public HidConnection {
  public:
    // owner_ is looked up from info_.path, not from the moved-from parameter, so info_ must stay
    // declared before owner_.
    BusConnection(base::UniqueFd fd, HidInterfaceInfo info)
        : fd_(std::move(fd)), info_(std::move(info)), owner_(emulated_owner_of_socket(info_.path)) {
    }

    HidInterfaceInfo attributes() const override { return info_; }
    // The emulator names its report socket on its capture device.
    CaptureOwner capture_owner() const override { return owner_; }

    IoResult write(const proto::Report& report, std::chrono::milliseconds timeout) override {
        drop_waiting_input();
        // One deadline covers all the partial sends together; a tuner that takes a few bytes at a
        // time gets no fresh timeout for each.
        auto deadline = Clock::now() + timeout;
        std::size_t done = 0;
        while (done < report.size()) {
            if (!wait_ready(fd_.get(), POLLOUT, deadline))
                return {IoResult::Timeout, "write: the tuner took nothing within " +
                                               std::to_string(timeout.count()) + " ms"};
            // MSG_NOSIGNAL turns a send to a closed peer into EPIPE, handled below, where SIGPIPE
            // would by default end the whole program.
            ssize_t n = ::send(fd_.get(), report.data() + done, report.size() - done, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                if (errno == EPIPE || errno == ECONNRESET)
                    return {IoResult::Error, "write: the tuner was unplugged"};
                return {IoResult::Error, std::string("write: ") + std::strerror(errno)};
            }
            // If 20 of 33 bytes went out, the next round sends the remaining 13 from offset 20.
            done += static_cast<std::size_t>(n);
        }
        return IoResult::Ok;
    }

    IoResult read(proto::Report& report, std::chrono::milliseconds timeout) override {
        auto deadline = Clock::now() + timeout;
        std::size_t done = 0;
        while (done < report.size()) {
            if (!wait_ready(fd_.get(), POLLIN, deadline))
                return {IoResult::Timeout,
                        "read: no answer within " + std::to_string(timeout.count()) + " ms"};
            ssize_t n = ::recv(fd_.get(), report.data() + done, report.size() - done, 0);
            // The loop never asks for zero bytes, so a result of 0 can only mean that the other
            // end closed.
            if (n == 0) return {IoResult::Error, "read: the tuner was unplugged"};
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return {IoResult::Error, std::string("read: ") + std::strerror(errno)};
            }
            done += static_cast<std::size_t>(n);
        }
        return IoResult::Ok;
    }

    // Socket transfers are synchronous, so nothing is in flight; what can be left is the part of
    // a late answer that already arrived. Drop it so the next exchange reads a whole report.
    void cancel() override { drop_waiting_input(); }

  private:
    // The socket itself is blocking, so MSG_DONTWAIT is what ends the loop once nothing is
    // waiting. A closed or failed socket ends it too, without a report; the next transfer meets
    // that condition itself.
    void drop_waiting_input() {
        std::uint8_t sink[256];
        while (::recv(fd_.get(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }

    base::UniqueFd fd_;
    HidInterfaceInfo info_;
    CaptureOwner owner_; // read at the open: the socket goes when the tuner is unplugged
};

class BusBackend final : public HidBackend {
  public:
    explicit BusBackend(bus::BusDir dir) : dir_(std::move(dir)) {}

    std::vector<HidInterfaceInfo> enumerate() override {
        std::vector<HidInterfaceInfo> found;
        // A folder that is not this user's own is not looked into: its sockets could be anyone's.
        const auto checked = bus::check_bus_dir(dir_, base::WhenMissing::Leave);
        // Set anew at each enumeration, so an old refusal does not outlive a later good check. A
        // check that fails with another verdict lists nothing and leaves the reason empty.
        refusal_ = checked.verdict == base::PathCheck::Verdict::Refused ? checked.reason : "";
        if (!checked) return found;
        std::error_code ec;
        // The error_code forms keep a folder that vanishes midway from throwing; the listing stops
        // there and keeps what it found.
        for (auto it = std::filesystem::directory_iterator(dir_.path, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            auto name = it->path().filename().string();
            if (auto ids = bus::parse_report_socket_name(name))
                found.push_back({ids->vendor_id, ids->product_id, it->path().string()});
        }
        // Directory order is unspecified, so sorting makes the listing repeatable. Paths compare
        // as text: "a10" comes before "a2".
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return a.path < b.path; });
        return found;
    }

    HidOpenResult open(const std::string& path) override {
        // The IDs come from the socket's file name, and the connection later reports these same
        // IDs as its attributes.
        auto ids = bus::parse_report_socket_name(std::filesystem::path(path).filename().string());
        if (!ids) return {nullptr, "not a tuner's report socket"};
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The comparison leaves room for the terminating null that the copy below includes: with a
        // 108-byte sun_path, 107 characters fit and 108 are refused.
        if (path.size() >= sizeof addr.sun_path) return {nullptr, "the socket's path is too long"};
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.valid()) return {nullptr, std::string("socket: ") + std::strerror(errno)};
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return {nullptr, std::string("connect: ") + std::strerror(errno)};
        // The tuner says whether it takes us; a tuner that says nothing in time is not usable.
        char answer = 0;
        // A successful connect only means that the listener's queue took the connection, so the
        // tuner's own answer is awaited separately, for at most a second.
        if (!wait_ready(fd.get(), POLLIN, Clock::now() + std::chrono::milliseconds(1000)))
            return {nullptr, "the tuner did not answer the connection"};
        ssize_t n = ::recv(fd.get(), &answer, 1, 0);
        if (n == 1 && answer == bus::kBusBusy) return {nullptr, "held by another program"};
        // A tuner that hangs up without answering gives n == 0 and ends here as well.
        if (n != 1 || answer != bus::kBusAccepted)
            return {nullptr, "the tuner refused the connection"};
        return {std::make_unique<BusConnection>(
                    std::move(fd), HidInterfaceInfo{ids->vendor_id, ids->product_id, path}),
                {}};
    }

    std::string refusal() const override { return refusal_; }

  private:
    bus::BusDir dir_;
    std::string refusal_;
};

} // namespace

std::shared_ptr<HidBackend> make_bus_backend(bus::BusDir bus_dir) {
    return std::make_shared<BusBackend>(std::move(bus_dir));
}

std::shared_ptr<HidBackend> make_bus_backend(std::string bus_dir) {
    return make_bus_backend(bus::BusDir{std::move(bus_dir), bus::BusDirOrigin::Chosen});
}

std::vector<std::shared_ptr<HidBackend>> default_hid_backends() {
    // The order matters: OpenFMRadioData takes the first matching tuner it can open, so a real one
    // is preferred to an emulated one.
    return {make_hidapi_backend(), make_bus_backend(bus::default_bus_dir())};
}

} // namespace kv
