// SPDX-License-Identifier: MIT
#pragma once
// The emulated tuner spoken to in raw reports, as the driver speaks to it: a receiver command in a
// pass-through report, a microcontroller command in a report of its own.

#include "proto/kv_reports.h"
#include "sim/tuner_model.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <initializer_list>

namespace kv::sim {

// One receiver command; the 16 bytes of its answer. A model that answers nothing, or answers
// another command, fails the test and gives zeros.
inline std::array<std::uint8_t, 16>
receiver_command(TunerModel& model, std::uint8_t command,
                 std::initializer_list<std::uint8_t> args = {}) {
    proto::Report r{};
    r[1] = proto::SI47_PASSTHROUGH;
    r[2] = command;
    std::copy(args.begin(), args.end(), r.begin() + 3);
    const auto reply = model.handle(r);
    std::array<std::uint8_t, 16> answer{};
    EXPECT_TRUE(reply) << "no answer to receiver command " << int(command);
    if (reply) {
        EXPECT_EQ((*reply)[1], proto::SI47_PASSTHROUGH);
        std::copy_n(reply->begin() + proto::kPassRespOffset, answer.size(), answer.begin());
    }
    return answer;
}

// One microcontroller command; its whole answer, or an empty report (and a failed test) for none.
inline proto::Report mcu_command(TunerModel& model, std::uint8_t code,
                                 std::initializer_list<std::uint8_t> args = {}) {
    proto::Report r{};
    r[1] = code;
    std::copy(args.begin(), args.end(), r.begin() + 2);
    const auto reply = model.handle(r);
    EXPECT_TRUE(reply) << "no answer to microcontroller command " << int(code);
    return reply.value_or(proto::Report{});
}

} // namespace kv::sim
