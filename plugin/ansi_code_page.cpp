/*
 * Converts text between one 8-bit code page and UTF-8 by table. AnsiCodePage::open asks iconv
 * about each of the 256 byte values and fills a decoding array and its reverse map; to_utf8 and
 * from_utf8 then only look characters up, with append_utf8 and next_utf8 doing the UTF-8 side.
 * ansi_code_page picks the page from the environment, falls back step by step to a built-in
 * Latin-1 table, and keeps the result per thread until the environment asks for another.
 */
#include "plugin/ansi_code_page.h"

#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <utility>

namespace kv::plugin {

namespace {

// One owner for one iconv descriptor.
class IconvDescriptor {
  public:
    IconvDescriptor(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~IconvDescriptor() {
        if (valid()) ::iconv_close(cd_);
    }
    // A copy would close the same descriptor a second time.
    IconvDescriptor(const IconvDescriptor&) = delete;
    IconvDescriptor& operator=(const IconvDescriptor&) = delete;
    // iconv_open reports failure as -1 cast to iconv_t, not as null, and that value must not reach
    // iconv_close.
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

// Changes ASCII letters only and ignores the C locale, so locale names compare the same
// everywhere.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool one_of(const std::string& language, std::initializer_list<const char*> languages) {
    for (const char* l : languages)
        if (language == l) return true;
    return false;
}

// Surrogates are not refused here, so the caller must pass a valid code point. U+0416 takes the
// two-byte branch: 0xC0 | 0x10 and 0x80 | 0x16 give D0 96.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The next character of UTF-8 `s` from `i` on, advancing `i`; nullopt for a malformed sequence
// (then `i` has moved past its first byte).
std::optional<char32_t> next_utf8(std::string_view s, std::size_t& i) {
    // Reads without a check, so `i` must be below s.size() on entry.
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    int more = 0;
    char32_t c = 0;
    if ((b0 & 0xE0) == 0xC0) {
        more = 1, c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        more = 2, c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        more = 3, c = b0 & 0x07;
    } else {
        return std::nullopt;
    }
    // The length is tested before a continuation byte is read, so a sequence cut off at the end of
    // the text never reads past it.
    if (i + static_cast<std::size_t>(more) > s.size()) return std::nullopt;
    for (int k = 0; k < more; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    i += static_cast<std::size_t>(more);
    // Indexed by the number of continuation bytes: the smallest value that needs that length. C0
    // 80 decodes to 0, which is below 0x80, and is refused as an overlong form.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return c;
}

// The code page named by KELVO_ANSI_CODEPAGE's value: a bare number is a Windows code page.
std::string code_page_setting(std::string_view value) {
    // The empty test is needed because an empty string has no non-digit either and would turn into
    // a bare "CP".
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos)
        return "CP" + std::string(value);
    return std::string(value);
}

// A variable that is set but empty counts as unset, so an empty LC_ALL lets LC_CTYPE or LANG
// decide.
const char* environment(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

} // namespace

std::string code_page_for_locale(std::string_view locale) {
    const std::string name = lower(locale);
    // ru_RU.UTF-8 is lowered and cut at the first separator to "ru"; a name without a separator,
    // such as C, stays whole.
    const std::string language = name.substr(0, name.find_first_of("_.@"));
    const std::size_t at = name.find('@');
    const std::string modifier = at == std::string::npos ? "" : name.substr(at + 1);

    // For these two languages the script after "@" decides: sr_RS@latin gives CP1250, plain sr_RS
    // gives CP1251.
    if (language == "sr") return modifier == "latin" ? "CP1250" : "CP1251";
    if (language == "uz") return modifier == "cyrillic" ? "CP1251" : "CP1254";
    if (one_of(language,
               {"ru", "uk", "be", "bg", "mk", "kk", "ky", "tt", "ba", "mn", "tg", "cv", "sah"}))
        return "CP1251";
    if (language == "el") return "CP1253";
    if (one_of(language, {"tr", "az"})) return "CP1254";
    if (one_of(language, {"cs", "sk", "pl", "hu", "sl", "hr", "bs", "ro", "sq"})) return "CP1250";
    if (one_of(language, {"lt", "lv", "et"})) return "CP1257";
    return "CP1252";
}

std::optional<AnsiCodePage> AnsiCodePage::open(const std::string& name) {
    // Naming the byte order keeps iconv from writing a byte order mark, so one character is
    // exactly four bytes.
    IconvDescriptor cd("UTF-32LE", name.c_str());
    if (!cd.valid()) return std::nullopt;
    AnsiCodePage page;
    page.name_ = name;
    for (unsigned b = 0; b < 256; ++b) {
        ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr); // back to the initial state
        char in = static_cast<char>(b);
        // Room for two characters, so that a byte decoding to a pair is caught by the length test
        // below.
        unsigned char out[8] = {};
        char* in_p = &in;
        auto* out_p = reinterpret_cast<char*>(out);
        std::size_t in_left = 1, out_left = sizeof out;
        if (::iconv(cd.get(), &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) {
            // A lead byte of a multi-byte code page: not an 8-bit code page.
            if (errno == EINVAL) return std::nullopt;
            page.decode_[b] = b; // undefined in this code page
            continue;
        }
        if (sizeof out - out_left != 4) return std::nullopt; // not one character per byte
        // Assembled low byte first, whatever the machine's own order: CP1251 byte C6 arrives as 16
        // 04 00 00 and becomes U+0416.
        page.decode_[b] = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) |
                                                (static_cast<char32_t>(out[3]) << 24));
    }
    // Runs from 255 down so that, where two bytes decode to the same character, the lower one is
    // stored last and is the one written.
    for (unsigned b = 256; b-- > 0;) page.encode_[page.decode_[b]] = static_cast<unsigned char>(b);
    return page;
}

AnsiCodePage AnsiCodePage::latin1() {
    AnsiCodePage page;
    page.name_ = "ISO-8859-1";
    for (unsigned b = 0; b < 256; ++b) {
        page.decode_[b] = b;
        page.encode_[b] = static_cast<unsigned char>(b);
    }
    return page;
}

std::string AnsiCodePage::to_utf8(std::string_view bytes) const {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) append_utf8(out, decode_[static_cast<unsigned char>(c)]);
    return out;
}

