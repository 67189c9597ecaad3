// SPDX-License-Identifier: MIT
#include "tests/device/fake_hidapi.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace kv::test::fake_hidapi {
namespace {

using Clock = std::chrono::steady_clock;

// Plays the device behind the hidapi calls from one shared state. A test lists interfaces with
// reset and sets a behaviour; hid_enumerate and hid_open_path serve from that list, hid_write
// records the report and queues its answer with a due time, and hid_read_timeout hands the answer
// out once that time has come. The queue belongs to the process and not to a handle, so an answer
// left over waits for whichever read comes next until reset clears it.
struct Pending {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
};

// The mutex guards all the other data here, as the test and the driver's threads use it at once;
// cv wakes a waiting read when an answer is queued.
struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Interface> interfaces;
    Behaviour behaviour;
    std::deque<Pending> input;
    std::vector<std::vector<std::uint8_t>> written;
    int opens = 0;
    int closes = 0;
};

State& state() {
    static State s;
    return s;
}

} // namespace

void reset(std::vector<Interface> interfaces) {
    std::lock_guard lock(state().mutex);
    state().interfaces = std::move(interfaces);
    state().behaviour = {};
    state().input.clear();
    state().written.clear();
    state().opens = state().closes = 0;
}

void set_behaviour(const Behaviour& b) {
    std::lock_guard lock(state().mutex);
    state().behaviour = b;
}

// Returns a copy, so the test can look through it while other threads go on writing.
std::vector<std::vector<std::uint8_t>> written() {
    std::lock_guard lock(state().mutex);
    return state().written;
}

int opens() {
    std::lock_guard lock(state().mutex);
    return state().opens;
}

int closes() {
    std::lock_guard lock(state().mutex);
    return state().closes;
}

} // namespace kv::test::fake_hidapi

using kv::test::fake_hidapi::Clock;
using kv::test::fake_hidapi::Interface;
using kv::test::fake_hidapi::Pending;
using kv::test::fake_hidapi::state;

// hidapi.h only declares this type, so its content can be defined here.
struct hid_device_ {
    hid_device_info info{};
    std::string path;
};

extern "C" {

int hid_init(void) {
    return 0;
}

// The ids to filter by are ignored: the whole list is returned, and the caller has to pick the
// tuner out.
hid_device_info* hid_enumerate(unsigned short, unsigned short) {
    std::lock_guard lock(state().mutex);
    hid_device_info* head = nullptr;
    // Points at the link to fill next, which keeps the list in the order given to reset; the limit
    // of 64 interfaces depends on that order.
    hid_device_info** tail = &head;
    for (const auto& i : state().interfaces) {
        // Zeroed memory ends the list with a null next. It comes from calloc because
        // hid_free_enumeration releases it with free.
        auto* d = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        d->path = strdup(i.path.c_str());
        d->vendor_id = i.vendor_id;
        d->product_id = i.product_id;
        *tail = d;
        tail = &d->next;
    }
    return head;
}

void hid_free_enumeration(hid_device_info* devs) {
    while (devs) {
        auto* next = devs->next;
        std::free(devs->path);
        std::free(devs);
        devs = next;
    }
}

hid_device* hid_open_path(const char* path) {
    std::lock_guard lock(state().mutex);
    auto& s = state();
    auto it = std::find_if(s.interfaces.begin(), s.interfaces.end(),
                           [&](const Interface& i) { return i.path == path; });
    if (it == s.interfaces.end() || s.behaviour.vanished) return nullptr;
    // Only successful openings count, so opens and closes match once every handle is closed.
    ++s.opens;
    auto* dev = new hid_device_;
    dev->path = path;
    dev->info.vendor_id = it->vendor_id;
    dev->info.product_id = it->product_id;
    return dev;
}

hid_device_info* hid_get_device_info(hid_device* dev) {
    // The info is part of the handle and is valid until hid_close.
    return &dev->info;
}

void hid_close(hid_device* dev) {
    {
        std::lock_guard lock(state().mutex);
        ++state().closes;
    }
    delete dev;
}

const wchar_t* hid_error(hid_device*) {
    return L"No such device";
}

int hid_write(hid_device*, const unsigned char* data, size_t length) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    if (s.behaviour.vanished) return -1;
    auto blocks = s.behaviour.write_blocks;
    // The lock is released during the sleep so that the test and other calls can go on; the device
    // may vanish meanwhile, hence the second check.
    lock.unlock();
    std::this_thread::sleep_for(blocks);
    lock.lock();
    if (s.behaviour.vanished) return -1;
    s.written.emplace_back(data, data + length);
    // Byte 1 is echoed, so a report without one gets no answer.
    if (s.behaviour.answer && length > 1) {
        std::vector<std::uint8_t> reply(s.behaviour.reply_size, 0);
        if (!reply.empty()) reply[0] = data[1];
        // Stops at the end of the shorter side: with reply_size 10, four reply bytes fill places 1
        // to 4, and 5 to 9 stay zero.
        for (std::size_t i = 0; i < s.behaviour.reply.size() && i + 1 < reply.size(); ++i)
            reply[i + 1] = s.behaviour.reply[i];
        s.input.push_back({Clock::now() + s.behaviour.delay, std::move(reply)});
        s.cv.notify_all();
    }
    return static_cast<int>(length);
}

int hid_read_timeout(hid_device*, unsigned char* data, size_t length, int milliseconds) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (s.behaviour.vanished) return -1;
        auto now = Clock::now();
        if (!s.input.empty() && s.input.front().due <= now) {
            auto bytes = std::move(s.input.front().bytes);
            s.input.pop_front();
            // A report is taken off the queue whole; what does not fit the caller's buffer is
            // lost.
            std::size_t n = std::min(length, bytes.size());
            std::memcpy(data, bytes.data(), n);
            return static_cast<int>(n);
        }
        // Tested after the queue, so a timeout of 0 still fetches an answer that is already due.
        if (now >= deadline) return 0;
        auto until = deadline;
        // Wakes when the first answer falls due, as nothing signals that moment. An answer due
        // after 300 ms outlasts a read of 200 ms and stays queued.
        if (!s.input.empty()) until = std::min(until, s.input.front().due);
        s.cv.wait_until(lock, until);
    }
}

} // extern "C"
