// SPDX-License-Identifier: MIT
#include "sim/usb_gadget.h"

#include "base/unique_fd.h"
#include "proto/kv_reports.h"
#include "sim/held_answers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kv::sim {
namespace {

namespace fs = std::filesystem;

// A vendor-defined application collection with one 32-byte input and one 32-byte output report,
// no report IDs: what the tuner's firmware announces.
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF, // Usage Page (vendor defined 0xFF00)
    0x09, 0x01,       // Usage (1)
    0xA1, 0x01,       // Collection (Application)
    0x09, 0x02,       //   Usage (2)
    0x15, 0x00,       //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x20,       //   Report Count (32)
    0x81, 0x02,       //   Input (Data, Variable, Absolute)
    0x09, 0x03,       //   Usage (3)
    0x15, 0x00,       //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x20,       //   Report Count (32)
    0x91, 0x02,       //   Output (Data, Variable, Absolute)
    0xC0,             // End Collection
};
static_assert(UsbGadget::kReportLength + 1 == proto::kReportSize);

constexpr const char* kFunction = "functions/hid.tuner";
constexpr const char* kConfig = "configs/c.1";
constexpr const char* kLink = "configs/c.1/hid.tuner";

// Writes `value` into the configfs or sysfs attribute `path`; false, with why, when it fails.
bool write_attribute(const fs::path& path, std::string_view value, std::string* error) {
    base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.valid()) {
        const ssize_t n = ::write(fd.get(), value.data(), value.size());
        if (n == static_cast<ssize_t>(value.size()) && fd.close()) return true;
    }
    if (error) *error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
}

bool make_folder(const fs::path& path, std::string* error) {
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    if (error) *error = "cannot make " + path.string() + ": " + std::strerror(errno);
    return false;
}

