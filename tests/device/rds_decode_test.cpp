// RDS assembly: groups as the receiver hands them over, from tables of hex blocks and from real
// broadcasts.

#include "sim/rds.h"
#include "tests/support/device_fixture.h"

#include <cstring>
#include <fstream>

#ifndef KV_RDS_CAPTURES
#error "KV_RDS_CAPTURES must name the folder of recorded RDS"
#endif

namespace kv::test {
namespace {

// An FM_RDS_STATUS answer carrying blocks B, C and D.
std::array<std::uint8_t, 16> rds_status(std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    std::array<std::uint8_t, 16> r{};
    r[6] = static_cast<std::uint8_t>(b >> 8);
    r[7] = static_cast<std::uint8_t>(b & 0xFF);
    r[8] = static_cast<std::uint8_t>(c >> 8);
    r[9] = static_cast<std::uint8_t>(c & 0xFF);
    r[10] = static_cast<std::uint8_t>(d >> 8);
    r[11] = static_cast<std::uint8_t>(d & 0xFF);
    return r;
}

std::uint16_t chars(const char* two) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(two[0]) << 8 |
                                      static_cast<std::uint8_t>(two[1]));
}

// Group 0A, segment `seg` of the name "ABCDEFGH" (or of `name`).
std::array<std::uint8_t, 16> ps(int seg, const char* name = "ABCDEFGH") {
    return rds_status(static_cast<std::uint16_t>(0x0400 | seg), 0xE0CD, chars(name + 2 * seg));
}
// Group 0B: version B, block C repeats the PI.
std::array<std::uint8_t, 16> ps_b(int seg) {
    return rds_status(static_cast<std::uint16_t>(0x0C00 | seg), 0x1234,
                      chars("ABCDEFGH" + 2 * seg));
}
// Group 2A, segment `seg` with four characters.
std::array<std::uint8_t, 16> rt(int seg, const char* four) {
    return rds_status(static_cast<std::uint16_t>(0x2400 | seg), chars(four), chars(four + 2));
}

class RdsDecode : public DeviceFixture {
  protected:
    void feed(std::initializer_list<std::array<std::uint8_t, 16>> groups) {
        for (const auto& g : groups) dev->decode_rds_group(g.data());
    }
    std::string published_ps() { return dev->radio_data.texts().ps; }
    std::string published_rt() { return dev->radio_data.texts().rt; }
};

TEST_F(RdsDecode, NameIsPublishedOnlyWhenItsFourSegmentsArriveInOrder) {
    struct Case {
        const char* name;
        std::vector<int> segments;
        const char* published;
    };
    const Case cases[] = {
        {"in order", {0, 1, 2, 3}, "ABCDEFGH"},
        {"one missing", {0, 1, 3}, ""},
        {"one repeated", {0, 1, 1, 2, 3}, ""},
        {"a segment 0 that breaks a sequence is dropped", {0, 1, 0, 1, 2, 3}, ""},
        {"starts over after a break", {0, 1, 3, 0, 1, 2, 3}, "ABCDEFGH"},
        {"late start", {2, 3, 0, 1, 2, 3}, "ABCDEFGH"},
    };
    for (const auto& c : cases) {
        dev->clear_rds();
        feed({ps(0), ps(1), ps(2), ps(3)}); // leaves the assembly empty
        dev->clear_rds();
        for (int s : c.segments) dev->decode_rds_group(ps(s).data());
        EXPECT_EQ(published_ps(), c.published) << c.name;
    }
}

TEST_F(RdsDecode, VersionBGroupsChangeNothing) {
    feed({ps_b(0), ps_b(1), ps_b(2), ps_b(3)});
    EXPECT_EQ(published_ps(), "");
    feed({rds_status(0x2C00, 0x1234, chars("ab")), rds_status(0x2C01, 0x1234, chars("\r "))});
    EXPECT_EQ(published_rt(), "");
    // Nor do they break a name being built from 0A groups.
    feed({ps(0), ps_b(1), ps(1), ps(2), ps_b(0), ps(3)});
    EXPECT_EQ(published_ps(), "ABCDEFGH");
}

TEST_F(RdsDecode, RadioTextEndsAtCarriageReturnOrAfter64Characters) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> segments;
        std::string published;
    };
    std::vector<std::pair<int, const char*>> sixteen;
    static const char* kFour = "wxyz";
    for (int s = 0; s < 16; ++s) sixteen.emplace_back(s, kFour);
    std::string sixty_four;
    for (int s = 0; s < 16; ++s) sixty_four += kFour;
    const Case cases[] = {
        {"three letters then CR", {{0, "abc\r"}}, "abc"},
        {"CR then three letters", {{0, "\rabc"}}, "abc"},
        {"CR in the second segment", {{0, "Hell"}, {1, "o\r  "}}, "Hello  "},
        {"sixteen segments without CR", sixteen, sixty_four},
        {"a gap drops the text", {{0, "Hell"}, {2, "o\r  "}}, ""},
        {"second CR in the group is kept", {{0, "a\r\rb"}}, "a\rb"},
    };
    for (const auto& c : cases) {
        dev->clear_rds();
        feed({rt(0, "\r   ")}); // leaves the assembly empty
        dev->clear_rds();
        for (auto [seg, four] : c.segments) dev->decode_rds_group(rt(seg, four).data());
        EXPECT_EQ(published_rt(), c.published) << c.name;
    }
}

