// SPDX-License-Identifier: MIT
// The class registry file: its records, its rules for bad lines, and registration.

#include "automation/registry.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kv::automation {
namespace {

// Exercises the registry from three sides: GUIDs as text, records put or parsed into a Registry
// and carried through a file, and a whole type library registered and unregistered at a path. Two
// fixed GUIDs run through the tests, so a lookup that returns the wrong record shows up as the
// wrong GUID. Tests that touch the disk work in a TempDir of their own. The last test changes
// environment variables of the whole process and puts them back before it ends.
constexpr Guid kClass{0xCD9C7B7E, 0xC70A, 0x4969, {0xBB, 0x7D, 0x3F, 0xD9, 0x9B, 0x66, 0x0F, 0xB1}};
constexpr Guid kLib{0x76CB9242, 0xB9B1, 0x4471, {0x94, 0x5C, 0xF6, 0x51, 0x2A, 0xB1, 0x59, 0xAD}};

// A file that cannot be opened gives an empty string, so missing and empty files look alike to the
// caller.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Registry, GuidsParseInEitherCaseAndPrintInUpperCase) {
    auto g = parse_guid("{cd9c7b7e-c70a-4969-bb7d-3fd99b660fb1}");
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, kClass);
    EXPECT_EQ(to_string(*g), "{CD9C7B7E-C70A-4969-BB7D-3FD99B660FB1}");
    // Each string breaks one rule: nothing at all, no braces, one digit short, a plus in place of
    // the last dash, and a G as last digit in a text of the right length.
    for (const char* bad :
         {"", "CD9C7B7E-C70A-4969-BB7D-3FD99B660FB1", "{CD9C7B7E-C70A-4969-BB7D-3FD99B660FB}",
          "{CD9C7B7E-C70A-4969-BB7D+3FD99B660FB1}", "{CD9C7B7E-C70A-4969-BB7D-3FD99B660FBG}"})
        EXPECT_FALSE(parse_guid(bad)) << bad;
}

TEST(Registry, RecordsSurviveAWriteAndARead) {
    kv::test::TempDir dir;
    // Nothing here makes the folder "sub", so save has to make it for the test to pass.
    const std::string path = dir.file("sub/registry");
    Registry reg;
    ASSERT_TRUE(reg.put(ProgIdRecord{"Kelvo.RRRadio", kClass}));
    // The blank in the path checks that the path, last on its line, is read to the end of the line
    // and not cut at the first space.
    ASSERT_TRUE(reg.put(ClassRecord{kClass, "Apartment", kLib, "/opt/with space/libKelvoRR.so"}));
    // This class has no type library. It must come back with none, which is checked below, and not
    // with some default GUID.
    ASSERT_TRUE(reg.put(ClassRecord{kLib, "Both", std::nullopt, "/lib/other.so"}));
    ASSERT_TRUE(reg.put(TypeLibRecord{kLib, 1, 0, 1033, "Kelvo", "/opt/with space/libKelvoRR.so"}));
    ASSERT_TRUE(reg.save(path));

    auto back = Registry::load(path);
    ASSERT_TRUE(back) << back.error().message;
    // Equal text covers what serialize writes, but a field it left out would be absent on both
    // sides. The lookups below therefore check single fields as well.
    EXPECT_EQ(back->serialize(), reg.serialize());
    ASSERT_TRUE(back->find_progid("kelvo.rrradio"));
    EXPECT_EQ(back->find_progid("KELVO.RRRADIO")->clsid, kClass);
    const ClassRecord* c = back->find_class(kClass);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->library, "/opt/with space/libKelvoRR.so");
    EXPECT_EQ(c->typelib, kLib);
    EXPECT_FALSE(back->find_class(kLib)->typelib);
    const TypeLibRecord* t = back->find_typelib(kLib);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->lcid, 1033u);
    EXPECT_EQ(t->name, "Kelvo");
}

