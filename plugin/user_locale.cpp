// SPDX-License-Identifier: MIT
#include "plugin/user_locale.h"

#include "automation/variant.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <optional>

namespace kv::plugin {

namespace {

// One owner for one locale_t.
class LocaleHandle {
  public:
    explicit LocaleHandle(locale_t l) : l_(l) {}
    ~LocaleHandle() {
        if (l_) ::freelocale(l_);
    }
    LocaleHandle(const LocaleHandle&) = delete;
    LocaleHandle& operator=(const LocaleHandle&) = delete;
    locale_t get() const { return l_; }

  private:
    locale_t l_;
};

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

NumberFormat load_number_format() {
    NumberFormat format;
    LocaleHandle user(::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr)));
    if (!user.get()) return format;
    const char* decimal = ::nl_langinfo_l(RADIXCHAR, user.get());
    const char* group = ::nl_langinfo_l(THOUSEP, user.get());
    if (decimal && *decimal) format.decimal = decimal;
    format.group = group ? group : "";
    if (format.group == format.decimal) format.group.clear();
    return format;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

} // namespace

const NumberFormat& user_number_format() {
    // Loaded once per thread and environment.
    thread_local std::optional<NumberFormat> format;
    thread_local std::string loaded_for;
    const std::string key = environment("LOCPATH") + "|" + environment("LC_ALL") + "|" +
                            environment("LC_NUMERIC") + "|" + environment("LANG");
    if (!format || loaded_for != key) {
        format = load_number_format();
        loaded_for = key;
    }
    return *format;
}

std::string format_hundredths_one_decimal(double hundredths) {
    // Tenths, ties to even: for a whole number of hundredths the division by 10 is exact at a
    // tie (x.5), so the tie is decided on the value itself.
    const double tenths = std::nearbyint(hundredths / 10);
    // Written whatever the process's locale is: the user's separator goes in below.
    char buffer[400];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, tenths / 10, std::chars_format::fixed, 1);
    std::string text(buffer, written.ptr);
    if (text == "-0.0") text = "0.0";
    replace_all(text, ".", user_number_format().decimal);
    return text;
}

kv::automation::Result<double> parse_user_number(std::string_view text) {
    const NumberFormat& format = user_number_format();
    std::string s(text);
    // A "." that is not the decimal separator must not read as one.
    if (format.decimal != "." && s.find('.') != std::string::npos && format.group != ".")
        return kv::automation::make_error(kv::automation::ErrorCode::TypeMismatch);
    replace_all(s, format.group, "");
    replace_all(s, format.decimal, ".");
    return kv::automation::parse_number(s);
}

} // namespace kv::plugin
