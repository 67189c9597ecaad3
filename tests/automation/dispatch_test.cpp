// SPDX-License-Identifier: MIT
// Calls by name and by dispatch identifier: over a dual interface described by a type library,
// and over objects whose members are added at run time.

#include "automation/dispatch_object.h"
#include "automation/dual.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kv::automation {
namespace {

// A dual interface for the tests, members in method-table order.
class Probe : public Dispatch {
  public:
    // The descriptions and bindings below list the members in this same order. A binding carries
    // no name, so its position is what ties it to a description; a member moved or added here has
    // to be moved or added in both tables.
    virtual Result<std::int32_t> get_Level() = 0;
    virtual Result<void> put_Level(std::int32_t value) = 0;
    virtual Result<Variant> Raise(std::int32_t& by) = 0;
    virtual Result<std::string> Join(std::string& head, std::string tail) = 0;
    virtual Result<std::int16_t> Narrow(std::int16_t value) = 0;
    virtual Result<Variant> FailAfterChange(std::int32_t& value) = 0;
    virtual Result<Variant> Throw() = 0;
};

// The last field says whether the argument is passed by reference. It has to agree with the C++
// signature: true for Raise's std::int32_t&, false for put_Level's plain integer.
constexpr ParamDesc kValueI4[] = {{"value", {VarType::I4}, false}};
constexpr ParamDesc kRaise[] = {{"by", {VarType::I4}, true}};
constexpr ParamDesc kJoin[] = {{"head", {VarType::String}, true},
                               {"tail", {VarType::String}, false}};
constexpr ParamDesc kNarrow[] = {{"value", {VarType::I2}, false}};
constexpr ParamDesc kFail[] = {{"value", {VarType::I4}, true}};

// Reading and writing Level share identifier 1 and are told apart by the invoke kind, so seven
// rows carry six identifiers.
constexpr MemberDesc kProbeMembers[] = {
    {"Level", 1, InvokeKind::PropertyGet, {VarType::I4}},
    {"Level", 1, InvokeKind::PropertyPut, {VarType::Void}, kValueI4},
    {"Raise", 2, InvokeKind::Method, {VarType::Variant}, kRaise},
    {"Join", 3, InvokeKind::Method, {VarType::String}, kJoin},
    {"Narrow", 4, InvokeKind::Method, {VarType::I2}, kNarrow},
    {"FailAfterChange", 5, InvokeKind::Method, {VarType::Variant}, kFail},
    {"Throw", 6, InvokeKind::Method, {VarType::Variant}},
};
constexpr InterfaceDesc kProbe{"Probe", {}, true, kProbeMembers};

// Row by row the counterpart of kProbeMembers: the description gives names and types, the binding
// the C++ member to call.
const Binding<Probe> kProbeBindings[] = {
    bind_member<&Probe::get_Level>(), bind_member<&Probe::put_Level>(),
    bind_member<&Probe::Raise>(),     bind_member<&Probe::Join>(),
    bind_member<&Probe::Narrow>(),    bind_member<&Probe::FailAfterChange>(),
    bind_member<&Probe::Throw>(),
};

// Implements the members plainly and leaves name lookup, conversion and argument checks to the
// tables through id_of_name and invoke. Its public fields let a test see what really reached the
// object, apart from what the call returned.
class ProbeObject final : public Probe {
  public:
    std::int32_t level = 0;
    // Counted by Raise, Join and Narrow alone; the property accessors and the two failing members
    // leave it as it is.
    int calls = 0;

    Result<std::int32_t> get_Level() override { return level; }
    Result<void> put_Level(std::int32_t value) override {
        level = value;
        return {};
    }
    Result<Variant> Raise(std::int32_t& by) override {
        ++calls;
        // Adds the argument before doubling it: from level 0, an argument of 3 leaves level at 3
        // and by at 6.
        level += by;
        by *= 2;
        return Variant();
    }
    Result<std::string> Join(std::string& head, std::string tail) override {
        ++calls;
        // Joined before tail is overwritten, so the result holds the tail the caller passed.
        std::string joined = head + tail;
        tail = "changed by value"; // must not reach the caller
        return joined;
    }
    Result<std::int16_t> Narrow(std::int16_t value) override {
        ++calls;
        return value;
    }
    Result<Variant> FailAfterChange(std::int32_t& value) override {
        // Changed before the failure is returned, so that a test can tell whether the change still
        // reaches the caller.
        value = 99;
        return make_error(ErrorCode::Failed, "the device did not answer");
    }
    Result<Variant> Throw() override { throw std::runtime_error("thrown inside"); }

