// SPDX-License-Identifier: MIT
// Traffic as the record tells it: the TA-with-TP rule, and where each other network is heard and
// whether it announces, from records written by hand and from the emulated station's own 14A and
// 14B groups through the decoder.

#include "rds/station_decoder.h"
#include "rds/traffic.h"
#include "sim/band.h"
#include "sim/rds.h"

#include <gtest/gtest.h>

namespace kv::rds {
namespace {

TEST(Traffic, AnAnnouncementIsTaWithTp) {
    const struct {
        std::optional<bool> tp, ta, on_air;
    } cases[] = {
        {true, true, true},
        {true, false, false},
        {false, true, false}, // TA without TP
        {false, std::nullopt, false},
        {std::nullopt, false, false},
        {true, std::nullopt, std::nullopt},
        {std::nullopt, true, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(announcement_on_air(c.tp, c.ta), c.on_air);
}

TEST(Traffic, AnOtherNetworkIsHeardOnItsMappedFrequencyElseItsFirstFmAlternative) {
    auto fm = [](std::uint32_t f) { return AlternativeFrequency{f, AfBand::Fm, false}; };
    OtherNetwork mapped;
    mapped.pi = 0xB077;
    mapped.ps = "OTHER 77";
    mapped.tp = true;
    mapped.ta = true;
    mapped.af = {fm(9990), fm(10370)};
    mapped.mapped = {{9030, fm(10100)}, {9420, fm(10370)}};
    OtherNetwork by_af;
    by_af.pi = 0xC001;
    by_af.tp = false;
    by_af.af = {AlternativeFrequency{999, AfBand::LfMf, false}, fm(8800)};
    by_af.mapped = {{9420, AlternativeFrequency{1440, AfBand::LfMf, false}}};
    OtherNetwork told_by_14b_only;
    told_by_14b_only.pi = 0xD001;
    told_by_14b_only.tp = true;
    told_by_14b_only.ta = true;
    StationRecord record;
    record.other_networks = {mapped, by_af, told_by_14b_only};

    const auto heard = other_network_traffic(record, 9420);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0], (OtherNetworkTraffic{0xB077, "OTHER 77", 10370, true, true}));
    EXPECT_EQ(heard[1], (OtherNetworkTraffic{0xC001, "", 8800, false, std::nullopt}));
    EXPECT_EQ(heard[2], (OtherNetworkTraffic{0xD001, "", std::nullopt, true, true}));
    // From a frequency it maps nothing for, the first FM alternative.
    EXPECT_EQ(other_network_traffic(record, 8790)[0].freq, 9990u);
}

// The emulator's 94.2, which names 103.7, through the decoder: what the window and kvradio see.
TEST(Traffic, TheEmulatedStationsOtherNetworksAsDecoded) {
    sim::Station home;
    home.freq = 9420;
    home.pi = 0xA001;
    home.ps = "HOME    ";
    home.rt = {"Home"};
    home.tp = true;
    const std::vector<sim::OtherNetwork> others = {
        {0xB077, "OTHER 77", 10, true, false, 10370, {9990}}};
    auto source = sim::make_generated_rds(home, 20, {}, others);
    StationDecoder decoder(9420);
    double t = 0;
    auto listen = [&](int groups) {
        for (int i = 0; i < groups; ++i, t += sim::kRdsGroupSeconds) {
            const sim::RdsGroup g = source->next(t);
            Group group;
            std::copy(std::begin(g.block), std::end(g.block), group.block.begin());
            decoder.decode(group, std::chrono::system_clock::now());
        }
        return other_network_traffic(decoder.record(), 9420);
    };
    auto heard = listen(400);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (OtherNetworkTraffic{0xB077, "OTHER 77", 10370, true, false}));
    source->set_other_ta(10370, true, t);
    heard = listen(12);
    EXPECT_EQ(heard[0].ta, true) << "the burst of 14B says so within a second";
    source->set_other_ta(10370, false, t);
    EXPECT_EQ(listen(12)[0].ta, false);
}

} // namespace
} // namespace kv::rds
