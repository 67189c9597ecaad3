// SPDX-License-Identifier: MIT
// An RDS Spy log from the input, as the emulator reads the logs it replays: every group read
// must come from a line of the log, and the replay must hand the groups back in order, in a loop.

#include "sim/rds.h"
#include "tests/fuzz/fuzz_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using kv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto groups = kv::sim::parse_rds_spy_log(text);
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    check(groups.size() <= lines, "at most one group a line");
    for (const auto& g : groups)
        for (int b = 0; b < 4; ++b) {
            check(g.errors[b] == 0 || g.errors[b] == 3, "a block is whole or lost");
            check(g.errors[b] == 0 || g.block[b] == 0, "a lost block reads as zero");
        }

    auto shared = std::make_shared<const std::vector<kv::sim::RdsGroup>>(groups);
    auto replay = kv::sim::make_replayed_rds(shared);
    check((replay != nullptr) == !groups.empty(), "a replay exactly when there are groups");
    if (!replay) return 0;
    const std::size_t rounds = std::min<std::size_t>(2 * groups.size() + 1, 64);
    for (std::size_t i = 0; i < rounds; ++i) {
        const auto got = replay->next(static_cast<double>(i) * kv::sim::kRdsGroupSeconds);
        const auto& want = groups[i % groups.size()];
        check(std::equal(std::begin(got.block), std::end(got.block), std::begin(want.block)) &&
                  std::equal(std::begin(got.errors), std::end(got.errors), std::begin(want.errors)),
              "the replay gives the log's groups in order");
    }
    return 0;
}
