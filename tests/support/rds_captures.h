// SPDX-License-Identifier: MIT
#pragma once
// The recorded broadcasts of sim/rds-captures (KV_RDS_CAPTURES, set by the build), for the tests
// and benchmarks that replay them.

#include "rds/station.h"
#include "sim/rds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::test {

// The groups of the recording `file` ("ru-7734-scrolling-ps.spy"), with their blocks in error as
// recorded; none, and a failed test, when it cannot be read.
inline std::vector<sim::RdsGroup> capture_groups(const std::string& file) {
    std::string error;
    auto groups = sim::read_rds_spy_log(std::string(KV_RDS_CAPTURES) + "/" + file, &error);
    if (!groups) ADD_FAILURE() << error;
    return groups.value_or(std::vector<sim::RdsGroup>{});
}

// A recorded group as the receiver hands it to the decoder.
inline rds::Group decoder_group(const sim::RdsGroup& recorded) {
    rds::Group g;
    for (std::size_t b = 0; b < 4; ++b) {
        g.block[b] = recorded.block[b];
        g.errors[b] = recorded.errors[b];
    }
    return g;
}

// The groups of the recording `file` as the decoder takes them.
inline std::vector<rds::Group> capture_decoder_groups(const std::string& file) {
    std::vector<rds::Group> out;
    for (const auto& recorded : capture_groups(file)) out.push_back(decoder_group(recorded));
    return out;
}

// A test's name for a recording: "ru-7734-scrolling-ps.spy" is ru_7734_scrolling_ps.
inline std::string capture_test_name(std::string file) {
    file = file.substr(0, file.find('.'));
    for (auto& ch : file)
        if (ch == '-') ch = '_';
    return file;
}

} // namespace kv::test
