// SPDX-License-Identifier: MIT
#include "text/rds_charset.h"

#include "base/words.h"

#include <array>
#include <cstdlib>

namespace kv::text {

namespace {

// IEC 62106 annex E, table E.1, from 0x20 on. Below 0x80 the table is ASCII except at 0x24
// (currency sign), 0x5E (horizontal bar), 0x60 (double vertical line) and 0x7E (overline).
// The table draws 0x8D as a Greek beta; it is the German sharp s. 0x7F and 0xFF are free.
// clang-format off
constexpr std::array<char32_t, 224> kTable = {
    // 0x20
    U' ', U'!', U'"', U'#', 0x00A4, U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    // 0x30
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    // 0x40
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    // 0x50
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', 0x2015, U'_',
    // 0x60
    0x2016, U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    // 0x70
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', 0x00AF, U' ',
    // 0x80: á à é è í ì ó ò ú ù Ñ Ç Ş ß ¡ Ĳ
    0x00E1, 0x00E0, 0x00E9, 0x00E8, 0x00ED, 0x00EC, 0x00F3, 0x00F2,
    0x00FA, 0x00F9, 0x00D1, 0x00C7, 0x015E, 0x00DF, 0x00A1, 0x0132,
    // 0x90: â ä ê ë î ï ô ö û ü ñ ç ş ğ ı ĳ
    0x00E2, 0x00E4, 0x00EA, 0x00EB, 0x00EE, 0x00EF, 0x00F4, 0x00F6,
    0x00FB, 0x00FC, 0x00F1, 0x00E7, 0x015F, 0x011F, 0x0131, 0x0133,
    // 0xA0: ª α © ‰ Ğ ě ň ő π € £ $ ← ↑ → ↓
    0x00AA, 0x03B1, 0x00A9, 0x2030, 0x011E, 0x011B, 0x0148, 0x0151,
    0x03C0, 0x20AC, 0x00A3, 0x0024, 0x2190, 0x2191, 0x2192, 0x2193,
    // 0xB0: º ¹ ² ³ ± İ ń ű µ ¿ ÷ ° ¼ ½ ¾ §
    0x00BA, 0x00B9, 0x00B2, 0x00B3, 0x00B1, 0x0130, 0x0144, 0x0171,
    0x00B5, 0x00BF, 0x00F7, 0x00B0, 0x00BC, 0x00BD, 0x00BE, 0x00A7,
    // 0xC0: Á À É È Í Ì Ó Ò Ú Ù Ř Č Š Ž Ð Ŀ
    0x00C1, 0x00C0, 0x00C9, 0x00C8, 0x00CD, 0x00CC, 0x00D3, 0x00D2,
    0x00DA, 0x00D9, 0x0158, 0x010C, 0x0160, 0x017D, 0x00D0, 0x013F,
    // 0xD0: Â Ä Ê Ë Î Ï Ô Ö Û Ü ř č š ž đ ŀ
    0x00C2, 0x00C4, 0x00CA, 0x00CB, 0x00CE, 0x00CF, 0x00D4, 0x00D6,
    0x00DB, 0x00DC, 0x0159, 0x010D, 0x0161, 0x017E, 0x0111, 0x0140,
    // 0xE0: Ã Å Æ Œ ŷ Ý Õ Ø Þ Ŋ Ŕ Ć Ś Ź Ŧ ð
    0x00C3, 0x00C5, 0x00C6, 0x0152, 0x0177, 0x00DD, 0x00D5, 0x00D8,
    0x00DE, 0x014A, 0x0154, 0x0106, 0x015A, 0x0179, 0x0166, 0x00F0,
    // 0xF0: ã å æ œ ŵ ý õ ø þ ŋ ŕ ć ś ź ŧ, 0xFF free
    0x00E3, 0x00E5, 0x00E6, 0x0153, 0x0175, 0x00FD, 0x00F5, 0x00F8,
    0x00FE, 0x014B, 0x0155, 0x0107, 0x015B, 0x017A, 0x0167, U' ',
};
// clang-format on

constexpr char32_t kSoftHyphen = 0x00AD;

constexpr base::Named<RdsCharset> kSettings[] = {
    {"auto", RdsCharset::Auto}, {"rds", RdsCharset::Rds}, {"codepage", RdsCharset::CodePage}};

// Whether most of the code page's upper half is Cyrillic or Greek letters (CP1251, CP1253,
// KOI8-R, ISO 8859-5 and -7, CP866, ...).
bool is_cyrillic_or_greek(const CodePage& page) {
    int letters = 0;
    for (unsigned b = 0x80; b < 0x100; ++b) {
        const char32_t c = page.character(static_cast<unsigned char>(b));
        if (c >= 0x0370 && c <= 0x04FF) ++letters; // the Greek and the Cyrillic blocks
    }
    // Each of these code pages holds at least the 48 letters of its alphabet up there; a Latin
    // one holds a Greek letter or two at most.
    return letters >= 48;
}

// The character that byte `b` stands for in the RDS table.
char32_t rds_table_character(unsigned char b) {
    if (b == 0x1F) return kSoftHyphen;
    if (b < 0x20) return b;
    return kTable[b - 0x20u];
}

// What `setting` comes to for `page`: Rds or CodePage.
RdsCharset resolve_rds_charset(RdsCharset setting, const CodePage& page) {
    if (setting != RdsCharset::Auto) return setting;
    return is_cyrillic_or_greek(page) ? RdsCharset::CodePage : RdsCharset::Rds;
}

} // namespace

std::optional<RdsCharset> parse_rds_charset(std::string_view text) {
    return base::named_in(text, kSettings);
}

RdsCharset rds_charset_from_environment() {
    return base::named_by_environment(kRdsCharsetVariable, kSettings, RdsCharset::Auto);
}

std::string rds_table_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) append_utf8(out, rds_table_character(static_cast<unsigned char>(c)));
    return out;
}

std::string rds_text_to_code_page(std::string_view bytes, RdsCharset setting,
                                  const CodePage& page) {
    if (resolve_rds_charset(setting, page) == RdsCharset::CodePage) return std::string(bytes);
    return page.from_utf8(rds_table_to_utf8(bytes));
}

RdsTextReader::RdsTextReader(RdsCharset setting, CodePage page)
    : charset_(resolve_rds_charset(setting, page)), page_(std::move(page)) {}

std::string RdsTextReader::to_utf8(std::string_view bytes) const {
    return charset_ == RdsCharset::CodePage ? page_.to_utf8(bytes) : rds_table_to_utf8(bytes);
}

std::string RdsTextReader::to_code_page(std::string_view bytes) const {
    return rds_text_to_code_page(bytes, charset_, page_);
}

} // namespace kv::text
