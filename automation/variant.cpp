// SPDX-License-Identifier: MIT
#include "automation/variant.h"

#include "automation/text.h"

#include <cctype>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <limits>

namespace kv::automation {

// Converts automation values from one type to another, reporting failure as an error code, and
// supplies the fixed texts for error codes and type names. change_type picks the converter for the
// wanted type and wraps its result back into a Variant. The scalar converters first pass their
// input through default_value, which replaces an object by what its default member gives, then
// switch on the type that remains; to_object skips that step. to_i2 and to_i4 share to_integer
// with different bounds, and text becomes a number through parse_number. No state is kept between
// calls, but resolving an object runs that object's own code.
const char* default_message(ErrorCode code) {
    switch (code) {
    case ErrorCode::Failed:
        return "Automation error";
    case ErrorCode::Overflow:
        return "Overflow";
    case ErrorCode::TypeMismatch:
        return "Type mismatch";
    case ErrorCode::UnknownName:
    case ErrorCode::MemberNotFound:
        return "Object doesn't support this property or method";
    case ErrorCode::BadParamCount:
        return "Wrong number of arguments or invalid property assignment";
    case ErrorCode::ObjectNotSet:
        return "Object variable or With block variable not set";
    case ErrorCode::SubscriptOutOfRange:
        return "Subscript out of range";
    case ErrorCode::CannotCreateObject:
        return "ActiveX component can't create object";
    case ErrorCode::Registry:
        return "The class registry cannot be used";
    case ErrorCode::Library:
        return "The server library cannot be used";
    }
    return "Automation error";
}

// The result is a string literal, so nobody frees it; a value outside the enumeration falls out of
// the switch and gives "?".
const char* type_name(VarType type) {
    switch (type) {
    case VarType::Empty:
        return "Empty";
    case VarType::Bool:
        return "Boolean";
    case VarType::I2:
        return "Integer";
    case VarType::I4:
        return "Long";
    case VarType::R8:
        return "Double";
    case VarType::String:
        return "String";
    case VarType::Object:
        return "Object";
    case VarType::Variant:
        return "Variant";
    case VarType::Void:
        return "Void";
    }
    return "?";
}

namespace {

// Bounds the passes of default_value, so an object whose default member returns itself ends in a
// Type mismatch instead of an endless loop.
constexpr int kMaxDefaultDepth = 8;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The result is a view into the caller's characters and lives only as long as they do. Line breaks
// are not blanks here, so "12" followed by a newline is not a number.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// The scalar an object stands for: its default member, followed while that gives objects.
Result<Variant> default_value(const Variant& value) {
    // A working copy: each pass overwrites it with the next result, while the caller's value stays
    // unchanged.
    Variant current = value;
    for (int depth = 0; depth < kMaxDefaultDepth; ++depth) {
        const auto* obj = current.get_if<ObjectRef<Dispatch>>();
        if (!obj) return current;
        if (!*obj) return make_error(ErrorCode::ObjectNotSet);
        auto r = (*obj)->invoke(DISPID_VALUE, kCallOrGet, {});
        if (!r) {
            // An object without a default member has no scalar value, which callers see as a Type
            // mismatch; other errors from the member pass through unchanged.
            if (r.error().code == ErrorCode::MemberNotFound)
                return make_error(ErrorCode::TypeMismatch);
            return r.error();
        }
        current = std::move(*r);
    }
    return make_error(ErrorCode::TypeMismatch);
}

// Rounds to the nearest integer, ties to even, and checks the range [lo, hi].
Result<std::int32_t> round_to_range(double d, double lo, double hi) {
    // NaN has to go first: comparisons with it are false, so it would slip through the range check
    // below and reach the cast.
    if (!std::isfinite(d)) return make_error(ErrorCode::Overflow);
    // The default rounding mode rounds ties to even; make sure nothing changed it.
    const int saved = std::fegetround();
    if (saved != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    // nearbyint obeys the current rounding mode, hence the switch before it and the restore after
    // it.
    const double r = std::nearbyint(d);
    if (saved != FE_TONEAREST) std::fesetround(saved);
    // The rounded value is what must fit. With 16-bit bounds, 32767.4 gives 32767, 32767.5 rounds
    // to 32768 and overflows, and -32768.5 rounds to the even -32768 and passes.
    if (r < lo || r > hi) return make_error(ErrorCode::Overflow);
    return static_cast<std::int32_t>(r);
}

Result<std::int32_t> to_integer(const Variant& value, double lo, double hi) {
    auto v = default_value(value);
    if (!v) return v.error();
    switch (v->type()) {
    case VarType::Empty:
        return 0;
    case VarType::Bool:
        // True gives -1, not 1. Both values fit the 16-bit and 32-bit bounds, so no range check is
        // needed.
        return static_cast<std::int32_t>(v->ref<VariantBool>());
    case VarType::I2: {
        const std::int32_t i = v->ref<std::int16_t>();
        if (i < lo || i > hi) return make_error(ErrorCode::Overflow);
        return i;
    }
    case VarType::I4: {
        const std::int32_t i = v->ref<std::int32_t>();
        if (i < lo || i > hi) return make_error(ErrorCode::Overflow);
        return i;
    }
    case VarType::R8:
        return round_to_range(v->ref<double>(), lo, hi);
    case VarType::String: {
        // Text takes the same rounding path as a double: "2.5" gives 2, and "40000" overflows in
        // to_i2 but not in to_i4.
        auto d = parse_number(v->ref<std::string>());
        if (!d) return d.error();
        return round_to_range(*d, lo, hi);
    }
    default:
        return make_error(ErrorCode::TypeMismatch);
    }
}

} // namespace

// Walks the whole text against the grammar before from_chars computes the value. On its own,
// from_chars would also accept "inf" and "nan", and would stop without an error at the letters in
// "12abc".
Result<double> parse_number(std::string_view text) {
    const std::string_view s = trim_blanks(text);
    std::size_t i = 0;
    // Moves the shared position i past a run of digits and returns its length, so the callers can
    // tell a missing run from a present one.
    auto digits = [&] {
        std::size_t n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++n;
        return n;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // Digits on both sides of the point count together, so "5." and ".5" are numbers while "." and
    // "-" are not.
    if (mantissa == 0) return make_error(ErrorCode::TypeMismatch);
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        // An exponent letter needs at least one digit after it: "1E" and "1E+" are refused.
        if (digits() == 0) return make_error(ErrorCode::TypeMismatch);
    }
    if (i != s.size()) return make_error(ErrorCode::TypeMismatch);
    // from_chars reads this grammar whatever the process's locale, except for a leading '+'.
    std::string_view digits_part = s;
    if (!digits_part.empty() && digits_part.front() == '+') digits_part.remove_prefix(1);
    double d = 0;
    const auto [end, ec] =
        std::from_chars(digits_part.data(), digits_part.data() + digits_part.size(), d);
    if (ec == std::errc::result_out_of_range || !std::isfinite(d))
        return make_error(ErrorCode::Overflow);
    if (ec != std::errc() || end != digits_part.data() + digits_part.size())
        return make_error(ErrorCode::TypeMismatch);
    return d;
}

std::string format_number(double value) {
    if (value == 0) return "0"; // also -0
    // As printf's "%.15G" writes it in the C locale, whatever the process's locale is.
    char buf[40];
    // 0.1 + 0.2 gives "0.3", 123456789012345 keeps plain digits, 1e15 becomes "1E+15" and 0.00001
    // becomes "1E-05". The longest result has 22 characters, so the buffer cannot run out and the
    // error code needs no test.
    const auto written =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string text(buf, written.ptr);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

Result<VariantBool> to_bool(const Variant& value) {
    auto v = default_value(value);
    if (!v) return v.error();
    switch (v->type()) {
    case VarType::Empty:
        return VariantBool::False;
    case VarType::Bool:
        // Rebuilt instead of passed on, so that a non-zero pattern other than -1 also comes out as
        // exactly True.
        return to_variant_bool(is_true(v->ref<VariantBool>()));
    case VarType::I2:
        return to_variant_bool(v->ref<std::int16_t>() != 0);
    case VarType::I4:
        return to_variant_bool(v->ref<std::int32_t>() != 0);
    case VarType::R8:
        return to_variant_bool(v->ref<double>() != 0);
    case VarType::String: {
        const std::string_view s = trim_blanks(v->ref<std::string>());
        if (equal_ignoring_case(s, "true")) return VariantBool::True;
        if (equal_ignoring_case(s, "false")) return VariantBool::False;
        // Text other than the two words must be a number: "0.0" is False, "-2" is True and "yes"
        // is a Type mismatch.
        auto d = parse_number(s);
        if (!d) return d.error();
        return to_variant_bool(*d != 0);
    }
    default:
        return make_error(ErrorCode::TypeMismatch);
    }
}

Result<std::int16_t> to_i2(const Variant& value) {
    auto i = to_integer(value, std::numeric_limits<std::int16_t>::min(),
                        std::numeric_limits<std::int16_t>::max());
    if (!i) return i.error();
    // to_integer has already enforced the 16-bit bounds, so the narrowing loses nothing.
    return static_cast<std::int16_t>(*i);
}

Result<std::int32_t> to_i4(const Variant& value) {
    return to_integer(value, std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max());
}

Result<double> to_r8(const Variant& value) {
    auto v = default_value(value);
    if (!v) return v.error();
    switch (v->type()) {
    case VarType::Empty:
        return 0.0;
    case VarType::Bool:
        // True becomes -1.0, in step with the integer conversions.
        return static_cast<double>(v->ref<VariantBool>());
    case VarType::I2:
        return static_cast<double>(v->ref<std::int16_t>());
    case VarType::I4:
        return static_cast<double>(v->ref<std::int32_t>());
    case VarType::R8:
        return v->ref<double>();
    case VarType::String:
        return parse_number(v->ref<std::string>());
    default:
        return make_error(ErrorCode::TypeMismatch);
    }
}

Result<std::string> to_text(const Variant& value) {
    auto v = default_value(value);
    if (!v) return v.error();
    switch (v->type()) {
    case VarType::Empty:
        return std::string();
    case VarType::Bool:
        return std::string(is_true(v->ref<VariantBool>()) ? "True" : "False");
    case VarType::I2:
        return std::to_string(v->ref<std::int16_t>());
    case VarType::I4:
        return std::to_string(v->ref<std::int32_t>());
    case VarType::R8:
        return format_number(v->ref<double>());
    case VarType::String:
        return v->ref<std::string>();
    default:
        return make_error(ErrorCode::TypeMismatch);
    }
}

// Does not follow the default member, because the caller wants the object itself. An empty
// reference counts as success, so callers must test for it before use.
Result<ObjectRef<Dispatch>> to_object(const Variant& value) {
    if (const auto* obj = value.get_if<ObjectRef<Dispatch>>()) return *obj;
    return make_error(ErrorCode::TypeMismatch);
}

Result<Variant> change_type(const Variant& value, VarType type) {
    // The static type of the converter's result selects the Variant constructor, so the value
    // returned holds the very type that was asked for.
    auto wrap = [](auto r) -> Result<Variant> {
        if (!r) return r.error();
        return Variant(std::move(*r));
    };
    switch (type) {
    case VarType::Empty:
    case VarType::Void:
        return Variant();
    case VarType::Bool:
        return wrap(to_bool(value));
    case VarType::I2:
        return wrap(to_i2(value));
    case VarType::I4:
        return wrap(to_i4(value));
    case VarType::R8:
        return wrap(to_r8(value));
    case VarType::String:
        return wrap(to_text(value));
    case VarType::Object:
        return wrap(to_object(value));
    case VarType::Variant:
        // An object stays an object here; its default member is not called.
        return value;
    }
    return make_error(ErrorCode::TypeMismatch);
}

} // namespace kv::automation
