// HID backend for real tuners: hidapi over hidraw. hidraw has no exclusive open, so a connection
// holds an advisory exclusive lock (flock) on the device node for its whole life; a node locked by
// another program counts as held and cannot be opened.

#include "base/unique_fd.h"
#include "device/hid_transport.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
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

class HidapiConnection final : public HidConnection {
  public:
    HidapiConnection(std::unique_ptr<NodeLock> lock, hid_device* dev, HidInterfaceInfo info)
        : lock_(std::move(lock)), dev_(dev), info_(std::move(info)) {}
    ~HidapiConnection() override { hid_close(dev_); }

    HidInterfaceInfo attributes() const override { return info_; }

    // hidraw writes are synchronous and bounded by the kernel's own USB timeout; hidapi offers no
    // shorter one for them.
    IoResult write(const proto::Report& report, std::chrono::milliseconds) override {
        int n = hid_write(dev_, report.data(), report.size());
        if (n < 0) return {IoResult::Error, "write: " + hidapi_error(dev_, "failed")};
        if (static_cast<std::size_t>(n) != report.size())
            return {IoResult::Timeout, "write: only " + std::to_string(n) + " of " +
                                           std::to_string(report.size()) + " bytes went out"};
        return IoResult::Ok;
    }

    IoResult read(proto::Report& report, std::chrono::milliseconds timeout) override {
        // hidraw hands over the payload without the report ID, which is always 0 here.
        report[0] = 0;
        int n = hid_read_timeout(dev_, report.data() + 1, report.size() - 1,
                                 static_cast<int>(timeout.count()));
        if (n < 0) return {IoResult::Error, "read: " + hidapi_error(dev_, "failed")};
        if (n == 0)
            return {IoResult::Timeout,
                    "read: no answer within " + std::to_string(timeout.count()) + " ms"};
        return IoResult::Ok;
    }

    // Drops input reports that arrived too late for the exchange that wanted them.
    void cancel() override {
        unsigned char sink[64];
        while (hid_read_timeout(dev_, sink, sizeof sink, 0) > 0) {
        }
    }

  private:
    std::unique_ptr<NodeLock> lock_;
    hid_device* dev_;
    HidInterfaceInfo info_;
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
