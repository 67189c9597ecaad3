// Band files: what a good one gives, and how a bad one is refused.

#include "sim/band.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace kv::sim {
namespace {

TEST(Band, DefaultBandIsSortedWithinTheSeekBandAndHasRds) {
    Band band = default_band();
    ASSERT_FALSE(band.empty());
    for (std::size_t i = 0; i < band.size(); ++i) {
        EXPECT_GE(band[i].freq, 8750);
        EXPECT_LE(band[i].freq, 10790);
        EXPECT_EQ(band[i].ps.size(), 8u);
        if (i) {
            EXPECT_LT(band[i - 1].freq, band[i].freq);
        }
    }
}

TEST(Band, ReadsEveryKey) {
    kv::test::TempDir dir;
    std::ofstream(dir.file("capture.spy")) << "8201 0448 ADB2 4E50 @2018/08/31 20:10:25.52\n";
    std::ofstream(dir.file("band.ini"))
        << "; two stations\n"
           "[10150]\n"
           "ps = NEWS\n"
           "rt = first text\n"
           "rt3 = third text\n"
           "rt2 = second text\n"
           "rssi = 44\nsnr = 17\nstereo = 0\nblend = 0\npi = d3d4\ntone = 523\nfade = 6\n"
           "\n"
           "[8800]\n"
           "PS = ROCK\n"
           "rds = capture.spy\n"
           "route = 0:44, 12.5:20 , 30:60\n";
    auto r = load_band_file(dir.file("band.ini"));
    ASSERT_TRUE(r.band) << r.error;
    ASSERT_EQ(r.band->size(), 2u);
    const Station& rock = (*r.band)[0];
    EXPECT_EQ(rock.freq, 8800);
    EXPECT_EQ(rock.ps, "ROCK    ");
    EXPECT_EQ(rock.rds_log, dir.file("capture.spy"));
    const Station& news = (*r.band)[1];
    EXPECT_EQ(news.ps, "NEWS    ");
    EXPECT_EQ(news.rt, (std::vector<std::string>{"first text", "second text", "third text"}));
    EXPECT_EQ(news.rssi, 44);
    EXPECT_EQ(news.snr, 17);
    EXPECT_FALSE(news.stereo);
    EXPECT_EQ(news.pi, 0xD3D4);
    EXPECT_EQ(news.tone_hz, 523);
    EXPECT_EQ(news.fade, 6);
    EXPECT_EQ(rock.fade, 0);
    EXPECT_EQ(rock.route, (std::vector<RoutePoint>{{0, 44}, {12.5, 20}, {30, 60}}));
    EXPECT_TRUE(news.route.empty());
}

struct BadBand {
    const char* text;
    int line;
    const char* says;
};

TEST(Band, MalformedFilesNameTheLineAndGiveNoBand) {
    const BadBand cases[] = {
        {"ps = X\n", 1, "before the first"},
        {"[10150]\nps = TOOLONGNAME\n", 2, "longer than 8"},
        {"[abc]\n", 1, "not a frequency"},
        {"[6300]\n", 1, "not a frequency"},
        {"[10150]\nrssi = loud\n", 2, "rssi"},
        {"[10150]\nstereo = 2\n", 2, "stereo"},
        {"[10150]\npi = 1FFFF\n", 2, "pi"},
        {"[10150]\nfade = 31\n", 2, "fade"},
        {"[10150]\nfade = -1\n", 2, "fade"},
        {"[10150]\ncolour = red\n", 2, "unknown key"},
        {"[10150]\nroute = 0:40, 10:20,\n", 2, "route"},
        {"[10150]\nroute = 0:40, 10\n", 2, "route"},
        {"[10150]\nroute = 10:40, 5:20\n", 2, "route"},
        {"[10150]\nroute = 0:128\n", 2, "route"},
        {"[10150]\nroute = -1:20\n", 2, "route"},
        {"[10150]\nroute = soon:20\n", 2, "route"},
        {"[10150]\nroute =\n", 2, "route"},
        {"[10150]\njust words\n", 2, "expected"},
        {"[10150]\n[10150]\n", 2, "twice"},
        {"[10150\n", 1, "without ']'"},
        {"[10150]\nrds = missing.spy\n", 2, "cannot be read"},
        {"; nothing\n", 1, "no station"},
    };
    kv::test::TempDir dir;
    for (const auto& c : cases) {
        std::ofstream(dir.file("band.ini"), std::ios::trunc) << c.text;
        auto r = load_band_file(dir.file("band.ini"));
        EXPECT_FALSE(r.band) << c.text;
        EXPECT_EQ(r.error.rfind(dir.file("band.ini") + ":" + std::to_string(c.line) + ":", 0), 0u)
            << c.text << " -> " << r.error;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }
    auto missing = load_band_file(dir.file("nope.ini"));
    EXPECT_FALSE(missing.band);
    EXPECT_NE(missing.error.find("cannot be read"), std::string::npos);
}

} // namespace
} // namespace kv::sim
