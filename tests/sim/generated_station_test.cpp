// SPDX-License-Identifier: MIT
// The emulator's generated RDS read back by the station decoder: what the band keys say goes in,
// the station record the receiver's side decodes comes out.

#include "rds/pty_table.h"
#include "rds/station_decoder.h"
#include "sim/band.h"
#include "sim/rds.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <time.h>

namespace kv::sim {
namespace {

using namespace std::chrono;

// TZ set while the guard lives, and the C library told.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<std::string> old_;
};

Station station_from(const std::string& keys) {
    kv::test::TempDir dir;
    std::ofstream(dir.file("band.ini")) << "[8790]\n" << keys;
    auto r = load_band_file(dir.file("band.ini"));
    EXPECT_TRUE(r.band) << r.error;
    return r.band ? r.band->front() : Station{};
}

// Decodes `groups` groups of the station's generated RDS at the wall-clock time `wall`.
rds::StationRecord decode(const Station& st, int groups, system_clock::time_point wall,
                          double text_seconds = 20.0) {
    auto source = make_generated_rds(st, text_seconds, [wall] { return wall; });
    EXPECT_TRUE(source);
    rds::StationDecoder decoder(st.freq);
    for (int i = 0; source && i < groups; ++i) {
        RdsGroup g = source->next(i * kRdsGroupSeconds);
        rds::Group group;
        for (int b = 0; b < 4; ++b) {
            group.block[static_cast<std::size_t>(b)] = g.block[b];
            group.errors[static_cast<std::size_t>(b)] = g.errors[b];
        }
        decoder.decode(group, wall);
    }
    return decoder.record();
}

constexpr auto kWinter = sys_days{2026y / December / 17} + 8h + 30min; // UTC

TEST(GeneratedStation, TheBandKeysComeBackFromTheDecoder) {
    ScopedTimeZone tz("CET-1");
    const Station st = station_from("ps = ROCK ON\n"
                                    "pi = D3E5\npty = 11\ntp = 1\nta = 1\nms = 0\n"
                                    "af = 102.3, 95.0 87.6\necc = E0\nlic = 08\nptyn = GUITARS\n"
                                    "rt = Now: {title:Highway Star} by {artist:Deep Purple}\n");
    const rds::StationRecord r = decode(st, 600, kWinter);
    EXPECT_EQ(r.pi, 0xD3E5);
    EXPECT_EQ(r.pty, 11);
    EXPECT_EQ(r.pty_table, rds::PtyTable::Rds);
    EXPECT_EQ(r.tp, true);
    EXPECT_EQ(r.ta, true);
    EXPECT_EQ(r.music, false);
    EXPECT_EQ(r.af_method, rds::AfMethod::A);
    EXPECT_EQ(r.af, (std::vector<rds::AlternativeFrequency>{{10230}, {9500}, {8760}}));
    EXPECT_EQ(r.ecc, 0xE0);
    EXPECT_EQ(r.language, 0x08);
    EXPECT_EQ(r.ptyn, "GUITARS ");
    // Stereo (d0) is the only decoder identification bit set.
    EXPECT_EQ(r.di_received, 0x0F);
    EXPECT_EQ(r.di, 0x01);
    EXPECT_EQ(r.radio_text, "Now: Highway Star by Deep Purple");
    ASSERT_TRUE(r.clock);
    EXPECT_EQ(r.clock->local_iso8601, "2026-12-17T09:30:00+01:00");
    EXPECT_EQ(r.rt_plus.group_code, 12 << 1);
    EXPECT_TRUE(r.rt_plus.item_running);
    EXPECT_EQ(r.rt_plus.title, "Highway Star");
    EXPECT_EQ(r.rt_plus.artist, "Deep Purple");
}

// The clock group carries the machine's local offset, half hours and the other side of a date
// change included.
TEST(GeneratedStation, TheClockIsTheMachinesWithItsLocalOffset) {
    struct Case {
        const char* tz;
        sys_seconds utc;
        const char* local;
    };
    const Case cases[] = {
        {"UTC0", sys_days{2026y / December / 17} + 8h + 30min, "2026-12-17T08:30:00Z"},
        {"IST-5:30", sys_days{2026y / December / 31} + 20h + 15min, "2027-01-01T01:45:00+05:30"},
        {"NST+3:30", sys_days{2027y / January / 1} + 2h, "2026-12-31T22:30:00-03:30"},
    };
    const Station st = station_from("ps = CLOCK\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        ScopedTimeZone tz(c.tz);
        const auto r = decode(st, 40, c.utc + 17s); // the seconds are not sent
        ASSERT_TRUE(r.clock);
        EXPECT_EQ(r.clock->local_iso8601, c.local);
        EXPECT_EQ(r.clock->utc_seconds, c.utc.time_since_epoch().count());
    }
}

// A station without the new keys sends what it did: no TP, TA or AF, music, no PTYN or RT+.
TEST(GeneratedStation, WithoutTheKeysTheStationSendsNone) {
    const Station st = station_from("ps = PLAIN\nrt = Just text\n");
    const auto r = decode(st, 600, kWinter);
    EXPECT_EQ(r.pty, 0);
    EXPECT_EQ(r.tp, false);
    EXPECT_EQ(r.ta, false);
    EXPECT_EQ(r.music, true);
    EXPECT_TRUE(r.af.empty());
    EXPECT_FALSE(r.ecc);
    EXPECT_FALSE(r.language);
    EXPECT_EQ(r.ptyn, "");
    EXPECT_EQ(r.radio_text, "Just text");
    EXPECT_FALSE(r.rt_plus.group_code);
    EXPECT_FALSE(r.rt_plus.item_running);
}

// Texts in turn: the item toggle flips with each new item, and a text without item tags stops
// the item. The bits as sent, and the items as the decoder reads them.
TEST(GeneratedStation, ItemsFollowTheTexts) {
    const Station st = station_from("ps = ROCK ON\n"
                                    "rt = {title:First Song} by {artist:One}\n"
                                    "rt2 = {title:Second Song} by {artist:Two}\n"
                                    "rt3 = Traffic news at {programme.now:five}\n");
    // Each text is on air for 10 s: about 114 groups, RT+ about five times.
    auto source = make_generated_rds(st, 10.0, [] { return system_clock::time_point(kWinter); });
    ASSERT_TRUE(source);
    rds::StationDecoder decoder(st.freq);
    // 12A as sent, by the first tag's content type and length: the toggle and running bits.
    std::map<std::pair<int, int>, std::set<std::pair<int, int>>> sent;
    std::set<std::pair<std::string, std::string>> items; // running items the decoder read
    bool stopped = false;
    for (int i = 0; i < 2000; ++i) {
        RdsGroup g = source->next(i * kRdsGroupSeconds);
        if (g.block[1] >> 11 == 12 << 1) {
            const int type1 = (g.block[1] & 0x07) << 3 | g.block[2] >> 13;
            const int length1 = (g.block[2] >> 1 & 0x3F) + 1;
            sent[{type1, length1}].insert({g.block[1] >> 4 & 1, g.block[1] >> 3 & 1});
        }
        rds::Group group{{g.block[0], g.block[1], g.block[2], g.block[3]}, {}};
        if (!decoder.decode(group, kWinter)) continue;
        const auto& p = decoder.record().rt_plus;
        if (p.item_running)
            items.insert({p.title, p.artist});
        else if (!items.empty())
            stopped = true;
    }
    const auto first = sent[{1, 10}], second = sent[{1, 11}], traffic = sent[{33, 4}];
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first.begin()->second, 1);
    EXPECT_EQ(second.begin()->second, 1);
    EXPECT_NE(first.begin()->first, second.begin()->first);
    ASSERT_FALSE(traffic.empty());
    for (const auto& [toggle, running] : traffic) EXPECT_EQ(running, 0);
    EXPECT_TRUE(items.count({"First Song", "One"}));
    EXPECT_TRUE(items.count({"Second Song", "Two"}));
    EXPECT_TRUE(stopped);
}

} // namespace
} // namespace kv::sim
