#pragma once
// The system's 8-bit ANSI code page: the RDS texts from the radio library, the preset files and
// the station files are in it, while automation strings are UTF-8.
//
// Which code page: KELVO_ANSI_CODEPAGE when it is set and names an 8-bit code page that iconv
// knows (a number such as 1251, or a name such as CP1251 or WINDOWS-1251); otherwise the one
// Windows-compatible layers take for the locale's language (LC_ALL, else LC_CTYPE, else LANG):
// Cyrillic languages CP1251, Greek CP1253, Turkish CP1254, Central European CP1250, Baltic
// CP1257, any other CP1252.
//
// Conversions never fail. A byte that the code page leaves undefined reads as the character of
// the same number (U+0080 to U+00FF) and is written back as that byte, as Windows does, so such
// bytes survive a read and a write. A character the code page cannot hold is written as "?".

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kv::plugin {

// The environment variable that names the code page.
inline constexpr const char* kAnsiCodePageVariable = "KELVO_ANSI_CODEPAGE";

// The iconv name of the code page the locale's language calls for ("CP1252" for an empty or
// unknown locale). `locale` is a locale name such as ru_RU.UTF-8 or sr_RS@latin.
std::string code_page_for_locale(std::string_view locale);

// One 8-bit code page, as a table built once through iconv.
class AnsiCodePage {
  public:
    // Null when iconv does not know `name` or it is not an 8-bit code page.
    static std::optional<AnsiCodePage> open(const std::string& name);
    // ISO 8859-1, built without iconv: the last resort.
    static AnsiCodePage latin1();

    const std::string& name() const { return name_; }
    std::string to_utf8(std::string_view bytes) const;
    std::string from_utf8(std::string_view text) const;

  private:
    AnsiCodePage() = default;
    std::string name_;
    std::array<char32_t, 256> decode_{};
    std::unordered_map<char32_t, unsigned char> encode_;
};

// The code page chosen as described above, from the environment as it is now.
const AnsiCodePage& ansi_code_page();

} // namespace kv::plugin
