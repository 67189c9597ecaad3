#pragma once
// The system's 8-bit ANSI code page: RDS texts, preset files and settings wrappers are 8-bit
// characters in it. The code page is chosen the way Windows-compatible layers choose it, from the
// language of the locale, or named outright by KELVO_CODE_PAGE (for example "CP1251", "1251" or
// "windows-1251").
//
// Conversion goes through iconv. A CodePage owns its two descriptors; it can be moved, not
// copied, and one object is used by one thread at a time (iconv descriptors carry state).

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace kv::text {

// The environment variable that names the code page outright.
inline constexpr const char* kCodePageVariable = "KELVO_CODE_PAGE";

// The code page for a locale name such as "ru_RU.UTF-8", "el_GR", "sr_RS@latin" or "C":
// Cyrillic languages CP1251, Greek CP1253, Turkish CP1254, Central European CP1250,
// Baltic CP1257, anything else CP1252.
std::string code_page_for_locale(std::string_view locale);

// The iconv name for a code page as a person writes it: "1251", "cp1251", "CP1251",
// "windows-1251" all give "CP1251". Empty when the text names no 8-bit Windows code page.
std::string normalize_code_page_name(std::string_view name);

// The code page this process uses: KELVO_CODE_PAGE when it names one, else the one of the locale
// in LC_ALL, LC_CTYPE or LANG (the first that is set and not empty).
std::string system_code_page_name();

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
    // Opens both directions for the named code page (any name iconv knows); nullopt when iconv
    // does not know it.
    static std::optional<CodePage> open(const std::string& name);
    // The system's code page (system_code_page_name()). Should iconv not know it, CP1252; should
    // iconv not know that either, a code page that keeps ASCII and turns every other byte into
    // U+FFFD (and every other character into "?").
    static CodePage system();

    const std::string& name() const { return name_; }

    // 8-bit text to UTF-8. A byte the code page leaves undefined becomes U+FFFD.
    std::string to_utf8(std::string_view bytes);
    // UTF-8 to 8-bit text. A character the code page cannot hold, and each byte of a malformed
    // UTF-8 sequence, becomes "?".
    std::string from_utf8(std::string_view utf8);

  private:
    CodePage(std::string name, IconvHandle to, IconvHandle from)
        : name_(std::move(name)), to_utf8_(std::move(to)), from_utf8_(std::move(from)) {}

    std::string name_;
    IconvHandle to_utf8_;
    IconvHandle from_utf8_;
};

} // namespace kv::text
