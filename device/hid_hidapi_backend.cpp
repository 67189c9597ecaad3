// SPDX-License-Identifier: MIT
// HID backend for real tuners: hidapi over hidraw. hidraw has no exclusive open, so a connection
// holds an advisory exclusive lock (flock) on the device node for its whole life; a node locked by
// another program counts as held and cannot be opened.

#include "base/unique_fd.h"
#include "device/hid_transport.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace kv {
namespace {

// hidapi's last error for `dev` (or for the last open when null), as narrow text.
std::string hidapi_error(hid_device* dev, const char* fallback) {
    const wchar_t* w = hid_error(dev);
    if (!w || !*w) return fallback;
    std::string out;
    for (; *w; ++w) out.push_back(*w < 0x80 ? static_cast<char>(*w) : '?');
    return out;
}

class NodeLock {
  public:
    // Closing the descriptor (with the lock) releases the lock.
    explicit NodeLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        if (!fd_.valid()) {
            failure_ = std::strerror(errno);
        } else if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            failure_ = errno == EWOULDBLOCK ? "held by another program" : std::strerror(errno);
            fd_.reset();
        }
    }
    bool held() const { return fd_.valid(); }
    // Why the lock is not held; empty when it is.
    const std::string& failure() const { return failure_; }

  private:
    base::UniqueFd fd_;
    std::string failure_;
};

// Carries hid_write calls on a thread of its own, so that a write can be given up after its
// timeout: hidraw writes are synchronous and bounded only by the kernel's own USB timeout (5 s),
// and nothing can abandon one once it is under way. The thread keeps its own copy of the report,
// and one write goes out at a time: a write that finds the previous one still under way waits
// for it within its own timeout.
class BoundedWriter {
  public:
    explicit BoundedWriter(hid_device* dev) : dev_(dev), thread_([this] { serve(); }) {}
    ~BoundedWriter() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join(); // a write still under way ends within the kernel's timeout
    }
    BoundedWriter(const BoundedWriter&) = delete;
    BoundedWriter& operator=(const BoundedWriter&) = delete;

    IoResult write(const proto::Report& report, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const std::string in_time = " within " + std::to_string(timeout.count()) + " ms";
        std::unique_lock lock(mutex_);
        if (!cv_.wait_until(lock, deadline, [this] { return !busy_; }))
            return {IoResult::Timeout, "write: the previous report was still going out" + in_time};
        job_ = report;
        busy_ = true;
        cv_.notify_all();
        if (!cv_.wait_until(lock, deadline, [this] { return !busy_; }))
            return {IoResult::Timeout, "write: the tuner took nothing" + in_time};
        if (written_ < 0) return {IoResult::Error, "write: " + error_};
        if (static_cast<std::size_t>(written_) != report.size())
            return {IoResult::Timeout, "write: only " + std::to_string(written_) + " of " +
                                           std::to_string(report.size()) + " bytes went out"};
        return IoResult::Ok;
    }

  private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return quit_ || (busy_ && !taken_); });
            if (quit_) return;
            taken_ = true;
            proto::Report report = job_;
            lock.unlock();
            int n = hid_write(dev_, report.data(), report.size());
            std::string why = n < 0 ? hidapi_error(dev_, "failed") : std::string();
            lock.lock();
            written_ = n;
            error_ = std::move(why);
            busy_ = false;
            taken_ = false;
            cv_.notify_all();
        }
    }

    hid_device* dev_;
    std::mutex mutex_;
    std::condition_variable cv_;
    proto::Report job_{};
    bool busy_ = false;  // a report waits or goes out
    bool taken_ = false; // the thread has it
    bool quit_ = false;
    int written_ = 0;
    std::string error_;
    std::thread thread_;
};

class HidapiConnection final : public HidConnection {
  public:
    HidapiConnection(std::unique_ptr<NodeLock> lock, hid_device* dev, HidInterfaceInfo info)
        : lock_(std::move(lock)), dev_(dev), info_(std::move(info)),
          owner_(usb_owner_of_hidraw(info_.path)), writer_(std::make_unique<BoundedWriter>(dev)) {}
    ~HidapiConnection() override {
        writer_.reset(); // no write may outlive the device
        hid_close(dev_);
    }

    HidInterfaceInfo attributes() const override { return info_; }
    // The USB device the hidraw node hangs on, read at the open: the node goes with an unplug.
    CaptureOwner capture_owner() const override { return owner_; }

    IoResult write(const proto::Report& report, std::chrono::milliseconds timeout) override {
        drop_waiting_input();
        return writer_->write(report, timeout);
    }

    IoResult read(proto::Report& report, std::chrono::milliseconds timeout) override {
        // hidraw hands over the payload without the report ID, which is always 0 here.
        report[0] = 0;
        const std::size_t want = report.size() - 1;
        int n = hid_read_timeout(dev_, report.data() + 1, want, static_cast<int>(timeout.count()));
        if (n < 0) return {IoResult::Error, "read: " + hidapi_error(dev_, "failed")};
        if (n == 0)
            return {IoResult::Timeout,
                    "read: no answer within " + std::to_string(timeout.count()) + " ms"};
        // The rest of the buffer would still hold the previous answer.
        if (static_cast<std::size_t>(n) != want)
            return {IoResult::Error, "read: a short report of " + std::to_string(n) + " of " +
                                         std::to_string(want) + " bytes"};
        return IoResult::Ok;
    }

    // A write under way goes on by itself (see BoundedWriter); what can be left is a late answer.
    void cancel() override { drop_waiting_input(); }

  private:
    // Input reports that arrived too late for the exchange that wanted them.
    void drop_waiting_input() {
        unsigned char sink[64];
        while (hid_read_timeout(dev_, sink, sizeof sink, 0) > 0) {
        }
    }

    std::unique_ptr<NodeLock> lock_;
    hid_device* dev_;
    HidInterfaceInfo info_;
    CaptureOwner owner_;
    std::unique_ptr<BoundedWriter> writer_;
};

class HidapiBackend final : public HidBackend {
  public:
    HidapiBackend() {
        static std::once_flag once;
        std::call_once(once, [] { hid_init(); });
    }

    std::vector<HidInterfaceInfo> enumerate() override {
        std::vector<HidInterfaceInfo> found;
        hid_device_info* list = hid_enumerate(0, 0);
        for (auto* d = list; d; d = d->next)
            if (d->path) found.push_back({d->vendor_id, d->product_id, d->path});
        hid_free_enumeration(list);
        return found;
    }

    HidOpenResult open(const std::string& path) override {
        auto lock = std::make_unique<NodeLock>(path);
        if (!lock->held()) return {nullptr, lock->failure()};
        hid_device* dev = hid_open_path(path.c_str());
        if (!dev) return {nullptr, hidapi_error(nullptr, "hidapi could not open it")};
        HidInterfaceInfo info{0, 0, path};
        if (hid_device_info* di = hid_get_device_info(dev)) {
            info.vendor_id = di->vendor_id;
            info.product_id = di->product_id;
        }
        return {std::make_unique<HidapiConnection>(std::move(lock), dev, std::move(info)), {}};
    }
};

} // namespace

std::shared_ptr<HidBackend> make_hidapi_backend() {
    return std::make_shared<HidapiBackend>();
}

} // namespace kv