    Result<DispId> id_of_name(std::string_view name) override {
        return find_member_id(kProbe, name);
    }
    // The identifier and kind together choose the row; the arguments are a mutable span, which is
    // how by-reference results get back to the caller.
    Result<Variant> invoke(DispId id, InvokeKind kind, std::span<Variant> args) override {
        return dual_invoke<Probe>(*this, kProbe, kProbeBindings, id, kind, args);
    }
    const InterfaceDesc* type_info() const override { return &kProbe; }
};

class DualDispatch : public ::testing::Test {
  protected:
    ObjectRef<ProbeObject> probe = make_object<ProbeObject>();
    // The same object as probe, seen through the general interface: tests call through obj and
    // check the effect on probe.
    ObjectRef<Dispatch> obj{probe};
};

TEST_F(DualDispatch, TheBindingsMatchTheDescription) {
    EXPECT_TRUE(check_bindings<Probe>(kProbe, kProbeBindings).empty());
}

TEST_F(DualDispatch, ADescriptionThatDisagreesWithTheClassIsFound) {
    constexpr ParamDesc by_value[] = {{"by", {VarType::I4}, false}};
    constexpr ParamDesc as_text[] = {{"value", {VarType::String}, false}};
    // A copy of the table, so that single rows can be made wrong while the bindings stay right.
    MemberDesc members[std::size(kProbeMembers)];
    std::copy(std::begin(kProbeMembers), std::end(kProbeMembers), members);
    members[2].params = by_value; // Raise takes its argument by reference
    members[4].params = as_text;  // Narrow takes a 16-bit integer
    members[0].result = {VarType::I2};
    const InterfaceDesc wrong{"Probe", {}, true, members};
    // Three rows were altered in one place each, and each disagreement is reported: the check does
    // not stop at the first.
    EXPECT_EQ(check_bindings<Probe>(wrong, kProbeBindings).size(), 3u);

    // Three descriptions against seven bindings: a difference in length has to be found even where
    // the rows present agree.
    const InterfaceDesc shorter{"Probe", {}, true, std::span(kProbeMembers).first(3)};
    EXPECT_FALSE(check_bindings<Probe>(shorter, kProbeBindings).empty());
}

TEST_F(DualDispatch, NamesAreFoundInAnyCase) {
    for (const char* name : {"Level", "level", "LEVEL", "lEvEl"})
        EXPECT_EQ(*obj->id_of_name(name), 1);
    EXPECT_EQ(*obj->id_of_name("JOIN"), 3);
    // A longer name, a prefix, a leading space and an empty name: the match ignores case but
    // nothing else.
    for (const char* name : {"Levels", "Leve", " Level", ""})
        EXPECT_EQ(obj->id_of_name(name).error().code, ErrorCode::UnknownName) << name;
}

TEST_F(DualDispatch, PropertiesAreWrittenAndReadWithConversion) {
    // put_Level takes a 32-bit integer, so the text "42" is converted on the way in and read back
    // as a number.
    ASSERT_TRUE(put_member(obj, "level", Variant("42")));
    EXPECT_EQ(probe->level, 42);
    EXPECT_EQ(*get_member(obj, "Level"), Variant(std::int32_t{42}));
    // A late-bound call that may be a method or a read reaches the property read.
    EXPECT_EQ(*call_member(obj, "Level"), Variant(std::int32_t{42}));
    // A read-only use of a put, and a put of a method, are refused.
    Variant args[1] = {std::int32_t{1}};
    // Identifier 3 is Join, which exists but only as a method; 77 is in no row. Both give the same
    // error.
    EXPECT_EQ(obj->invoke(3, InvokeKind::PropertyPut, args).error().code,
              ErrorCode::MemberNotFound);
    EXPECT_EQ(obj->invoke(77, kCallOrGet, {}).error().code, ErrorCode::MemberNotFound);
}

TEST_F(DualDispatch, ByReferenceArgumentsComeBackConvertedOnlyWhenChanged) {
    // Raise doubles its by-reference argument: the caller's 16-bit 3 comes back as 32-bit 6.
    Variant raise[1] = {std::int16_t{3}};
    // The 16-bit 3 is widened for the call, level goes from 0 to 3, and the doubled value replaces
    // the caller's variant along with its type.
    ASSERT_TRUE(obj->invoke(2, InvokeKind::Method, raise));
    EXPECT_EQ(raise[0], Variant(std::int32_t{6}));
    EXPECT_EQ(probe->level, 3);

    // Join leaves its by-reference head alone and changes only its own copy of tail.
    Variant join[2] = {std::int16_t{7}, "b"};
    // The number 7 becomes the text "7" for the call, giving "7b". As head was not changed, the
    // caller keeps its 16-bit 7 instead of getting the converted text.
    auto r = obj->invoke(3, InvokeKind::Method, join);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, Variant("7b"));
    EXPECT_EQ(join[0], Variant(std::int16_t{7}));
    EXPECT_EQ(join[1], Variant("b"));
}