std::string AnsiCodePage::from_utf8(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = next_utf8(text, i);
        // A malformed sequence and a character missing from the map both end up at end(), and so
        // at "?".
        const auto it = c ? encode_.find(*c) : encode_.end();
        out.push_back(it == encode_.end() ? '?' : static_cast<char>(it->second));
    }
    return out;
}

// The reference points into this thread's cache: a later call on the same thread may replace the
// page behind it if the environment has changed, so callers should not keep it.
const AnsiCodePage& ansi_code_page() {
    std::string wanted;
    if (const char* setting = environment(kAnsiCodePageVariable))
        wanted = code_page_setting(setting);
    const char* locale = environment("LC_ALL");
    if (!locale) locale = environment("LC_CTYPE");
    if (!locale) locale = environment("LANG");
    const std::string from_locale = code_page_for_locale(locale ? locale : "");

    // Built once per thread and code page; rebuilt when the environment names another.
    thread_local std::optional<AnsiCodePage> page;
    thread_local std::string page_for;
    const std::string key = wanted + "|" + from_locale;
    if (!page || page_for != key) {
        page.reset();
        if (!wanted.empty()) page = AnsiCodePage::open(wanted);
        if (!page) page = AnsiCodePage::open(from_locale);
        if (!page) page = AnsiCodePage::open("CP1252");
        if (!page) page = AnsiCodePage::latin1();
        // Recorded even when a fallback was taken, so a name iconv does not know is not tried
        // again on every call.
        page_for = key;
    }
    return *page;
}

} // namespace kv::plugin
