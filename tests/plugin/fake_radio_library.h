// SPDX-License-Identifier: MIT
#pragma once
// A stand-in radio library for the plug-in's tests: the exports of libkelvoradio.so over a
// state the test sets and reads, with every call recorded. Built in variants that lack one
// export (FAKE_RADIO_WITHOUT_<export>) to show what a broken library does to the plug-in.
//
// The test opens the same file the plug-in loads and reaches the state through the export
// "fake_radio_state". The variant built with FAKE_RADIO_OLDER is a library from before the
// station exports (programme type, PI, clock, flags, RadioText Plus item) and the seek's state:
// it lacks all of them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct FakeRadioState {
    std::int32_t init_result = 1;
    std::int32_t station = 8790; // kv_GetCurrStation; kv_FMTune sets it
    std::int32_t seeking = 0;    // kv_IsSeeking; kv_FMTune clears it
    std::int32_t snr = 20;
    std::int32_t stereo = 0;
    std::optional<std::string> ps = std::string("ROADELLE"); // nullopt: a null address
    std::optional<std::string> rt = std::string();
    std::int32_t pty = -1;
    std::string pty_name;
    std::string pi;
    std::string clock;
    std::int32_t ta = 0, tp = 0, ms = 0;
    std::string item_title, item_artist;
    // Every call, as "kv_FMTune(10150)".
    std::vector<std::string> calls;
};

using FakeRadioStateFn = FakeRadioState* (*)();
