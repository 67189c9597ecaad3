// SPDX-License-Identifier: MIT
// Conversions between automation values: rounding, ranges, text and objects.

#include "automation/dispatch_object.h"
#include "automation/variant.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

namespace kv::automation {
namespace {

// Checks change_type against a table of conversions, then the to_ functions on objects and under a
// changed rounding mode. Each row gives a value, a target type and either the expected result or
// an error code. If the error is set, the conversion must fail with that code and the expected
// value is ignored. The show helper describes values in the failure messages.
struct ConversionCase {
    Variant from;
    VarType to;
    Variant expected;                    // when the conversion succeeds
    std::optional<ErrorCode> error = {}; // when it fails
};

// A value that has no text, such as an object without a default member, is shown as "?", so that
// building a message cannot itself fail on an empty result.
std::string show(const Variant& v) {
    auto t = to_text(v);
    return std::string(type_name(v.type())) + " " + (t ? *t : std::string("?"));
}

// Text goes through its numeric value: "-3.5" to I2 is read as -3.5 and rounds to the even -4,
// while "40000" is a valid number and so overflows instead of being a type mismatch. Truth is
// judged before rounding: "0.5" is True, though as an integer it would be 0.
TEST(VariantConversion, FollowsAutomationRules) {
    using E = ErrorCode;
    // The lowest I2 is still reached from -32768.5, which lies halfway between -32769 and -32768
    // and goes to the even one.
    const std::int16_t i2_min = std::numeric_limits<std::int16_t>::min();
    // At the upper edge 32767.4 rounds to 32767 and fits, but 32767.5 ties to the even 32768 and
    // overflows. In the same way 2147483647.5 becomes 2147483648, one more than I4 holds.
    const ConversionCase cases[] = {
        // Doubles round to the nearest integer, ties to even.
        {2.5, VarType::I2, std::int16_t{2}},
        {3.5, VarType::I2, std::int16_t{4}},
        {-2.5, VarType::I2, std::int16_t{-2}},
        {0.5, VarType::I4, std::int32_t{0}},
        {1.5, VarType::I4, std::int32_t{2}},
        {2.6, VarType::I4, std::int32_t{3}},
        {32767.4, VarType::I2, std::int16_t{32767}},
        {-32768.5, VarType::I2, i2_min},
        // Out of range after rounding is an overflow.
        {32767.5, VarType::I2, {}, E::Overflow},
        {-32768.6, VarType::I2, {}, E::Overflow},
        {std::int32_t{40000}, VarType::I2, {}, E::Overflow},
        {2147483647.5, VarType::I4, {}, E::Overflow},
        {std::numeric_limits<double>::infinity(), VarType::I4, {}, E::Overflow},
        {"1e999", VarType::R8, {}, E::Overflow},
        // Text to numbers: blanks, sign, decimal point and exponent; nothing else.
        {" 10150 ", VarType::I4, std::int32_t{10150}},
        {"2.5", VarType::I4, std::int32_t{2}},
        {"-3.5", VarType::I2, std::int16_t{-4}},
        {"1.5E3", VarType::I4, std::int32_t{1500}},
        {".5", VarType::R8, 0.5},
        {"40000", VarType::I2, {}, E::Overflow},
        {"abc", VarType::I4, {}, E::TypeMismatch},
        {"", VarType::I4, {}, E::TypeMismatch},
        {"1.2.3", VarType::R8, {}, E::TypeMismatch},
        {"12abc", VarType::R8, {}, E::TypeMismatch},
        {"1e", VarType::R8, {}, E::TypeMismatch},
        {"101,1", VarType::R8, {}, E::TypeMismatch},
        // Booleans.
        {"TRUE", VarType::Bool, VariantBool::True},
        {"false", VarType::Bool, VariantBool::False},
        {"-1", VarType::Bool, VariantBool::True},
        {"0", VarType::Bool, VariantBool::False},
        {"0.5", VarType::Bool, VariantBool::True},
        {"yes", VarType::Bool, {}, E::TypeMismatch},
        {std::int32_t{2}, VarType::Bool, VariantBool::True},
        {0.0, VarType::Bool, VariantBool::False},
        {VariantBool::True, VarType::I2, std::int16_t{-1}},
        {VariantBool::True, VarType::String, "True"},
        {VariantBool::False, VarType::String, "False"},
        // Numbers to text.
        {std::int16_t{-7}, VarType::String, "-7"},
        {0.1, VarType::String, "0.1"},
        {2.5, VarType::String, "2.5"},
        {-0.0, VarType::String, "0"},
        {123456789012345.0, VarType::String, "123456789012345"},
        {1e15, VarType::String, "1E+15"},
        {1.5e-7, VarType::String, "1.5E-07"},
        // Empty.
        {Variant(), VarType::I4, std::int32_t{0}},
        {Variant(), VarType::String, ""},
        {Variant(), VarType::Bool, VariantBool::False},
        {Variant(), VarType::Object, {}, E::TypeMismatch},
        {"x", VarType::Object, {}, E::TypeMismatch},
        // Any value passes unchanged where any value is taken.
        {std::int16_t{5}, VarType::Variant, std::int16_t{5}},
    };
    // An outcome of the wrong kind ends the test, since the value or error read next would not be
    // there. A wrong value or code is only noted, and the loop goes on.
    for (const auto& c : cases) {
        auto r = change_type(c.from, c.to);
        if (c.error) {
            // The streamed part is evaluated only when the assertion fails, which means that r
            // holds a value and *r may be read.
            ASSERT_FALSE(r) << show(c.from) << " -> " << type_name(c.to) << " gave " << show(*r);
            EXPECT_EQ(r.error().code, *c.error) << show(c.from) << " -> " << type_name(c.to);
        } else {
            ASSERT_TRUE(r) << show(c.from) << " -> " << type_name(c.to) << ": "
                           << r.error().message;
            EXPECT_EQ(*r, c.expected)
                << show(c.from) << " -> " << type_name(c.to) << " gave " << show(*r);
        }
    }
}

TEST(VariantConversion, ObjectsConvertThroughTheirDefaultMember) {
    auto field = make_object<DispatchObject>();
    std::string text = "87.5";
    // The getter captures text by reference, so the conversions that call it must run while text
    // is in scope.
    const DispId id = field->add_property(
        "Text", [&](std::span<Variant>) -> Result<Variant> { return Variant(text); });
    field->set_default_member(id);
    const Variant v{ObjectRef<Dispatch>(field)};

    EXPECT_EQ(*to_text(v), "87.5");
    EXPECT_EQ(*to_r8(v), 87.5);
    // The default member gives the text "87.5", which is read as a number and then rounds from the
    // tie to the even 88.
    EXPECT_EQ(*to_i4(v), 88);

    auto no_default = make_object<DispatchObject>();
    EXPECT_EQ(to_text(Variant(ObjectRef<Dispatch>(no_default))).error().code,
              ErrorCode::TypeMismatch);
    // An empty reference has no object to ask, which is a different error from an object that
    // lacks a default member.
    EXPECT_EQ(to_i4(Variant(ObjectRef<Dispatch>())).error().code, ErrorCode::ObjectNotSet);
}

TEST(VariantConversion, TiesGoToEvenWhateverTheRoundingModeWasLeftAt) {
    // A conversion that followed the current mode would turn 2.5 into 3 here.
    std::fesetround(FE_UPWARD);
    auto r = to_i4(Variant(2.5));
    // Put back before the check, so that neither the comparison nor later tests on this thread run
    // with the changed mode.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(*r, 2);
}

} // namespace
} // namespace kv::automation
