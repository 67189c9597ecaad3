// SPDX-License-Identifier: MIT
#pragma once
// The automation value and its conversions.
//
// A Variant is empty or holds one of: Boolean (16 bits, True = -1, False = 0), 16-bit integer,
// 32-bit integer, double, string (UTF-8 text) or object reference (possibly empty, "Nothing").
//
// Conversions follow automation's rules:
//  - double to integer rounds to the nearest, ties to even (2.5 -> 2, 3.5 -> 4); a result outside
//    the target's range, or a value that is not finite, is an Overflow;
//  - text to number accepts optional blanks, a sign, digits with "." as the decimal point and an
//    exponent (1.5E3); anything else is a Type mismatch;
//  - text to Boolean accepts "True" and "False" in any case, or a number (non-zero is True);
//  - Boolean to text is "True" or "False"; double to text has up to 15 significant digits;
//  - empty converts to 0, False and ""; it is not an object;
//  - an object converts to a scalar through its default member (DISPID_VALUE); an empty object
//    reference there is "Object variable or With block variable not set".

#include "automation/object.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kv::automation {

// Types of values, and of parameters and results in type descriptions. `Variant` there means
// "any value, unconverted"; `Void` means "no result".
enum class VarType : std::uint8_t { Empty, Bool, I2, I4, R8, String, Object, Variant, Void };

enum class VariantBool : std::int16_t { False = 0, True = -1 };
constexpr bool is_true(VariantBool b) {
    return b != VariantBool::False;
}
constexpr VariantBool to_variant_bool(bool b) {
    return b ? VariantBool::True : VariantBool::False;
}

const char* type_name(VarType type);

class Variant {
  public:
    Variant() = default;
    Variant(VariantBool b) : v_(b) {}
    Variant(std::int16_t i) : v_(i) {}
    Variant(std::int32_t i) : v_(i) {}
    Variant(double d) : v_(d) {}
    Variant(std::string s) : v_(std::move(s)) {}
    Variant(std::string_view s) : v_(std::string(s)) {}
    Variant(const char* s) : v_(std::string(s)) {}
    Variant(ObjectRef<Dispatch> o) : v_(std::move(o)) {}
    Variant(bool) = delete; // say VariantBool

    VarType type() const { return static_cast<VarType>(v_.index()); }
    bool empty() const { return v_.index() == 0; }

    // The value held; the type must be the one held.
    template <class T> T& ref() { return std::get<T>(v_); }
    template <class T> const T& ref() const { return std::get<T>(v_); }
    template <class T> const T* get_if() const { return std::get_if<T>(&v_); }

    // Same type and same value; objects are equal when they are the same object.
    friend bool operator==(const Variant& a, const Variant& b) { return a.v_ == b.v_; }

  private:
    std::variant<std::monostate, VariantBool, std::int16_t, std::int32_t, double, std::string,
                 ObjectRef<Dispatch>>
        v_;
};

// `value` converted to `type`; VarType::Variant gives a copy, VarType::Void an empty value.
Result<Variant> change_type(const Variant& value, VarType type);

Result<VariantBool> to_bool(const Variant& value);
Result<std::int16_t> to_i2(const Variant& value);
Result<std::int32_t> to_i4(const Variant& value);
Result<double> to_r8(const Variant& value);
Result<std::string> to_text(const Variant& value);
Result<ObjectRef<Dispatch>> to_object(const Variant& value);

// Text to number as above; Type mismatch when `text` is not a number, Overflow when it is too
// large for a double.
Result<double> parse_number(std::string_view text);
// A double as automation writes it: up to 15 significant digits, "." as decimal point,
// exponent form E+NN / E-NN where plain digits would not do.
std::string format_number(double value);

} // namespace kv::automation
