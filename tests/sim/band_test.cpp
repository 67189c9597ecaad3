// SPDX-License-Identifier: MIT
// Band files: what a good one gives, and how a bad one is refused.

#include "sim/band.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace kv::sim {
namespace {

// Checks the two sources of an emulated band: the built-in default_band and load_band_file, which
// returns either a band or an error text that starts with path and line. Frequencies are in 10 kHz
// units, so 8750 is 87.5 MHz, and a finished band is ordered by frequency whatever the order of
// the sections in its file. Station names are held padded to eight characters. The tests write
// small files into a temporary directory and load them from there.
TEST(Band, DefaultBandIsSortedWithinTheSeekBandAndHasRds) {
    Band band = default_band();
    ASSERT_FALSE(band.empty());
    for (std::size_t i = 0; i < band.size(); ++i) {
        EXPECT_GE(band[i].freq, 8750);
        EXPECT_LE(band[i].freq, 10790);
        EXPECT_EQ(band[i].ps.size(), 8u);
        // The first station has no predecessor. The strict comparison also rules out two stations
        // on one frequency.
        if (i) {
            EXPECT_LT(band[i - 1].freq, band[i].freq);
        }
    }
}

TEST(Band, EveryAlternativeFrequencyOfTheDefaultBandCarriesTheSameProgramme) {
    const Band band = default_band();
    // Counts stations with a list, so that the loop below cannot pass merely because every list is
    // empty.
    int lists = 0;
    for (const Station& st : band) {
        if (!st.af.empty()) ++lists;
        for (std::uint16_t af : st.af) {
            const Station* other = find_station(band, af);
            // Fatal, because the pointer is dereferenced right after; a null one means the list
            // names an empty frequency.
            ASSERT_TRUE(other) << st.freq << " names " << af << ", where no station is";
            EXPECT_EQ(other->pi, st.pi) << st.freq << " -> " << af;
            EXPECT_EQ(other->ps, st.ps) << st.freq << " -> " << af;
            EXPECT_EQ(other->tone_hz, st.tone_hz) << st.freq << " -> " << af;
            // The way back: the other transmitter names this one.
            EXPECT_NE(std::find(other->af.begin(), other->af.end(), st.freq), other->af.end())
                << af << " does not name " << st.freq;
        }
    }
    // One programme on two transmitters, for trying the following of alternative frequencies.
    EXPECT_EQ(lists, 2);
}

TEST(Band, ReadsEveryKey) {
    kv::test::TempDir dir;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // loader looks for it. It has to exist, since an rds key naming an unreadable file is refused.
    std::ofstream(dir.file("capture.spy")) << "8201 0448 ADB2 4E50 @2018/08/31 20:10:25.52\n";
    // The order is mixed on purpose: the higher frequency comes first, and rt3 precedes rt2. The
    // upper-case PS shows that the case of a key does not matter.
    std::ofstream(dir.file("band.ini"))
        << "; two stations\n"
           "[10150]\n"
           "ps = NEWS\n"
           "rt = first text\n"
           "rt3 = third text\n"
           "rt2 = second text\n"
           "rssi = 44\nsnr = 17\nstereo = 0\nblend = 0\npi = d3d4\ntone = 523\nfade = 6\n"
           "pty = 3\ntp = 1\nta = 1\nms = 0\naf = 102.3, 95.0 87.6,107.9\n"
           "ecc = E0\nlic = 0x08\nptyn = NEWS\n"
           "rt4 = Now: {title:Song} by {artist:Band}\n"
           "eon = 88.0\n"
           "\n"
           "[8800]\n"
           "PS = ROCK\n"
           "rds = capture.spy\n"
           "route = 0:44, 12.5:20 , 30:60\n";
    auto r = load_band_file(dir.file("band.ini"));
    ASSERT_TRUE(r.band) << r.error;
    ASSERT_EQ(r.band->size(), 2u);
    // 8800 is the second section of the file but comes first in the band.
    const Station& rock = (*r.band)[0];
    EXPECT_EQ(rock.freq, 8800);
    EXPECT_EQ(rock.ps, "ROCK    ");
    // The file gives a bare name, which is resolved against the directory of the band file.
    EXPECT_EQ(rock.rds_log, dir.file("capture.spy"));
    const Station& news = (*r.band)[1];
    EXPECT_EQ(news.ps, "NEWS    ");
    // Texts follow their key numbers, with plain rt as the first, and the tag markup is stripped
    // from the stored text.
    EXPECT_EQ(news.rt, (std::vector<std::string>{"first text", "second text", "third text",
                                                 "Now: Song by Band"}));
    // One tag list for each text, at the same index and empty where the text has no markup.
    ASSERT_EQ(news.rt_plus.size(), 4u);
    EXPECT_TRUE(news.rt_plus[0].empty());
    // Each tag is content type, start and length, counted in the stripped text. In "Now: Song by
    // Band", Song starts at 5 and Band at 13, both four characters long.
    EXPECT_EQ(news.rt_plus[3], (std::vector<RtPlusTag>{{1, 5, 4}, {4, 13, 4}}));
    EXPECT_EQ(news.pty, 3);
    EXPECT_TRUE(news.tp);
    EXPECT_TRUE(news.ta);
    EXPECT_FALSE(news.music);
    // Commas, spaces or both may separate the entries, and the written order is kept; 102.3 MHz
    // becomes 10230.
    EXPECT_EQ(news.af, (std::vector<std::uint16_t>{10230, 9500, 8760, 10790}));
    // Read as hexadecimal with no prefix; the lic line shows that 0x is accepted too.
    EXPECT_EQ(news.ecc, 0xE0);
    EXPECT_EQ(news.lic, 0x08);
    EXPECT_EQ(news.ptyn, "NEWS    ");
    // Without an ms key a station counts as music, while ecc stays unset rather than zero.
    EXPECT_TRUE(rock.music);
    EXPECT_FALSE(rock.ecc);
    EXPECT_TRUE(rock.af.empty());
    // The named station's section comes later in the file, so whether it exists can be judged only
    // after all sections are read.
    EXPECT_EQ(news.eon, (std::vector<std::uint16_t>{8800}));
    EXPECT_TRUE(rock.eon.empty());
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

// One refused file: its whole text, the line the error must name, and a fragment the message must
// contain.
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
        {"[10150]\npty = 32\n", 2, "pty"},
        {"[10150]\ntp = yes\n", 2, "tp must be 0 or 1"},
        {"[10150]\nta = 2\n", 2, "ta must be 0 or 1"},
        {"[10150]\nms = -1\n", 2, "ms must be 0 or 1"},
        {"[10150]\naf = 87.5\n", 2, "af"},
        {"[10150]\naf = 108.0\n", 2, "af"},
        {"[10150]\naf = 102.35\n", 2, "af"},
        {"[10150]\naf = 102.3; 95.0\n", 2, "af"},
        {"[10150]\naf = ,\n", 2, "af"},
        {"[10150]\naf = 99999999999.1\n", 2, "af"},
        {"[10150]\naf = 88 88 88 88 88 88 88 88 88 88 88 88 88 88 88 88 88 88 88 88 88 88 88 88 88 "
         "88\n",
         2, "af"},
        {"[10150]\neon = 87.5\n", 2, "eon must list"},
        {"[10150]\neon = 101.5\n", 2, "eon names the station itself, 101.5"},
        {"[10150]\neon = 95.0\n[9500]\n[9600]\neon = 101.5, 99.9\n", 5,
         "eon names 99.9 MHz, which is not a station of this band"},
        {"[10150]\necc = 100\n", 2, "ecc"},
        {"[10150]\necc = E0x\n", 2, "ecc"},
        {"[10150]\nlic = 80\n", 2, "lic"},
        {"[10150]\nptyn = NINECHARS\n", 2, "ptyn is longer"},
        {"[10150]\nrt = {title:Song\n", 2, "rt: a '{' without"},
        {"[10150]\nrt2 = Song}\n", 2, "rt2: a '}' without"},
        {"[10150]\nrt = {colour:red}\n", 2, "unknown RT+ tag"},
        {"[10150]\nrt = {title}\n", 2, "{name:text}"},
        {"[10150]\nrt = {title:}\n", 2, "needs text"},
        {"[10150]\nrt = {title:a}{artist:b}{album:c}\n", 2, "at most two"},
        {"[10150]\nrt = {title:Song} "
         "012345678901234567890123456789012345678901234567890123456789\n",
         2, "longer than 64"},
        {"; nothing\n", 1, "no station"},
    };
    kv::test::TempDir dir;
    for (const auto& c : cases) {
        // Every case reuses one path; truncation keeps a longer earlier text from leaving its tail
        // behind.
        std::ofstream(dir.file("band.ini"), std::ios::trunc) << c.text;
        auto r = load_band_file(dir.file("band.ini"));
        EXPECT_FALSE(r.band) << c.text;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the error begins with path, line and colon.
        EXPECT_EQ(r.error.rfind(dir.file("band.ini") + ":" + std::to_string(c.line) + ":", 0), 0u)
            << c.text << " -> " << r.error;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }
    // A file that cannot be opened has no line to blame, so only the wording is checked.
    auto missing = load_band_file(dir.file("nope.ini"));
    EXPECT_FALSE(missing.band);
    EXPECT_NE(missing.error.find("cannot be read"), std::string::npos);
}

} // namespace
} // namespace kv::sim
