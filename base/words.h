// SPDX-License-Identifier: MIT
#pragma once
// Settings named by a word, in a settings file or an environment variable ("auto", "rbds"), and the
// trimming of such a word or line.

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace kv::base {

// `text` without the blanks around it (spaces, tabs, CR and LF).
inline std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

template <class T> struct Named {
    std::string_view word;
    T value;
};

// The value whose word `text` is, without regard to ASCII letter case and to blanks around it;
// nullopt for none.
template <class T, std::size_t N>
std::optional<T> named_in(std::string_view text, const Named<T> (&names)[N]) {
    text = trimmed(text);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const Named<T>& n : names) {
        bool same = n.word.size() == text.size();
        for (std::size_t i = 0; same && i < text.size(); ++i)
            same = lower(text[i]) == lower(n.word[i]);
        if (same) return n.value;
    }
    return std::nullopt;
}

// The value environment variable `variable` names so; `otherwise` when it is unset or names none.
template <class T, std::size_t N>
T named_by_environment(const char* variable, const Named<T> (&names)[N], T otherwise) {
    const char* value = std::getenv(variable);
    return value ? named_in(value, names).value_or(otherwise) : otherwise;
}

} // namespace kv::base
