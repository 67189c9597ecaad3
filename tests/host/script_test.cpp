// SPDX-License-Identifier: MIT
// rrhost's host objects and script language, in-process, against a stand-in radio module.

#include "automation/dual.h"
#include "host/script.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace kv::host {
namespace {

using namespace kv::automation;
using namespace std::chrono_literals;

// A radio module with the kinds of member the script language has to handle.
class Module : public Dispatch {
  public:
    // LBL is a non-const reference, so the callee can change the caller's string. The matching
    // entry in kEcho marks it with true, while N, taken by value, has false.
    virtual Result<std::string> Echo(std::string& LBL, std::int16_t N) = 0;
    virtual Result<std::string> Peek(ObjectRef<Dispatch>& frm) = 0;
    virtual Result<std::int16_t> Fill(std::string& CMD, ObjectRef<Dispatch>& frm) = 0;
    virtual Result<Variant> Fail() = 0;
    virtual Result<VariantBool> get_Flag() = 0;
    virtual Result<void> put_Flag(VariantBool RHS) = 0;
    // Ticks has a getter and no put counterpart, in the interface and in kMembers alike, so the
    // script line "Ticks = 3" has to fail as an unsupported member.
    virtual Result<std::int32_t> get_Ticks() = 0;
};

constexpr ParamDesc kEcho[] = {{"LBL", {VarType::String}, true}, {"N", {VarType::I2}, false}};
constexpr ParamDesc kPeek[] = {{"frm", {VarType::Object}, true}};
constexpr ParamDesc kFill[] = {{"CMD", {VarType::String}, true}, {"frm", {VarType::Object}, true}};
constexpr ParamDesc kFlag[] = {{"RHS", {VarType::Bool}, false}};
constexpr MemberDesc kMembers[] = {
    {"Echo", 1, InvokeKind::Method, {VarType::String}, kEcho},
    {"Peek", 2, InvokeKind::Method, {VarType::String}, kPeek},
    {"Fill", 3, InvokeKind::Method, {VarType::I2}, kFill},
    {"Fail", 4, InvokeKind::Method, {VarType::Variant}},
    {"Flag", 5, InvokeKind::PropertyGet, {VarType::Bool}},
    {"Flag", 5, InvokeKind::PropertyPut, {VarType::Void}, kFlag},
    {"Ticks", 6, InvokeKind::PropertyGet, {VarType::I4}},
};
constexpr InterfaceDesc kModule{"Module", {}, true, kMembers};
// The entries run in the same order as kMembers, with Flag's get and put as two neighbouring
// entries that share id 5. Add or move a member in both tables together.
const Binding<Module> kBindings[] = {
    bind_member<&Module::Echo>(),      bind_member<&Module::Peek>(),
    bind_member<&Module::Fill>(),      bind_member<&Module::Fail>(),
    bind_member<&Module::get_Flag>(),  bind_member<&Module::put_Flag>(),
    bind_member<&Module::get_Ticks>(),
};

// The timer callback is a plain function and gets no pointer to the module, so the count lives at
// namespace scope. SetUp zeroes it, or ticks from one test would show in the next.
std::int32_t module_ticks = 0;
void count_tick(WindowHandle, std::uint32_t, std::uintptr_t, std::uint32_t) {
    ++module_ticks;
}

class FakeModule final : public Module {
  public:
    VariantBool flag = VariantBool::False;

    // Starts a tick every 500 ms on the current message loop, with no window and id 99. The
    // destructor must pass the same pair to remove it, because the loop outlives the module.
    FakeModule() { MessageLoop::current().set_timer(0, 99, 500, count_tick); }
    ~FakeModule() override { MessageLoop::current().kill_timer(0, 99); }

    // Empties LBL when N is 1, as labels that the module takes over do.
    Result<std::string> Echo(std::string& LBL, std::int16_t N) override {
        // The copy is taken before LBL can be cleared, so the result still holds the text passed
        // in: "tagartist" with N = 1 returns "tagartist" and leaves LBL empty.
        std::string r = LBL;
        if (N == 1) LBL.clear();
        return r;
    }
    // The screen's skin and what its text field holds.
    Result<std::string> Peek(ObjectRef<Dispatch>& frm) override {
        // Both reads go through the screen's dispatch interface by name, and a failure of either
        // is handed back as this call's own error. An empty text field still leaves the separating
        // space, as in "radio_player.skin ".
        auto tag = get_member(frm, "Tag");
        if (!tag) return tag.error();
        auto field = get_member(frm, "txt", {std::int16_t{0}});
        if (!field) return field.error();
        return *to_text(*tag) + " " + *to_text(*field);
    }
    // Adds CMD to the screen's list three times and centres it.
    Result<std::int16_t> Fill(std::string& CMD, ObjectRef<Dispatch>& frm) override {
        auto list = get_member(frm, "PL");
        if (!list) return list.error();
        auto pl = *to_object(*list);
        // The rows are numbered from 1, so CMD "row" adds "row 1", "row 2" and "row 3". The first
        // failing AddItem ends the call, and rows already added stay in the list.
        for (int i = 1; i <= 3; ++i)
            if (auto r = call_member(pl, "AddItem", {CMD + " " + std::to_string(i)}); !r)
                return r.error();
        if (auto r = call_member(pl, "CenterList"); !r) return r.error();
        // A fixed result, not the number of rows added, which is three.
        return std::int16_t{2};
    }
    // The error carries its own text, which the script's output repeats after "failed:" in place
    // of a standard message.
    Result<Variant> Fail() override { return make_error(ErrorCode::Failed, "device gone"); }
    Result<VariantBool> get_Flag() override { return flag; }
    Result<void> put_Flag(VariantBool RHS) override {
        flag = RHS;
        return {};
    }
    Result<std::int32_t> get_Ticks() override { return module_ticks; }

