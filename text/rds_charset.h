// SPDX-License-Identifier: MIT
#pragma once
// The letters of RDS texts (names, radio texts, programme type names, RadioText Plus tags). RDS
// has a character table of its own (IEC 62106 annex E, table E.1): mostly ASCII below 0x80, Latin
// letters with diacritics and some signs above ("ö" is 0x97, "é" 0x82, "ß" 0x8D). Stations in
// Cyrillic and Greek countries commonly send their national 8-bit code page instead. Which of the
// two a program reads is its RDS character set:
//
//   rds       the RDS table;
//   codepage  the system's 8-bit code page (code_page.h);
//   auto      the code page when it is a Cyrillic or a Greek one, the RDS table otherwise.
//
// The window takes the choice from its settings file ("rds_charset" in "options"); the radio
// library and kvradio from KELVO_RDS_CHARSET. A value that names none of the three is "auto".

#include "text/code_page.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::text {

enum class RdsCharset : std::uint8_t { Auto, Rds, CodePage };

// The environment variable of the radio library and kvradio.
inline constexpr const char* kRdsCharsetVariable = "KELVO_RDS_CHARSET";

// "auto", "rds" or "codepage", in any letter case and with blanks around; nullopt otherwise.
std::optional<RdsCharset> parse_rds_charset(std::string_view text);
// KELVO_RDS_CHARSET read that way; Auto when it is unset or names none of the three.
RdsCharset rds_charset_from_environment();

// RDS bytes to UTF-8 by the RDS table. Control codes keep their numbers, 0x1F (a hyphen where
// the text may break) is a soft hyphen, and the two positions the table leaves free (0x7F, 0xFF)
// read as a space.
std::string rds_table_to_utf8(std::string_view bytes);

// A station's text in `page`'s bytes, read as `setting` says: as received when it is read in
// that code page, else through UTF-8, each letter the code page cannot hold written as "?". For
// readers of 8-bit text in the system's code page.
std::string rds_text_to_code_page(std::string_view bytes, RdsCharset setting, const CodePage& page);

// One program's way of reading RDS texts: its setting taken against its code page. Keeps no
// state while converting, so one object serves any number of threads.
class RdsTextReader {
  public:
    // `setting` Auto is decided here, by `page`.
    RdsTextReader(RdsCharset setting, CodePage page);

    // Rds or CodePage: what `auto` came to.
    RdsCharset charset() const { return charset_; }
    const CodePage& code_page() const { return page_; }

    // A text as the station sent it, in UTF-8.
    std::string to_utf8(std::string_view bytes) const;
    // The same text in the code page's bytes (rds_text_to_code_page).
    std::string to_code_page(std::string_view bytes) const;

  private:
    RdsCharset charset_;
    CodePage page_;
};

} // namespace kv::text