std::string read_line(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

struct UsbGadget::Impl {
    TunerModel& model;
    fs::path folder; // the gadget's own folder in configfs
    std::string serial;
    std::string controller;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool quit = false;
    bool handover = false; // `next_node` waits for the serving thread to take it
    base::UniqueFd next_node;
    std::string node_path; // under `mutex`
    base::UniqueFd wake_read, wake_write;
    std::thread thread;

    Impl(TunerModel& m, std::string name, std::string s)
        : model(m), folder(fs::path(kGadgetFolder) / name), serial(std::move(s)) {}

    void wake() const {
        const char c = 1;
        [[maybe_unused]] auto n = ::write(wake_write.get(), &c, 1);
    }

    // Removes the gadget, whatever of it there is; unbinding first.
    void remove() {
        std::error_code ec;
        if (!fs::exists(folder, ec)) return;
        write_attribute(folder / "UDC", "\n", nullptr);
        ::unlink((folder / kLink).c_str());
        for (const auto* sub :
             {"configs/c.1/strings/0x409", kConfig, kFunction, "strings/0x409", ""})
            ::rmdir((folder / sub).c_str());
    }

    // No manufacturer string: usbhid would put it before the product's in the device's name.
    bool make(std::string* error) {
        const fs::path f = folder;
        std::ostringstream descriptor;
        descriptor.write(reinterpret_cast<const char*>(kReportDescriptor),
                         sizeof kReportDescriptor);
        char vendor[8], product[8];
        std::snprintf(vendor, sizeof vendor, "0x%04x", proto::kVendorId);
        std::snprintf(product, sizeof product, "0x%04x", proto::kProductId);
        return make_folder(f, error) && write_attribute(f / "idVendor", vendor, error) &&
               write_attribute(f / "idProduct", product, error) &&
               write_attribute(f / "bcdUSB", "0x0200", error) &&
               write_attribute(f / "bcdDevice", "0x0100", error) &&
               make_folder(f / "strings/0x409", error) &&
               write_attribute(f / "strings/0x409/product", kProduct, error) &&
               write_attribute(f / "strings/0x409/serialnumber", serial, error) &&
               make_folder(f / kConfig, error) &&
               write_attribute(f / kConfig / "MaxPower", "100", error) &&
               make_folder(f / "configs/c.1/strings/0x409", error) &&
               write_attribute(f / "configs/c.1/strings/0x409/configuration", "Tuner", error) &&
               make_folder(f / kFunction, error) &&
               write_attribute(f / kFunction / "protocol", "0", error) &&
               write_attribute(f / kFunction / "subclass", "0", error) &&
               write_attribute(f / kFunction / "report_length", std::to_string(kReportLength),
                               error) &&
               write_attribute(f / kFunction / "report_desc", descriptor.str(), error) &&
               link(error);
    }

    bool link(std::string* error) {
        if (::symlink((folder / kFunction).c_str(), (folder / kLink).c_str()) == 0) return true;
        if (error)
            *error = "cannot put the HID function into the configuration: " +
                     std::string(std::strerror(errno));
        return false;
    }

    std::string current_controller() const {
        std::lock_guard lock(mutex);
        return controller;
    }

    // Binds the gadget to the controller it was bound to before, or to the first controller that
    // takes it.
    bool bind(std::string* error) {
        std::vector<std::string> controllers;
        if (const std::string bound = current_controller(); !bound.empty()) {
            controllers.push_back(bound);
        } else {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(kControllerFolder, ec))
                controllers.push_back(e.path().filename().string());
            std::sort(controllers.begin(), controllers.end());
        }
        if (controllers.empty()) {
            if (error)
                *error = std::string("no USB device controller in ") + kControllerFolder +
                         " (load dummy_hcd)";
            return false;
        }
        std::string why;
        for (const auto& c : controllers) {
            if (write_attribute(folder / "UDC", c, &why)) {
                std::lock_guard lock(mutex);
                controller = c;
                return true;
            }
        }
        if (error) *error = "cannot bind the gadget to a USB device controller: " + why;
        return false;
    }

    // The gadget's HID node, opened for the serving thread.
    base::UniqueFd open_node(std::string* path, std::string* error) {
        // "MAJOR:MINOR" of the function's character device, and its name under /dev.
        const std::string dev = read_line(folder / kFunction / "dev");
        std::string name;
        std::ifstream uevent(fs::path("/sys/dev/char") / dev / "uevent");
        for (std::string line; std::getline(uevent, line);)
            if (line.rfind("DEVNAME=", 0) == 0) name = line.substr(8);
        if (dev.empty() || name.empty()) {
            if (error) *error = "the HID function has no device node";
            return {};
        }
        *path = "/dev/" + name;
        // devtmpfs makes the node as the function is bound; give it a moment.
        for (int i = 0; i < 200; ++i) {
            base::UniqueFd fd(::open(path->c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
            if (fd.valid()) return fd;
            if (errno != ENOENT) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (error) *error = "cannot open " + *path + ": " + std::strerror(errno);
        return {};
    }

    // Gives the serving thread its node (or none: it closes the one it has) and waits until it
    // has taken it.
    void hand_over(base::UniqueFd node, std::string path) {
        std::unique_lock lock(mutex);
        next_node = std::move(node);
        node_path = std::move(path);
        handover = true;
        wake();
        changed.wait(lock, [this] { return !handover; });
    }

    void serve() {
        base::UniqueFd node;
        HeldAnswers held;
        std::deque<proto::Report> outgoing; // answers due, waiting for the host to take them
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (handover) {
                    node = std::move(next_node);
                    held.clear();
                    outgoing.clear();
                    handover = false;
                    changed.notify_all();
                }
                if (quit) return;
            }
            pollfd fds[2] = {{wake_read.get(), POLLIN, 0}, {node.get(), POLLIN, 0}};
            if (!outgoing.empty()) fds[1].events |= POLLOUT;
            if (::poll(fds, node.valid() ? 2 : 1, held.poll_timeout_ms()) < 0 && errno != EINTR)
                return;
            if (fds[0].revents) {
                char sink[64];
                [[maybe_unused]] auto n = ::read(wake_read.get(), sink, sizeof sink);
            }
            for (const auto& answer : held.take_due()) outgoing.push_back(answer);
            if (!node.valid()) continue;
            if (fds[1].revents & POLLIN) take_reports(node, held, outgoing);
            if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                std::cerr << "kelvo-tuner-sim: the gadget's HID node failed; it is served again "
                             "after the next replug\n";
                node.reset();
                continue;
            }
            while (!outgoing.empty()) {
                // The answer without its report ID, as the host's hidraw reads it.
                const ssize_t n = ::write(node.get(), outgoing.front().data() + 1, kReportLength);
                if (n < 0 && errno == EAGAIN) break; // the host has not taken the last one yet
                outgoing.pop_front();                // sent, or refused for good
            }
        }
    }

    void take_reports(base::UniqueFd& node, HeldAnswers& held,
                      std::deque<proto::Report>& outgoing) {
        for (;;) {
            std::array<std::uint8_t, 64> buf{};
            const ssize_t n = ::read(node.get(), buf.data(), buf.size());
            if (n <= 0) return; // nothing more now (EAGAIN), or nothing while unbound
            // The report ID 0 the host's hidraw took off, and the payload; a shorter report is
            // padded with zeros.
            proto::Report report{};
            std::copy_n(buf.begin(),
                        std::min<std::size_t>(static_cast<std::size_t>(n), proto::kReportSize - 1),
                        report.begin() + 1);
            auto answer = model.handle(report);
            if (!answer) continue;
            const auto delay = model.answer_delay();
            if (delay.count() == 0 && held.empty())
                outgoing.push_back(*answer);
            else
                held.hold(*answer, delay);
        }
    }
};