    Result<DispId> id_of_name(std::string_view name) override {
        return find_member_id(kModule, name);
    }
    Result<Variant> invoke(DispId id, InvokeKind kind, std::span<Variant> args) override {
        return dual_invoke<Module>(*this, kModule, kBindings, id, kind, args);
    }
    const InterfaceDesc* type_info() const override { return &kModule; }
};

class ScriptTest : public ::testing::Test {
  protected:
    // The order matters: the manual clock is set before the module's constructor starts its timer,
    // and the module exists before the runner takes a reference to it.
    void SetUp() override {
        loop.set_clock(clock);
        module_ticks = 0;
        module = make_object<FakeModule>();
        runner.emplace(ObjectRef<Dispatch>(module), screens, *host, loop, out, err, "test");
    }
    // Undoes SetUp in reverse. The runner was given a reference to the module, so it goes first;
    // then the module can be destroyed and its timer removed before the loop gives up the manual
    // clock.
    void TearDown() override {
        runner.reset();
        module.reset();
        loop.set_clock(nullptr);
    }

    // Runs the lines and returns what they printed, clearing the streams.
    std::string run(std::initializer_list<const char*> lines) {
        // The value execute returns is ignored, so lines after a ":quit" would still be passed on.
        // Complaints stay in err until a test takes them.
        for (const char* l : lines) runner->execute(l);
        return take(out);
    }
    static std::string take(std::ostringstream& s) {
        std::string text = s.str();
        s.str("");
        return text;
    }