TEST(Registry, AMissingFileIsEmptyAndALaterRecordReplacesAnEarlierOne) {
    kv::test::TempDir dir;
    auto missing = Registry::load(dir.file("none"));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->progids().empty());

    // The CRLF ending, the comment and the blank line must not stop the parse. A.B and a.b are one
    // ProgID, so the second record takes the place of the first: one entry remains, and it points
    // to kLib.
    auto reg = Registry::parse("progid A.B {CD9C7B7E-C70A-4969-BB7D-3FD99B660FB1}\r\n"
                               "# comment\n\n"
                               "progid a.b {76CB9242-B9B1-4471-945C-F6512AB159AD}\n",
                               "text");
    ASSERT_TRUE(reg) << reg.error().message;
    ASSERT_EQ(reg->progids().size(), 1u);
    EXPECT_EQ(reg->progids()[0].clsid, kLib);
}

TEST(Registry, ABadLineIsNamedWithItsNumber) {
    const std::string lib = "{76CB9242-B9B1-4471-945C-F6512AB159AD}";
    const std::string cls = "{CD9C7B7E-C70A-4969-BB7D-3FD99B660FB1}";
    // In order: unknown record word, no GUID, malformed GUID, a field too many, no path, relative
    // path, a type library that is neither GUID nor dash, malformed class GUID, version without a
    // minor part, locale that is no number, no path, and a minor version of 99999, which is
    // refused although it is a number.
    const std::string cases[] = {
        "progids A.B " + cls,
        "progid A.B",
        "progid A.B {nonsense}",
        "progid A.B " + cls + " extra",
        "class " + cls + " Apartment " + lib,
        "class " + cls + " Apartment " + lib + " relative/lib.so",
        "class " + cls + " Apartment nolib /lib.so",
        "class {bad} Apartment - /lib.so",
        "typelib " + lib + " 1 1033 Kelvo /lib.so",
        "typelib " + lib + " 1.0 x Kelvo /lib.so",
        "typelib " + lib + " 1.0 1033 Kelvo",
        "typelib " + lib + " 1.99999 1033 Kelvo /lib.so",
    };
    for (const auto& line : cases) {
        // The comment line comes first so that the bad line is number 2, which shows that skipped
        // lines are counted too.
        auto r = Registry::parse("# first\n" + line + "\n", "reg");
        ASSERT_FALSE(r) << line;
        EXPECT_EQ(r.error().code, ErrorCode::Registry);
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with the source name and line number.
        EXPECT_EQ(r.error().message.rfind("reg:2: ", 0), 0u) << r.error().message;
    }
}

TEST(Registry, RecordsTheFileCannotHoldAreRefused) {
    Registry reg;
    EXPECT_FALSE(reg.put(ProgIdRecord{"two words", kClass}));
    EXPECT_FALSE(reg.put(ProgIdRecord{"", kClass}));
    EXPECT_FALSE(reg.put(ClassRecord{kClass, "Apartment", std::nullopt, "relative.so"}));
    // Written out as it stands, the line break would end the class record, and the rest would read
    // as a progid line of its own.
    EXPECT_FALSE(reg.put(ClassRecord{kClass, "Apartment", std::nullopt, "/a\nprogid X.Y -"}));
    EXPECT_FALSE(reg.put(TypeLibRecord{kLib, 1, 0, 0, "Kelvo", ""}));
    EXPECT_TRUE(reg.classes().empty());
}

constexpr CoClassDesc kCoClass{"RRRadio", kClass, "Kelvo.RRRadio", "Apartment", nullptr};
constexpr const CoClassDesc* kClasses[] = {&kCoClass};
// The library points to kClasses, which points to kCoClass. They are declared in that order and at
// namespace scope, since a constexpr object may only hold addresses of objects with static
// storage.
constexpr TypeLibraryDesc kLibrary{"Kelvo", kLib, 1, 0, 1033, {}, {}, kClasses};