TEST_F(RdsDecode, TuningEmptiesTheTextsButAHalfBuiltNameCanBeCompletedAfterwards) {
    open();
    feed({ps(0), ps(1), ps(2), ps(3), rt(0, "old\r")});
    ASSERT_EQ(published_ps(), "ABCDEFGH");
    feed({ps(0, "OLDSTNEW"), ps(1, "OLDSTNEW")});
    dev->tune(10150);
    EXPECT_EQ(published_ps(), "");
    EXPECT_EQ(published_rt(), "");
    feed({ps(2, "XXXXSTAT"), ps(3, "XXXXSTAT")});
    EXPECT_EQ(published_ps(), "OLDSSTAT");
}

// ---------------------------------------------------------------------------------------------
// Real broadcasts

// An independent reading of a list of groups, as the receiver would pass them on (groups with an
// uncorrectable block are held back by the block thresholds): the distinct names and texts in
// the order they become complete.
struct Reading {
    std::vector<std::string> names;
    std::vector<std::string> texts;
};

Reading independent_reading(const std::vector<sim::RdsGroup>& groups) {
    Reading r;
    std::string name;
    int name_next = 0; // the segment that continues the name
    std::string text;
    int text_next = 0;
    auto publish = [](std::vector<std::string>& v, const std::string& s) {
        if (v.empty() || v.back() != s) v.push_back(s);
    };
    for (const auto& g : groups) {
        if (g.errors[0] > 2 || g.errors[1] > 2 || g.errors[2] > 2 || g.errors[3] > 2) continue;
        const int type = g.block[1] >> 11;
        if (type == 0) {
            const int seg = g.block[1] & 3;
            if (seg == name_next) {
                name += static_cast<char>(g.block[3] >> 8);
                name += static_cast<char>(g.block[3] & 0xFF);
                name_next = seg + 1;
            } else {
                name.clear();
                name_next = 0;
            }
            if (seg == 3) {
                if (name.size() == 8) publish(r.names, name);
                name.clear();
                name_next = 0;
            }
        } else if (type == 4) {
            const int seg = g.block[1] & 0xF;
            const char four[4] = {
                static_cast<char>(g.block[2] >> 8), static_cast<char>(g.block[2] & 0xFF),
                static_cast<char>(g.block[3] >> 8), static_cast<char>(g.block[3] & 0xFF)};
            if (seg != text_next || 4 * seg != static_cast<int>(text.size())) {
                text.clear();
                text_next = 0;
                continue;
            }
            std::string got(four, 4);
            auto cr = got.find('\r');
            if (cr != std::string::npos) got.erase(cr, 1);
            text += got;
            text_next = seg + 1;
            if (cr != std::string::npos || text.size() == 64) {
                publish(r.texts, text);
                text.clear();
                text_next = 0;
            }
        }
    }
    return r;
}

struct Capture {
    const char* file;
    std::size_t names;
    const char* first_name;
    std::size_t texts;
    const char* first_text;
};

class RealCaptures : public DeviceFixture, public ::testing::WithParamInterface<Capture> {};

TEST_P(RealCaptures, PublishWhatAnIndependentReadingFinds) {
    const auto& c = GetParam();
    std::string error;
    auto groups = sim::read_rds_spy_log(std::string(KV_RDS_CAPTURES) + "/" + c.file, &error);
    ASSERT_TRUE(groups) << error;

    Reading published;
    for (const auto& g : *groups) {
        if (g.errors[0] > 2 || g.errors[1] > 2 || g.errors[2] > 2 || g.errors[3] > 2) continue;
        std::array<std::uint8_t, 16> resp{};
        for (int b = 1; b < 4; ++b) {
            resp[4 + 2 * b] = static_cast<std::uint8_t>(g.block[b] >> 8);
            resp[5 + 2 * b] = static_cast<std::uint8_t>(g.block[b] & 0xFF);
        }
        dev->decode_rds_group(resp.data());
        auto t = dev->radio_data.texts();
        if (!t.ps.empty() && (published.names.empty() || published.names.back() != t.ps))
            published.names.push_back(t.ps);
        if (!t.rt.empty() && (published.texts.empty() || published.texts.back() != t.rt))
            published.texts.push_back(t.rt);
    }
    Reading expected = independent_reading(*groups);
    EXPECT_EQ(published.names, expected.names);
    EXPECT_EQ(published.texts, expected.texts);
    EXPECT_EQ(published.names.size(), c.names);
    if (c.names) {
        EXPECT_EQ(published.names.front(), c.first_name);
    }
    EXPECT_EQ(published.texts.size(), c.texts);
    if (c.texts) {
        EXPECT_EQ(published.texts.front(), c.first_text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Broadcasts, RealCaptures,
    ::testing::Values(Capture{"nl-8201-clean.spy", 5, "NPO R1  ", 1, "NTR: Mangiare! "},
                      Capture{"de-dafa-rt64-padded.spy", 1, "*TOP 40*", 4,
                              "radio TOP 40                                                    "},
                      Capture{"de-d6f1-errors.spy", 1, "MDR THUE", 7,
                              "H\x97rerservice: 0800-218 16 16   "},
                      Capture{"ru-7071-dynamic-ps.spy", 67, "02:38:59", 0, ""},
                      Capture{"ru-7734-scrolling-ps.spy", 6, "U AU 90.", 0, ""},
                      Capture{"ca-ce5c.spy", 40, "TALK YOU", 2,
                              "TALK YOU OUT OF IT BY FLORIDA GEORGIA LINE ON WILD 95-3"}),
    [](const auto& tp) {
        std::string n = tp.param.file;
        n = n.substr(0, n.find('.'));
        for (auto& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

} // namespace
} // namespace kv::test
