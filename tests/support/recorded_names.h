// SPDX-License-Identifier: MIT
#pragma once
// The names that the stations of sim/rds-captures with a changing name send whole, read off the
// segments of their 0A groups (block D, in ASCII), for the tests of every reader of those names.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kv::test {

struct SentNames {
    const char* file;
    std::vector<std::string> names; // the names it sends whole, or
    std::string scrolled;           // the text it scrolls through its name, a character a step

    // Whether the station sent `ps` whole: one of its names, or eight characters of its text.
    bool sent(const std::string& ps) const {
        if (!scrolled.empty()) return ps.size() == 8 && scrolled.find(ps) != std::string::npos;
        return std::find(names.begin(), names.end(), ps) != names.end();
    }
};

// 0A segments 0..3 "02" ":3" "9:" "06", a name a second, then "PY" "CC" "KO" "E " and "10" "7,"
// "8 " "FM": the clock from 02:38:59 on, between the two names of the station.
inline SentNames clock_names() {
    SentNames s{"ru-7071-dynamic-ps.spy", {"PYCCKOE ", "107,8 FM"}, ""};
    for (int t = 2 * 3600 + 38 * 60; t < 2 * 3600 + 41 * 60; ++t) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
        s.names.emplace_back(name);
    }
    return s;
}

// The scrolled text moves a character at a time ("GE" "OR" "GE" " M", then "EO" "RG" "E " "MI").
inline SentNames scrolled_names() {
    return {"ru-7734-scrolling-ps.spy",
            {},
            "U AU 90.6 FM GEORGE MICHAEL - JESUS TO A CHILD 90.6 FM GEORGE MICHAEL"};
}

// Word by word, with block errors: "800 FL  " "LEGAL   " "Injured?" "Magic107" "Rubenste"
// "in Law 1", each sent three times or four.
inline SentNames word_names() {
    return {"us-14f9-rbds-dynamic-ps-rtplus.spy",
            {"800 FL  ", "LEGAL   ", "Injured?", "Magic107", "Rubenste", "in Law 1"},
            ""};
}

} // namespace kv::test
