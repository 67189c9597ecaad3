#include "text/code_page.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

namespace kv::text {

namespace {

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

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD"; // U+FFFD

// Length of the UTF-8 sequence that starts at `s` when it is well formed, else 0.
std::size_t utf8_sequence_length(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t n = 0;
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        n = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
        n = 3;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
        n = 4;
    else
        return 0;
    if (s.size() < n) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return 0;
    return n;
}

enum class Direction { ToUtf8, FromUtf8 };

// Runs the whole input through `cd`, replacing what cannot be converted and going on after it.
std::string convert(iconv_t cd, std::string_view input, Direction direction) {
    std::string out;
    out.resize(input.size() * (direction == Direction::ToUtf8 ? 3 : 1) + 16);
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr); // a clean shift state for every call
    // iconv's interface takes non-const input pointers but never writes through them.
    char* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    std::size_t used = 0;
    while (in_left > 0) {
        char* dst = out.data() + used;
        std::size_t dst_left = out.size() - used;
        const std::size_t r = ::iconv(cd, &in, &in_left, &dst, &dst_left);
        used = out.size() - dst_left;
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        // EILSEQ (a byte or character that has no place in the other side) or EINVAL (a
        // sequence cut off at the end): replace it and go on with what follows.
        std::size_t skip = 1;
        if (direction == Direction::FromUtf8) {
            // A well-formed character the code page cannot hold is skipped whole; a malformed
            // sequence one byte at a time.
            skip = std::max<std::size_t>(1, utf8_sequence_length({in, in_left}));
        }
        skip = std::min(skip, in_left);
        in += skip;
        in_left -= skip;
        const std::string_view repl = direction == Direction::ToUtf8 ? kReplacementUtf8 : "?";
        out.resize(used);
        out.append(repl);
        used = out.size();
        out.resize(used + in_left * 3 + 16);
    }
    out.resize(used);
    return out;
}

// The last resort when iconv knows no Windows code page at all: ASCII passes, the rest is
// replaced.
std::string ascii_only(std::string_view input, Direction direction) {
    std::string out;
    for (std::size_t k = 0; k < input.size();) {
        const auto c = static_cast<unsigned char>(input[k]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++k;
        } else if (direction == Direction::ToUtf8) {
            out.append(kReplacementUtf8);
            ++k;
        } else {
            out.push_back('?');
            k += std::max<std::size_t>(1, utf8_sequence_length(input.substr(k)));
        }
    }
    return out;
}

} // namespace

std::string code_page_for_locale(std::string_view locale) {
    const std::string l = lower(locale);
    const auto lang_end = l.find_first_of("_.@");
    const std::string lang = l.substr(0, lang_end);
    const auto at = l.find('@');
    const std::string modifier = at == std::string::npos ? std::string{} : l.substr(at + 1);

    if (lang == "sr") return modifier == "latin" ? "CP1250" : "CP1251";
    if (lang == "uz") return modifier == "cyrillic" ? "CP1251" : "CP1254";
    if (is_one_of(lang, {"ru", "uk", "be", "bg", "mk", "kk", "ky", "mn", "tt", "tg", "ba", "sah"}))
        return "CP1251";
    if (lang == "el") return "CP1253";
    if (is_one_of(lang, {"tr", "az"})) return "CP1254";
    if (is_one_of(lang, {"cs", "sk", "pl", "hu", "sl", "hr", "ro", "sq", "bs"})) return "CP1250";
    if (is_one_of(lang, {"lt", "lv", "et"})) return "CP1257";
    return "CP1252";
}

std::string normalize_code_page_name(std::string_view name) {
    std::string n = lower(name);
    for (std::string_view prefix : {"windows-", "cp"}) {
        if (n.rfind(prefix, 0) == 0) {
            n.erase(0, prefix.size());
            break;
        }
    }
    static constexpr std::array<std::string_view, 9> known = {
        "1250", "1251", "1252", "1253", "1254", "1255", "1256", "1257", "1258"};
    if (std::find(known.begin(), known.end(), n) == known.end()) return {};
    return "CP" + n;
}

std::string system_code_page_name() {
    if (const char* v = std::getenv(kCodePageVariable); v && *v) {
        if (auto name = normalize_code_page_name(v); !name.empty()) return name;
    }
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (const char* v = std::getenv(var); v && *v) return code_page_for_locale(v);
    }
    return code_page_for_locale("C");
}

std::optional<CodePage> CodePage::open(const std::string& name) {
    IconvHandle to(::iconv_open("UTF-8", name.c_str()));
    IconvHandle from(::iconv_open(name.c_str(), "UTF-8"));
    if (!to.valid() || !from.valid()) return std::nullopt;
    return CodePage(name, std::move(to), std::move(from));
}

CodePage CodePage::system() {
    if (auto cp = open(system_code_page_name())) return std::move(*cp);
    if (auto cp = open("CP1252")) return std::move(*cp);
    return CodePage("ASCII", IconvHandle{}, IconvHandle{});
}

std::string CodePage::to_utf8(std::string_view bytes) {
    if (!to_utf8_.valid()) return ascii_only(bytes, Direction::ToUtf8);
    return convert(to_utf8_.get(), bytes, Direction::ToUtf8);
}

std::string CodePage::from_utf8(std::string_view utf8) {
    if (!from_utf8_.valid()) return ascii_only(utf8, Direction::FromUtf8);
    return convert(from_utf8_.get(), utf8, Direction::FromUtf8);
}

} // namespace kv::text