TEST_F(DualDispatch, BadCallsFailWithoutReachingTheMember) {
    struct Case {
        const char* member;
        std::vector<Variant> args;
        ErrorCode error;
    };
    // 40000 is above 32767, the largest 16-bit integer, so it overflows, while "many" is no number
    // at all. Raise gets an object reference that holds nothing.
    const Case cases[] = {
        {"Narrow", {std::int32_t{40000}}, ErrorCode::Overflow},
        {"Narrow", {"many"}, ErrorCode::TypeMismatch},
        {"Narrow", {}, ErrorCode::BadParamCount},
        {"Narrow", {std::int16_t{1}, std::int16_t{2}}, ErrorCode::BadParamCount},
        {"Raise", {Variant(ObjectRef<Dispatch>())}, ErrorCode::ObjectNotSet},
        {"Missing", {}, ErrorCode::UnknownName},
    };
    for (const auto& c : cases) {
        // The cases are const and a call may write to its arguments, so each call works on a copy.
        auto args = c.args;
        auto r = invoke_by_name(obj.get(), c.member, InvokeKind::Method, args);
        ASSERT_FALSE(r) << c.member;
        EXPECT_EQ(r.error().code, c.error) << c.member << ": " << r.error().message;
    }
    // Narrow and Raise both count their calls, so zero shows that conversion and count checks came
    // before the member ran.
    EXPECT_EQ(probe->calls, 0);
}

TEST_F(DualDispatch, AFailureInsideTheMemberIsAFailedCallAndKeepsWhatItChanged) {
    Variant args[1] = {std::int32_t{1}};
    auto failed = invoke_by_name(obj.get(), "FailAfterChange", InvokeKind::Method, args);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "the device did not answer");
    // The by-reference value is written back although the call failed: 1 has become 99.
    EXPECT_EQ(args[0], Variant(std::int32_t{99}));

    // The exception has to arrive as an error result carrying its text; if it escaped the call,
    // the test would end here.
    auto thrown = call_member(obj, "Throw");
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().message, "thrown inside");
}

TEST(LateBound, CallsOnNothingFailAsNotSet) {
    EXPECT_EQ(call_member(ObjectRef<Dispatch>(), "Anything").error().code, ErrorCode::ObjectNotSet);
    EXPECT_EQ(put_member(ObjectRef<Dispatch>(), "Anything", Variant()).error().code,
              ErrorCode::ObjectNotSet);
}

TEST(DispatchObjectMembers, KindsAreKeptApartAndHandlersMayFail) {
    auto o = make_object<DispatchObject>();
    // The handlers below hold this by reference, so it must outlive every call to the Text
    // property.
    std::string text;
    o->add_property(
        "Text", [&](std::span<Variant>) -> Result<Variant> { return Variant(text); },
        [&](std::span<Variant> a) -> Result<Variant> {
            // The value being written is the last argument. A failed conversion returns before
            // text is assigned, so the old value stays.
            auto t = to_text(a.back());
            if (!t) return t.error();
            text = *t;
            return Variant();
        });
    // Added without a write handler, which is why the put to Fixed below finds no member.
    o->add_property("Fixed", [](std::span<Variant>) -> Result<Variant> { return Variant("f"); });
    o->add_method("Boom",
                  [](std::span<Variant>) -> Result<Variant> { throw std::runtime_error("boom"); });
    const ObjectRef<Dispatch> obj{o};

    // The integer 5 is stored as text by the write handler, so reading gives "5"; neither call
    // uses the case the name was added with.
    ASSERT_TRUE(put_member(obj, "TEXT", std::int32_t{5}));
    EXPECT_EQ(*call_member(obj, "text"), Variant("5"));
    EXPECT_EQ(put_member(obj, "Fixed", "x").error().code, ErrorCode::MemberNotFound);
    EXPECT_EQ(call_member(obj, "Boom").error().message, "boom");
    // No default member was added to this object, so calling it by DISPID_VALUE finds nothing.
    EXPECT_EQ(obj->invoke(DISPID_VALUE, kCallOrGet, {}).error().code, ErrorCode::MemberNotFound);
}

} // namespace
} // namespace kv::automation
