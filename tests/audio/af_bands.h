// SPDX-License-Identifier: MIT
#pragma once
// The bands the listening tests of AF following play: a weak station whose AF carries another
// programme, and a weak area where the programme's two transmitters are both weak.

#include "sim/band.h"

namespace kv::test {

// 94.2 carries P, weak but heard, and names 102.3, where another programme is strong: the radio
// checks 102.3 and comes back.
inline sim::Band weak_band() {
    sim::Station home;
    home.freq = 9420;
    home.pi = 0xD3C3;
    home.ps = "ROADELLE";
    home.rt = {"Roadelle on the road"};
    home.rssi = 22;
    home.snr = 8;
    home.tone_hz = 440;
    home.af = {10230};
    sim::Station other = home;
    other.freq = 10230;
    other.pi = 0xC201;
    other.ps = "DECOY   ";
    other.rssi = 50;
    other.snr = 30;
    other.tone_hz = 523;
    other.af = {};
    return {home, other};
}

// 94.2 and 102.3 carry P, each the other's AF, both weak: nothing is better. 102.3 plays a tone
// of its own, so that anything heard of it shows.
inline sim::Band weak_area_band() {
    sim::Band band = weak_band();
    band[1].pi = band[0].pi;
    band[1].ps = band[0].ps;
    band[1].rssi = 22;
    band[1].snr = 8;
    band[1].tone_hz = 660;
    band[1].af = {9420};
    return band;
}

} // namespace kv::test
