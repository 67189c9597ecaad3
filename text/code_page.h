// SPDX-License-Identifier: MIT
#pragma once
// The system's 8-bit ANSI code page: RDS texts, the plug-in's preset and station files and the
// settings wrappers are 8-bit characters in it. One rule chooses it for every program:
//
//   1. KELVO_CODE_PAGE, when it names an 8-bit code page iconv knows: a number ("1251"), "CP" or
//      "windows-" and a number ("cp1251", "Windows-1251"), or any other iconv name ("KOI8-R");
//   2. else KELVO_ANSI_CODEPAGE (the older name of the same setting), read the same way;
//   3. else the one Windows-compatible layers take for the locale's language (LC_ALL, else
//      LC_CTYPE, else LANG: the first that is set and not empty): Cyrillic languages CP1251,
//      Greek CP1253, Turkish CP1254, Central European CP1250, Baltic CP1257, any other CP1252;
//   4. should iconv know none of these, CP1252, and at last ISO 8859-1, built without iconv.
//
// Conversions never fail. A byte the code page leaves undefined reads as the character of the
// same number (U+0080 to U+00FF) and is written back as that byte, as Windows does, so such bytes
// survive a read and a write. A character the code page cannot hold, and each malformed UTF-8
// sequence, is written as "?".
//
// A CodePage is a table built once through iconv; its conversions keep no state, so one object
// serves any number of threads.

#include <iconv.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kv::text {

// The environment variable that names the code page outright.
inline constexpr const char* kCodePageVariable = "KELVO_CODE_PAGE";
// Its older name, read when the first is unset, empty or names no 8-bit code page.
inline constexpr const char* kLegacyCodePageVariable = "KELVO_ANSI_CODEPAGE";

// The code page for a locale name such as "ru_RU.UTF-8", "el_GR", "sr_RS@latin" or "C" (step 3).
std::string code_page_for_locale(std::string_view locale);

// The iconv name for a code page as a person writes it: "1251", "cp1251", "CP1251" and
// "windows-1251" all give "CP1251"; any other name is given back as written, for iconv to judge.
std::string normalize_code_page_name(std::string_view name);

// One iconv descriptor and nothing else.
class IconvHandle {
  public:
    IconvHandle() = default;
    explicit IconvHandle(iconv_t cd) : cd_(cd) {}
    ~IconvHandle() { reset(); }
    IconvHandle(IconvHandle&& other) noexcept : cd_(other.release()) {}
    IconvHandle& operator=(IconvHandle&& other) noexcept {
        if (this != &other) {
            reset();
            cd_ = other.release();
        }
        return *this;
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool valid() const { return cd_ != invalid(); }
    iconv_t get() const { return cd_; }
    iconv_t release() {
        iconv_t cd = cd_;
        cd_ = invalid();
        return cd;
    }
    void reset() {
        if (valid()) ::iconv_close(cd_);
        cd_ = invalid();
    }

  private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_ = invalid();
};

class CodePage {
  public:
    // The code page by any name normalize_code_page_name() takes; nullopt when iconv does not
    // know it or it is not one character per byte.
    static std::optional<CodePage> open(std::string_view name);
    // ISO 8859-1, built without iconv: the last resort.
    static CodePage latin1();
    // The code page the environment chooses now, by the rule above.
    static CodePage system();

    const std::string& name() const { return name_; }

    // The character byte `b` stands for.
    char32_t character(unsigned char b) const { return decode_[b]; }
    // 8-bit text to UTF-8.
    std::string to_utf8(std::string_view bytes) const;
    // UTF-8 to 8-bit text.
    std::string from_utf8(std::string_view utf8) const;

  private:
    CodePage() = default;

    std::string name_;
    std::array<char32_t, 256> decode_{};
    std::unordered_map<char32_t, unsigned char> encode_;
};

// Appends character `c` to `out` in UTF-8.
void append_utf8(std::string& out, char32_t c);

// The system's code page, built once per thread and built again when the environment names
// another one.
const CodePage& system_code_page();

} // namespace kv::text