UsbGadget::UsbGadget(TunerModel& model, std::string name, std::string serial)
    : impl_(std::make_unique<Impl>(model, std::move(name), std::move(serial))) {}

UsbGadget::~UsbGadget() {
    stop();
}

bool UsbGadget::start(std::string* error) {
    auto& d = *impl_;
    if (d.thread.joinable()) return true;
    std::error_code ec;
    if (!fs::is_directory(kGadgetFolder, ec)) {
        if (error)
            *error = std::string("no USB gadget folder ") + kGadgetFolder +
                     " (load libcomposite and mount configfs on /sys/kernel/config)";
        return false;
    }
    d.remove();
    if (!d.make(error)) {
        if (error && !fs::exists(d.folder / kFunction, ec))
            *error += " (is the kernel's HID gadget function, usb_f_hid, there?)";
        d.remove();
        return false;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        d.remove();
        return false;
    }
    d.wake_read.reset(wake[0]);
    d.wake_write.reset(wake[1]);
    d.quit = false;
    d.thread = std::thread([&d] { d.serve(); });
    if (!plug(true, error)) {
        stop();
        return false;
    }
    d.model.set_plugged(true);
    return true;
}

void UsbGadget::stop() {
    auto& d = *impl_;
    if (!d.thread.joinable()) return;
    {
        std::lock_guard lock(d.mutex);
        d.quit = true;
    }
    d.wake();
    d.thread.join();
    d.remove();
    d.wake_read.reset();
    d.wake_write.reset();
    std::lock_guard lock(d.mutex);
    d.node_path.clear();
}

bool UsbGadget::plug(bool plugged, std::string* error) {
    auto& d = *impl_;
    if (!plugged) {
        d.hand_over({}, {});
        write_attribute(d.folder / "UDC", "\n", nullptr);
        return true;
    }
    if (!hid_node().empty()) return true;
    if (!d.bind(error)) return false;
    std::string path;
    base::UniqueFd node = d.open_node(&path, error);
    if (!node.valid()) {
        write_attribute(d.folder / "UDC", "\n", nullptr);
        return false;
    }
    d.hand_over(std::move(node), std::move(path));
    return true;
}

std::string UsbGadget::controller() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->controller;
}

std::string UsbGadget::hid_node() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->node_path;
}

} // namespace kv::sim
