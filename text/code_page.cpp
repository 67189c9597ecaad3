// SPDX-License-Identifier: MIT
#include "text/code_page.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>

namespace kv::text {

namespace {

// Changes only the ASCII letters A to Z, whatever the C locale; bytes from 0x80 up pass through
// untouched.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

bool is_one_of(std::string_view lang, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), lang) != list.end();
}

// An empty string counts as false, so a bare "cp" or "windows-" is not taken for a numbered code
// page.
bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The value of an environment variable; null when it is unset or empty.
const char* environment(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The next character of UTF-8 `s` from `i` on, advancing `i`; nullopt for a malformed sequence,
// overlong forms and surrogates included (then `i` has moved past at least its first byte).
std::optional<char32_t> next_utf8(std::string_view s, std::size_t& i) {
    // The caller must ensure `i < s.size()`, as this byte is read unchecked. When a continuation
    // byte is missing or wrong, `i` stays just past the lead byte, so the next call starts on what
    // follows: E2 41 gives nullopt, then "A".
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    std::size_t more = 0;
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
    if (i + more > s.size()) return std::nullopt;
    for (std::size_t k = 0; k < more; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    i += more;
    // Indexed by the number of continuation bytes: the smallest character that needs that length.
    // C0 80 decodes to 0 with `more` 1, below 0x80, so it is refused as overlong, with `i` already
    // past both bytes.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return c;
}

// The code page a variable names, when it names one that can be used.
std::optional<CodePage> named_by(const char* variable) {
    const char* value = environment(variable);
    return value ? CodePage::open(value) : std::nullopt;
}

std::string locale_code_page() {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* v = environment(var)) return code_page_for_locale(v);
    return code_page_for_locale("C");
}

} // namespace

// Does not check `c`: surrogates and values past 0x10FFFF are encoded like any other. U+20AC takes
// the three-byte branch and gives E2 82 AC.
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

std::string code_page_for_locale(std::string_view locale) {
    const std::string l = lower(locale);
    // "sr_RS@latin" gives the language "sr" and the modifier "latin". Without a separator the
    // search returns npos and the whole name is the language.
    const std::string lang = l.substr(0, l.find_first_of("_.@"));
    const auto at = l.find('@');
    const std::string modifier = at == std::string::npos ? std::string{} : l.substr(at + 1);

    // Serbian and Uzbek are written in two scripts, so the modifier decides; without one, Serbian
    // falls to Cyrillic and Uzbek to CP1254.
    if (lang == "sr") return modifier == "latin" ? "CP1250" : "CP1251";
    if (lang == "uz") return modifier == "cyrillic" ? "CP1251" : "CP1254";
    if (is_one_of(lang,
                  {"ru", "uk", "be", "bg", "mk", "kk", "ky", "mn", "tt", "tg", "ba", "cv", "sah"}))
        return "CP1251";
    if (lang == "el") return "CP1253";
    if (is_one_of(lang, {"tr", "az"})) return "CP1254";
    if (is_one_of(lang, {"cs", "sk", "pl", "hu", "sl", "hr", "ro", "sq", "bs"})) return "CP1250";
    if (is_one_of(lang, {"lt", "lv", "et"})) return "CP1257";
    return "CP1252";
}

std::string normalize_code_page_name(std::string_view name) {
    const std::string n = lower(name);
    // The empty prefix matches any name, so it comes last and catches bare digits such as "1251".
    // A name that fits no form is returned from `name`, not from the lowered copy, so its case
    // survives.
    for (std::string_view prefix : {"windows-", "cp", ""}) {
        if (n.rfind(prefix, 0) == 0 && all_digits(std::string_view(n).substr(prefix.size())))
            return "CP" + n.substr(prefix.size());
    }
    return std::string(name);
}

std::optional<CodePage> CodePage::open(std::string_view name) {
    const std::string iconv_name = normalize_code_page_name(name);
    if (iconv_name.empty()) return std::nullopt;
    // Naming the byte order keeps a byte-order mark out of the output and fixes the layout that is
    // put together below, whatever the host's own order.
    IconvHandle cd(::iconv_open("UTF-32LE", iconv_name.c_str()));
    if (!cd.valid()) return std::nullopt;
    CodePage page;
    page.name_ = iconv_name;
    for (unsigned b = 0; b < 256; ++b) {
        ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr); // back to the initial state
        char in = static_cast<char>(b);
        // Room for two UTF-32 characters, so a byte that yields two shows as 8 bytes written and
        // fails the length check below.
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
        // The bytes AC 20 00 00 become 0x20AC. The top byte is widened first so that its shift
        // cannot reach the sign bit of an int.
        page.decode_[b] = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) |
                                                (static_cast<char32_t>(out[3]) << 24));
    }
    // Where two bytes read as one character, the lower byte is the one written.
    for (unsigned b = 256; b-- > 0;) page.encode_[page.decode_[b]] = static_cast<unsigned char>(b);
    return page;
}

CodePage CodePage::latin1() {
    CodePage page;
    page.name_ = "ISO-8859-1";
    for (unsigned b = 0; b < 256; ++b) {
        page.decode_[b] = b;
        page.encode_[b] = static_cast<unsigned char>(b);
    }
    return page;
}

CodePage CodePage::system() {
    // A variable that is unset and one whose name open() rejects both give nullopt, so either way
    // the next choice is tried. latin1() cannot fail that way, so there is always a page to
    // return.
    if (auto page = named_by(kCodePageVariable)) return std::move(*page);
    if (auto page = named_by(kLegacyCodePageVariable)) return std::move(*page);
    if (auto page = open(locale_code_page())) return std::move(*page);
    if (auto page = open("CP1252")) return std::move(*page);
    return latin1();
}

std::string CodePage::to_utf8(std::string_view bytes) const {
    std::string out;
    out.reserve(bytes.size());
    // Without the cast, a byte such as 0xE0 could be a negative index where char is signed.
    for (char c : bytes) append_utf8(out, decode_[static_cast<unsigned char>(c)]);
    return out;
}

std::string CodePage::from_utf8(std::string_view utf8) const {
    std::string out;
    out.reserve(utf8.size());
    // The loop has no increment of its own: next_utf8() moves `i` by at least one byte even on
    // failure, which guarantees the end.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = next_utf8(utf8, i);
        // A malformed sequence and a character missing from the table both end up as end(), so one
        // test below covers them.
        const auto it = c ? encode_.find(*c) : encode_.end();
        out.push_back(it == encode_.end() ? '?' : static_cast<char>(it->second));
    }
    return out;
}

// The reference points to this thread's own object, which a later call on the same thread
// overwrites if the environment has changed; copy the page to keep it longer.
const CodePage& system_code_page() {
    // The environment as it decides the choice; the page is built again only when that changes.
    std::string key;
    for (const char* var :
         {kCodePageVariable, kLegacyCodePageVariable, "LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = environment(var);
        key += v ? v : "";
        // The separator keeps each value in its place: without it, moving "tr_TR" from LC_ALL to
        // LANG would leave the key the same.
        key += '\n';
    }
    thread_local std::optional<CodePage> page;
    thread_local std::string page_for;
    if (!page || page_for != key) {
        // The key is stored only after the page is built, so if building throws, the next call
        // tries again.
        page = CodePage::system();
        page_for = std::move(key);
    }
    return *page;
}

} // namespace kv::text