    MessageLoop& loop = MessageLoop::current();
    std::shared_ptr<base::ManualClock> clock = std::make_shared<base::ManualClock>();
    // The streams are declared before host, which is built from three of them. Members are
    // initialised in declaration order, so moving host above them would hand it streams not yet
    // constructed.
    std::ostringstream out, err, screen, log, verbose;
    ObjectRef<HostObject> host = make_object<HostObject>(screen, &log, &verbose);
    Screens screens;
    ObjectRef<FakeModule> module;
    // Optional, so that SetUp can build it once the module exists and TearDown can destroy it
    // before the module.
    std::optional<ScriptRunner> runner;
};

TEST_F(ScriptTest, CallsPrintTheirResultAndTheByReferenceArgumentsTheyChanged) {
    struct Case {
        const char* line;
        const char* printed;
    };
    // The cases share one runner and run in order: "Flag" prints True because "Flag = -1" came
    // before it. The name is printed as typed, and a by-reference argument gets an extra line when
    // the call changed it. 70000 is fine for LBL, which takes it as text, but 40000 overflows N,
    // whose largest value is 32767.
    const Case cases[] = {
        {"Echo \"abc\" 0", "Echo(\"abc\", 0) = \"abc\"\n"},
        {"echo \"tagartist\" 1", "echo(\"tagartist\", 1) = \"tagartist\"\n  LBL = \"\"\n"},
        {"ECHO \"q\\\"b\\\\s\\n\" 0", "ECHO(\"q\\\"b\\\\s\\n\", 0) = \"q\\\"b\\\\s\\n\"\n"},
        {"Echo 12 0", "Echo(12, 0) = \"12\"\n"},
        {"Echo 2.5 0", "Echo(2.5, 0) = \"2.5\"\n"},
        {"Echo 70000 -1", "Echo(70000, -1) = \"70000\"\n"},
        {"Echo \"\" 0.5", "Echo(\"\", 0.5) = \"\"\n"},
        {"Echo \"x\" 40000", "Echo(\"x\", 40000) failed: Overflow\n"},
        {"Echo \"x\"", "Echo(\"x\") failed: Wrong number of arguments or invalid property "
                       "assignment\n"},
        {"Missing 1", "Missing(1) failed: Object doesn't support this property or method\n"},
        {"Fail", "Fail() failed: device gone\n"},
        {"Flag = -1", "Flag = -1\n"},
        {"Flag", "Flag() = True\n"},
        {"Flag = \"maybe\"", "Flag = \"maybe\" failed: Type mismatch\n"},
        {"Ticks = 3", "Ticks = 3 failed: Object doesn't support this property or method\n"},
        {"  # a comment", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(run({c.line}), c.printed) << c.line;
    // A call that fails is reported in out, like a result. The err stream is for lines that cannot
    // be read, which the next test covers.
    EXPECT_EQ(take(err), "");
}

TEST_F(ScriptTest, LinesThatCannotBeReadAreNamedAndTheScriptGoesOn) {
    struct Case {
        const char* line;
        const char* complaint;
    };
    const Case cases[] = {
        {"Echo abc 0", "cannot read the argument abc"},
        {"Echo \"abc 0", "a string has no closing quote"},
        {"Echo \"a\"b 0", "a string must end its argument"},
        {"Echo \"\\q\" 0", "unknown escape \\q"},
        {"= 5", "expected a member name"},
        {"Flag = ", "a value is missing"},
        {"Flag = 1 2", "a write takes one value"},
        {":sleep soon", ":sleep takes a number of milliseconds"},
        {":sleep -5", ":sleep takes a number of milliseconds"},
        {":screen nowhere.skin", "unknown screen \"nowhere.skin\""},
        {":select 99999", ":select takes a row number"},
        {":var", ":var takes a name and a value"},
        {":frobnicate", "unknown host command \":frobnicate\""},
    };
    // Counts the lines given to the runner, since each complaint must start with the script's name
    // from SetUp and the line's number: "test:1: " for the first case, "test:13: " for the last.
    std::size_t line = 0;
    for (const auto& c : cases) {
        // True means the script goes on, even after a line that could not be read; ":quit" returns
        // false.
        EXPECT_TRUE(runner->execute(c.line));
        ++line;
        const std::string complaint = take(err);
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix without scanning the text.
        EXPECT_EQ(complaint.rfind("test:" + std::to_string(line) + ": ", 0), 0u) << complaint;
        EXPECT_NE(complaint.find(c.complaint), std::string::npos) << c.line << " -> " << complaint;
    }
    EXPECT_EQ(take(out), "");
    // The malformed writes "Flag = " and "Flag = 1 2" must not have reached the module, so the
    // flag still has its initial value.
    EXPECT_EQ(run({"Flag"}), "Flag() = False\n");
}

TEST_F(ScriptTest, ObjectParametersGetTheCurrentScreen) {
    // The script gives no argument for frm; the current screen is supplied in its place and is not
    // printed between the parentheses.
    EXPECT_EQ(run({"Peek"}), "Peek() = \"radio_player.skin \"\n");
    EXPECT_EQ(run({":screen osk.skin", ":type 87.5  MHz", "Peek"}),
              "Peek() = \"osk.skin 87.5  MHz\"\n");
    // The keyboard's entry field belongs to the keyboard, whichever screen is shown.
    EXPECT_EQ(run({":screen menu.skin", ":type 101.1", "Peek", ":screen osk.skin", "Peek"}),
              "Peek() = \"menu.skin \"\nPeek() = \"osk.skin 101.1\"\n");
}

TEST_F(ScriptTest, TheListOfTheCurrentScreenIsFilledSelectedAndShown) {
    // Row 1 is selected while the list is still empty, and the selection must survive the filling.
    // Rows count from 0, so the mark in the listing below stands at "row 2".
    EXPECT_EQ(run({":screen menu.skin", ":select 1", "Fill \"row\""}), "Fill(\"row\") = 2\n");
    EXPECT_EQ(run({":list"}), "menu.skin list, 3 rows, value 1\n"
                              "  0: row 1\n"
                              "> 1: row 2\n"
                              "  2: row 3\n");
    EXPECT_TRUE(screens.find("menu.skin")->list().centered);
    // Fill worked on the screen that was current, so the other screen's list must be untouched.
    EXPECT_TRUE(screens.find("radio_player.skin")->list().rows.empty());
    EXPECT_EQ(run({":screen radio_player.skin", ":list"}),
              "radio_player.skin list, 0 rows, value -1\n");
}

TEST_F(ScriptTest, SleepRunsTheMessageLoopAndQuitEndsTheScript) {
    // With a 500 ms period, 1200 ms covers the ticks at 500 and 1000; the next would come at 1500.
    EXPECT_EQ(run({"Ticks", ":sleep 1200", "Ticks"}), "Ticks() = 0\nTicks() = 2\n");
    EXPECT_FALSE(runner->execute(":quit"));
}

TEST_F(ScriptTest, LinesAreReadFromADescriptorUntilQuit) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Mixes line ends: the carriage return of the first line must not become part of its value.
    // "Fail" follows ":quit" and would print an error if it were still run.
    const std::string input = "Flag = -1\r\nFlag\n:sleep 500\nTicks\n:quit\nFail\n";
    // Everything is written before anyone reads, on the same thread, so the input has to fit in
    // the pipe's buffer or the write would block for good.
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    runner->run(fds[0]);
    ::close(fds[0]);
    EXPECT_EQ(take(out), "Flag = -1\nFlag() = True\nTicks() = 1\n");
    EXPECT_EQ(take(err), "");
}

TEST_F(ScriptTest, TheLastLineNeedsNoLineEnd) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Four bytes with no newline. Closing the write end then gives the reader an end of file, at
    // which the pending "Flag" must still be run.
    ASSERT_EQ(::write(fds[1], "Flag", 4), 4);
    ::close(fds[1]);
    runner->run(fds[0]);
    ::close(fds[0]);
    EXPECT_EQ(take(out), "Flag() = False\n");
}

TEST_F(ScriptTest, TheHostAnswersVariablesLogsAndShowsErrorScreens) {
    const ObjectRef<Dispatch> sdk(host);
    host->set_variable("scansecs", "2.5");
    runner->execute(":var RadioDebug -1");
    // The value is the rest of the line, so its two inner spaces must be kept, as the Greeting
    // case below checks.
    runner->execute(":var Greeting hello  world");
    struct Case {
        const char* code;
        const char* value;
    };
    // A name between "=$" and "$" is looked up without regard to case. An unknown name, an empty
    // one or a code without the marks gives an empty string, not an error.
    const Case cases[] = {
        {"=$scansecs$", "2.5"},
        {"=$SCANSECS$", "2.5"},
        {"=$RadioDebug$", "-1"},
        {"=$Greeting$", "hello  world"},
        {"=$unknown$", ""},
        {"scansecs", ""},
        {"=$$", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(*call_member(sdk, "GetInfo", {c.code}), Variant(c.value)) << c.code;
    EXPECT_EQ(call_member(sdk, "GetInfo").error().code, ErrorCode::BadParamCount);

    ASSERT_TRUE(call_member(sdk, "RRLOG", {"Kelvo---> StartRadio"}));
    // One RRLOG call writes the same line to both the log and the verbose stream.
    EXPECT_EQ(take(log), "Kelvo---> StartRadio\n");
    EXPECT_EQ(take(verbose), "Kelvo---> StartRadio\n");

    ASSERT_TRUE(call_member(sdk, "Errscrn", {"Radio", "Device Error", "Gone", std::int16_t{-1}}));
    EXPECT_EQ(take(screen), "error screen: \"Radio\", \"Device Error\", \"Gone\", -1\n");
}

TEST_F(ScriptTest, ScreenObjectsAnswerTheMembersThePlugInUses) {
    const ObjectRef<Dispatch> frm(&screens.current());
    EXPECT_EQ(*get_member(frm, "Tag"), Variant("radio_player.skin"));
    EXPECT_EQ(*get_member(frm, "ShowPL"), Variant(VariantBool::True));
    auto pl = *to_object(*get_member(frm, "PL"));
    // Value is written through the list object and read back through the screen as PLValue, a
    // 16-bit number. That is why 40000 is refused with Overflow below.
    ASSERT_TRUE(put_member(pl, "Value", std::int32_t{-2}));
    EXPECT_EQ(*get_member(frm, "PLValue"), Variant(std::int16_t{-2}));
    EXPECT_EQ(put_member(pl, "Value", std::int32_t{40000}).error().code, ErrorCode::Overflow);
    ASSERT_TRUE(call_member(pl, "AddItem", {"1. 101.5 - City FM"}));
    ASSERT_TRUE(call_member(pl, "Clear"));
    EXPECT_TRUE(screens.current().list().rows.empty());
    // Index 0 is the text field used elsewhere in these tests. Index 1 is out of range here, which
    // is a different error from leaving the index out.
    EXPECT_EQ(get_member(frm, "txt", {std::int16_t{1}}).error().code,
              ErrorCode::SubscriptOutOfRange);
    EXPECT_EQ(get_member(frm, "txt").error().code, ErrorCode::BadParamCount);

    const ObjectRef<Dispatch> osk(screens.find("osk.skin"));
    EXPECT_EQ(*get_member(osk, "ShowPL"), Variant(VariantBool::False));
    auto field = *to_object(*get_member(osk, "txt", {std::int16_t{0}}));
    ASSERT_TRUE(put_member(field, "Text", "87.5"));
    // Converting the field object itself to text gives its Text, so a caller may pass the object
    // where a string is wanted.
    EXPECT_EQ(*to_text(Variant(field)), "87.5");
}

} // namespace
} // namespace kv::host
