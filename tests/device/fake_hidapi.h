// SPDX-License-Identifier: MIT
#pragma once
// A stand-in for the hidapi calls the hidraw backend makes, linked into a test in place of the
// library (the test program's own definitions take precedence over the shared library's). Each
// fake interface has a real file as its node, so that the backend's lock on the node works.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::test::fake_hidapi {

struct Interface {
    std::string path; // an existing file
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
};

// How the open interface behaves; changed by the test at any time.
struct Behaviour {
    // Every write is answered by an input report echoing byte 1 of the output report, followed
    // by `reply` and zeros, `reply_size` bytes long in all (32: a whole report), after `delay`.
    std::vector<std::uint8_t> reply;
    std::size_t reply_size = 32;
    std::chrono::milliseconds delay{0};
    bool answer = true;                        // false: the device never answers
    std::chrono::milliseconds write_blocks{0}; // how long each write takes
    bool vanished = false;                     // unplugged: every call fails
};

// Replaces the interfaces listed and resets the behaviour.
void reset(std::vector<Interface> interfaces);
void set_behaviour(const Behaviour& b);
// Reports written so far, and interfaces opened and closed.
std::vector<std::vector<std::uint8_t>> written();
int opens();
int closes();

} // namespace kv::test::fake_hidapi
