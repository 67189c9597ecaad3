// SPDX-License-Identifier: MIT
// The letters of RDS texts: the RDS character table row by row, the choice between it and the
// code page, and texts handed on in the code page's bytes.

#include "text/rds_charset.h"

#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::text {
namespace {

// Each row of the table, the sixteen bytes 0xR0..0xRF, as the standard draws them. The rows are
// typed here as characters, the table in the code as numbers, so that a slip in either shows.
struct Row {
    unsigned first; // 0xR0
    const char* utf8;
};

class RdsTableRow : public ::testing::TestWithParam<Row> {};

TEST_P(RdsTableRow, ReadsAsTheStandardDrawsIt) {
    const Row& r = GetParam();
    std::string bytes;
    for (unsigned b = r.first; b < r.first + 16; ++b) bytes.push_back(static_cast<char>(b));
    EXPECT_EQ(rds_table_to_utf8(bytes), r.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    AnnexE, RdsTableRow,
    ::testing::Values(Row{0x20, " !\"#¤%&'()*+,-./"}, Row{0x30, "0123456789:;<=>?"},
                      Row{0x40, "@ABCDEFGHIJKLMNO"}, Row{0x50, "PQRSTUVWXYZ[\\]―_"},
                      Row{0x60, "‖abcdefghijklmno"}, Row{0x70, "pqrstuvwxyz{|}¯ "},
                      Row{0x80, "áàéèíìóòúùÑÇŞß¡Ĳ"}, Row{0x90, "âäêëîïôöûüñçşğıĳ"},
                      Row{0xA0, "ªα©‰Ğěňőπ€£$←↑→↓"}, Row{0xB0, "º¹²³±İńűµ¿÷°¼½¾§"},
                      Row{0xC0, "ÁÀÉÈÍÌÓÒÚÙŘČŠŽÐĿ"}, Row{0xD0, "ÂÄÊËÎÏÔÖÛÜřčšžđŀ"},
                      Row{0xE0, "ÃÅÆŒŷÝÕØÞŊŔĆŚŹŦð"}, Row{0xF0, "ãåæœŵýõøþŋŕćśźŧ "}),
    [](const auto& row) { return "row" + std::to_string(row.param.first >> 4); });

TEST(RdsTable, ControlCodesKeepTheirNumbersAndTheBreakPointIsASoftHyphen) {
    EXPECT_EQ(rds_table_to_utf8("A\nB\x0B"
                                "C\rD"),
              "A\nB\x0B"
              "C\rD");
    EXPECT_EQ(rds_table_to_utf8("RADIO\x1FTEXT"), "RADIO\u00ADTEXT");
    EXPECT_EQ(rds_table_to_utf8(std::string("\0A", 2)), std::string("\0A", 2));
}

// What "auto" comes to, by the program's code page, and the settings that say it outright.
struct Choice {
    const char* code_page;
    RdsCharset setting;
    RdsCharset expected;
};

class RdsCharsetChoice : public ::testing::TestWithParam<Choice> {};

TEST_P(RdsCharsetChoice, AutoReadsCyrillicAndGreekCodePagesAndTheTableElsewhere) {
    const Choice& c = GetParam();
    auto page = CodePage::open(c.code_page);
    ASSERT_TRUE(page) << c.code_page;
    EXPECT_EQ(RdsTextReader(c.setting, *page).charset(), c.expected) << c.code_page;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RdsCharsetChoice,
    ::testing::Values(Choice{"CP1251", RdsCharset::Auto, RdsCharset::CodePage},
                      Choice{"CP1253", RdsCharset::Auto, RdsCharset::CodePage},
                      Choice{"KOI8-R", RdsCharset::Auto, RdsCharset::CodePage},
                      Choice{"ISO-8859-7", RdsCharset::Auto, RdsCharset::CodePage},
                      Choice{"CP866", RdsCharset::Auto, RdsCharset::CodePage},
                      Choice{"CP1252", RdsCharset::Auto, RdsCharset::Rds},
                      Choice{"CP1250", RdsCharset::Auto, RdsCharset::Rds},
                      Choice{"CP1254", RdsCharset::Auto, RdsCharset::Rds},
                      Choice{"CP1257", RdsCharset::Auto, RdsCharset::Rds},
                      Choice{"CP1251", RdsCharset::Rds, RdsCharset::Rds},
                      Choice{"CP1252", RdsCharset::CodePage, RdsCharset::CodePage}));

TEST(RdsTextReader, ReadsTheSameBytesByTheChosenTable) {
    const std::string hoerer = "H\x97rerservice";     // as a German station sends it
    const std::string radio = "\xD0\xE0\xE4\xE8\xEE"; // "Радио" in CP1251
    const RdsTextReader german(RdsCharset::Auto, *CodePage::open("CP1252"));
    const RdsTextReader russian(RdsCharset::Auto, *CodePage::open("CP1251"));
    EXPECT_EQ(german.to_utf8(hoerer), "Hörerservice");
    EXPECT_EQ(russian.to_utf8(radio), "Радио");
    // The old reading, which the choice "codepage" keeps: the dash of CP1252's 0x97.
    EXPECT_EQ(RdsTextReader(RdsCharset::CodePage, *CodePage::open("CP1252")).to_utf8(hoerer),
              "H—rerservice");
}

TEST(RdsTextReader, HandsTextsOnInTheCodePagesBytes) {
    const RdsTextReader german(RdsCharset::Rds, *CodePage::open("CP1252"));
    EXPECT_EQ(german.to_code_page("H\x97rerservice"), "H\xF6rerservice");
    // "ş" (0x9C) has no place in CP1252.
    EXPECT_EQ(german.to_code_page("Ni\x9F"
                                  "an \x9C"),
              "Ni?an ?");
    // Read in the code page, the station's bytes are the code page's already: all 256 survive.
    std::string all;
    for (unsigned b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(RdsTextReader(RdsCharset::CodePage, *CodePage::open("CP1251")).to_code_page(all),
              all);
}

TEST(RdsCharsetSetting, ParsedInAnyCaseAndFromTheEnvironment) {
    EXPECT_EQ(parse_rds_charset("auto"), RdsCharset::Auto);
    EXPECT_EQ(parse_rds_charset(" RDS "), RdsCharset::Rds);
    EXPECT_EQ(parse_rds_charset("CodePage"), RdsCharset::CodePage);
    EXPECT_EQ(parse_rds_charset("code page"), std::nullopt);
    EXPECT_EQ(parse_rds_charset(""), std::nullopt);

    test::ScopedEnv env;
    env.set(kRdsCharsetVariable, "codepage");
    EXPECT_EQ(rds_charset_from_environment(), RdsCharset::CodePage);
    env.set(kRdsCharsetVariable, "latin");
    EXPECT_EQ(rds_charset_from_environment(), RdsCharset::Auto);
    env.set(kRdsCharsetVariable, nullptr);
    EXPECT_EQ(rds_charset_from_environment(), RdsCharset::Auto);
}

} // namespace
} // namespace kv::text