TEST(Registry, RegisteringRecordsClassProgIdAndTypeLibraryAndUnregisteringRemovesThem) {
    kv::test::TempDir dir;
    const std::string path = dir.file("registry");
    // Unregistering what was never registered creates nothing.
    ASSERT_TRUE(unregister_type_library(kLibrary, path));
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(register_type_library(kLibrary, "/srv/libKelvoRR.so", path));
    auto reg = Registry::load(path);
    ASSERT_TRUE(reg);
    ASSERT_TRUE(reg->find_progid("Kelvo.RRRadio"));
    ASSERT_TRUE(reg->find_class(kClass));
    EXPECT_EQ(reg->find_class(kClass)->threading_model, "Apartment");
    EXPECT_EQ(reg->find_class(kClass)->typelib, kLib);
    ASSERT_TRUE(reg->find_typelib(kLib));
    EXPECT_EQ(reg->find_typelib(kLib)->library, "/srv/libKelvoRR.so");

    // Registering again from elsewhere moves the records rather than adding to them.
    ASSERT_TRUE(register_type_library(kLibrary, "/new/libKelvoRR.so", path));
    // reg holds what the file said when it was loaded. It is loaded again after each change,
    // because registering works on the file and not on this object.
    reg = Registry::load(path);
    EXPECT_EQ(reg->classes().size(), 1u);
    EXPECT_EQ(reg->find_class(kClass)->library, "/new/libKelvoRR.so");

    ASSERT_TRUE(unregister_type_library(kLibrary, path));
    reg = Registry::load(path);
    ASSERT_TRUE(reg);
    EXPECT_TRUE(reg->progids().empty());
    EXPECT_TRUE(reg->classes().empty());
    EXPECT_TRUE(reg->typelibs().empty());
}

TEST(Registry, AFileThatIsNotUnderstoodIsNotRewritten) {
    kv::test::TempDir dir;
    const std::string path = dir.file("registry");
    // The first line is valid and the second is not. Saving only what was understood would drop
    // the second, so the whole file must stay as it is.
    const std::string text = "progid Kept.One {CD9C7B7E-C70A-4969-BB7D-3FD99B660FB1}\nrubbish\n";
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // it is read.
    std::ofstream(path) << text;
    auto r = register_type_library(kLibrary, "/srv/libKelvoRR.so", path);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(":2: unknown record \"rubbish\""), std::string::npos)
        << r.error().message;
    EXPECT_EQ(read_file(path), text);
}

TEST(Registry, TheLocationComesFromTheEnvironment) {
    struct Case {
        const char* registry;
        const char* data_home;
        const char* home;
        std::string expected;
    };
    // The registry's own variable gives the whole path and wins. Next comes XDG_DATA_HOME, but
    // only if absolute: "relative" is passed over in favour of HOME. With none of them set the
    // path is empty.
    const Case cases[] = {
        {"/tmp/r", "/xdg", "/home/u", "/tmp/r"},
        {nullptr, "/xdg", "/home/u", "/xdg/kelvo/automation-registry"},
        {nullptr, "relative", "/home/u", "/home/u/.local/share/kelvo/automation-registry"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/kelvo/automation-registry"},
        {nullptr, nullptr, nullptr, ""},
    };
    auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {kRegistryEnvironmentVariable, "XDG_DATA_HOME", "HOME"}) {
        const char* v = std::getenv(name);
        // The value is copied, because a later setenv or unsetenv may invalidate the pointer that
        // getenv returned.
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    for (const auto& c : cases) {
        set(kRegistryEnvironmentVariable, c.registry);
        set("XDG_DATA_HOME", c.data_home);
        set("HOME", c.home);
        // This must stay an EXPECT: a failing ASSERT would leave the test here and skip the loop
        // that restores the variables.
        EXPECT_EQ(Registry::default_path(), c.expected);
    }
    for (const auto& s : saved) set(s.name.c_str(), s.value ? s.value->c_str() : nullptr);
}

} // namespace
} // namespace kv::automation
