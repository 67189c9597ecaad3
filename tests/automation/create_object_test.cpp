// SPDX-License-Identifier: MIT
// Making objects by ProgID: classes the process offers itself, and server libraries found
// through a private class registry.

#include "automation/create_object.h"
#include "automation/dispatch_object.h"
#include "automation/registry.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kv::automation {
namespace {

// The class the library at TEST_SERVER_PATH registers for Test.Echo; the registry texts below
// spell class identifiers in the braced form to_string gives.
constexpr Guid kEchoClass{
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56}};

// Points class lookup at a registry path inside a fresh temporary directory, so tests neither see
// the machine's own registrations nor one another's. No file is written there at set-up: a test
// starts without a registry unless it writes one.
class CreateObjectTest : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv(kRegistryEnvironmentVariable, registry.c_str(), 1); }
    void TearDown() override { ::unsetenv(kRegistryEnvironmentVariable); }

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next lookup. Opening it truncates, so a later text replaces an earlier one.
    void write_registry(const std::string& text) { std::ofstream(registry) << text; }

    kv::test::TempDir dir;
    // Must stay below dir, whose path it is built from: members are initialised in the order they
    // are declared.
    std::string registry = dir.file("registry");
};

class CountingFactory final : public ClassFactory {
  public:
    int made = 0;
    Result<ObjectRef<Dispatch>> create_instance() override {
        ++made;
        return ObjectRef<Dispatch>(make_object<DispatchObject>());
    }
};

TEST_F(CreateObjectTest, ClassesOfTheProcessAreFoundInAnyCaseUntilRevoked) {
    auto factory = make_object<CountingFactory>();
    {
        // The registration lasts as long as reg, so the closing brace revokes the class.
        ClassRegistration reg = register_class_object("RideRunner.SDK", {}, factory);
        ASSERT_TRUE(CreateObject("RideRunner.SDK"));
        ASSERT_TRUE(CreateObject("riderunner.sdk"));
        EXPECT_EQ(factory->made, 2);
    }
    // The test still holds the factory, so an unchanged count of 2 shows that revoking, not a dead
    // factory, stops the creation.
    auto gone = CreateObject("RideRunner.SDK");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, ErrorCode::CannotCreateObject);
    EXPECT_EQ(factory->made, 2);
}

TEST_F(CreateObjectTest, AServerLibraryRegistersItselfAndMakesObjects) {
    // Fails first, so that the later success can only come from the registration.
    ASSERT_FALSE(CreateObject("Test.Echo"));
    auto registered = register_server_library(TEST_SERVER_PATH);
    ASSERT_TRUE(registered) << registered.error().message;

    // Reads the file itself, to check what the library wrote apart from what CreateObject makes of
    // it.
    auto reg = Registry::load(registry);
    ASSERT_TRUE(reg);
    ASSERT_TRUE(reg->find_progid("Test.Echo"));
    EXPECT_EQ(reg->find_class(kEchoClass)->library, TEST_SERVER_PATH);

    auto obj = CreateObject("test.echo");
    ASSERT_TRUE(obj) << obj.error().message;
    EXPECT_EQ(*call_member(*obj, "Echo", {"hello"}), Variant("hello"));
    auto factory = get_class_object("Test.Echo");
    ASSERT_TRUE(factory);
    ASSERT_TRUE((*factory)->type_library());
    EXPECT_EQ((*factory)->type_library()->name, "EchoLib");

    ASSERT_TRUE(unregister_server_library(TEST_SERVER_PATH));
    auto after = CreateObject("Test.Echo");
    ASSERT_FALSE(after);
    EXPECT_NE(after.error().message.find("no class is registered"), std::string::npos);
}

TEST_F(CreateObjectTest, EachWayOfFailingSaysWhy) {
    const std::string cls = to_string(kEchoClass);
    struct Case {
        std::string registry_text;
        std::string reason;
    };
    // The first five texts each get one step further: name, class, loading, exported function,
    // factory. The last has a good first line and a bad second one, hence ":2: " in its reason.
    const Case cases[] = {
        {"", "\"Test.Echo\": no class is registered under this name"},
        {"progid Test.Echo " + cls + "\n", "its class " + cls + " is not registered"},
        {"progid Test.Echo " + cls + "\nclass " + cls + " Apartment - " + dir.file("absent.so") +
             "\n",
         "cannot load " + dir.file("absent.so")},
        {"progid Test.Echo " + cls + "\nclass " + cls + " Apartment - " + AUTOMATION_LIBRARY_PATH +
             "\n",
         "does not export DllGetClassObject"},
        {"progid Test.Echo {11111111-2222-3333-4444-000000000000}\n"
         "class {11111111-2222-3333-4444-000000000000} Apartment - " TEST_SERVER_PATH "\n",
         "DllGetClassObject failed (0x80040111)"},
        {"progid Test.Echo " + cls + "\nclass broken\n", registry + ":2: "},
    };
    for (const auto& c : cases) {
        write_registry(c.registry_text);
        auto r = CreateObject("Test.Echo");
        ASSERT_FALSE(r) << c.registry_text;
        EXPECT_EQ(r.error().code, ErrorCode::CannotCreateObject);
        EXPECT_NE(r.error().message.find(c.reason), std::string::npos)
            << "expected \"" << c.reason << "\" in: " << r.error().message;
    }
}

TEST_F(CreateObjectTest, ALibraryWithoutEntryPointsCannotRegister) {
    // This library exists but lacks the entry point; the absent one below fails before that can be
    // looked for.
    auto r = register_server_library(AUTOMATION_LIBRARY_PATH);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("does not export DllRegisterServer"), std::string::npos);
    EXPECT_FALSE(register_server_library(dir.file("absent.so")));
}

TEST_F(CreateObjectTest, ARegistrationFailureCarriesTheServersReason) {
    // The server meets this line while registering itself, so the parser's message has to travel
    // back through DllRegisterServer's failure to the caller.
    write_registry("rubbish\n");
    auto r = register_server_library(TEST_SERVER_PATH);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("DllRegisterServer failed"), std::string::npos);
    EXPECT_NE(r.error().message.find(":1: unknown record"), std::string::npos) << r.error().message;
}

} // namespace
} // namespace kv::automation
