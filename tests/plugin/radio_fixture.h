// SPDX-License-Identifier: MIT
#pragma once
// The plug-in over a stand-in radio library (fake_radio_library.h) that the test puts where the
// plug-in looks for the radio library, with a host, and the screens rrhost offers.

#include "fake_radio_library.h"
#include "host/host_object.h"
#include "plugin_fixture.h"
#include "text/code_page.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <optional>
#include <sstream>

namespace kv::plugin::test {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// An environment variable set (or removed, for null) while the guard lives.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// The folder of a German locale (decimal ",", groups "."), compiled into it once.
inline const std::string& german_locale_folder() {
    static kv::test::TempDir folder;
    static const bool compiled = std::system(("localedef -c -i de_DE -f UTF-8 " +
                                              folder.file("de_DE.UTF-8") + " >/dev/null 2>&1")
                                                 .c_str()) == 0 ||
                                 fs::exists(folder.file("de_DE.UTF-8"));
    EXPECT_TRUE(compiled) << "localedef could not compile de_DE.UTF-8";
    static const std::string path = folder.str();
    return path;
}

// The German locale as the user's, in the environment, while the guard lives.
class GermanNumbers {
  public:
    GermanNumbers() {
        locpath_.emplace("LOCPATH", german_locale_folder().c_str());
        lc_all_.emplace("LC_ALL", "de_DE.UTF-8");
    }

  private:
    std::optional<ScopedEnv> locpath_, lc_all_;
};

// The German locale as the process's numeric locale while the guard lives, as a host that sets
// its own locale has it; the environment, and so the user's format, stays as it was.
class GermanProcessNumbers {
  public:
    GermanProcessNumbers() {
        if (const char* old = std::setlocale(LC_NUMERIC, nullptr)) old_ = old;
        ScopedEnv locpath("LOCPATH", german_locale_folder().c_str());
        EXPECT_TRUE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            << "the process cannot take de_DE.UTF-8";
        // What the guard is for: the C library now writes a decimal comma.
        char written[8];
        std::snprintf(written, sizeof written, "%.1f", 1.5);
        EXPECT_STREQ(written, "1,5");
    }
    ~GermanProcessNumbers() { std::setlocale(LC_NUMERIC, old_.c_str()); }
    GermanProcessNumbers(const GermanProcessNumbers&) = delete;
    GermanProcessNumbers& operator=(const GermanProcessNumbers&) = delete;

  private:
    std::string old_ = "C";
};

class RadioFixture : public PluginFixture {
  protected:
    // Numbers in the C locale's format unless a test asks for another.
    ScopedEnv c_numbers{"LC_ALL", "C"};
    // No folder named for the radio library until a test installs one.
    ScopedEnv library_folder{RadioLibrary::kFolderVariable, nullptr};

    void TearDown() override {
        PluginFixture::TearDown();
        unload_fake();
        ::unsetenv(text::kCodePageVariable);
        ::unsetenv(text::kLegacyCodePageVariable);
    }

    // A fresh start for the next case of a table: a folder, a host and a plug-in of its own, and
    // no radio library loaded.
    void next_case() {
        radio.reset();
        reset_module_state();
        unload_fake();
        ::unsetenv(RadioLibrary::kFolderVariable);
        case_folder = dir.path() / ("case" + std::to_string(++case_count));
        fs::create_directories(case_folder);
        fs::current_path(case_folder);
        host = make_object<FakeHost>();
    }
    void unload_fake() {
        if (fake_handle) ::dlclose(fake_handle);
        fake_handle = nullptr;
    }
    std::string file(const std::string& name) const { return (case_folder / name).string(); }

    // Puts the library built at `built` into the case's folder, names that folder to the
    // plug-in, and returns the library's state.
    FakeRadioState& install(const char* built) {
        const fs::path target = case_folder / "radio" / RadioLibrary::kFileName;
        ::setenv(RadioLibrary::kFolderVariable, target.parent_path().c_str(), 1);
        return put(built, target);
    }
    // Puts the library at the relative path in the current folder, naming nothing.
    FakeRadioState& plant(const char* built) {
        return put(built, fs::current_path() / RadioLibrary::kRelativePath);
    }
    FakeRadioState& put(const char* built, const fs::path& target) {
        fs::create_directories(target.parent_path());
        fs::copy_file(built, target);
        fake_handle = ::dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_TRUE(fake_handle) << ::dlerror();
        auto state = reinterpret_cast<FakeRadioStateFn>(::dlsym(fake_handle, "fake_radio_state"));
        return *state();
    }

    // A plug-in with a host, its presets in the test's folder.
    void create_with_host() {
        offer_host();
        create();
        ASSERT_TRUE(radio->put_CachePath(case_folder.string() + "/"));
    }

    // Starts the radio on the full stand-in library and forgets the calls that took.
    void start_open() {
        fake = &install(FAKE_RADIO_FULL);
        create_with_host();
        ASSERT_TRUE(call("StartRadio"));
        ASSERT_EQ(ModRadio::DeviceOpen, VariantBool::True);
        fake->calls.clear();
    }

    Result<Variant> call(std::string_view name, std::vector<Variant> args = {}) {
        return call_member(object(), name, std::move(args));
    }
    bool active() { return is_true(*radio->get_IsActive()); }
    std::string label(const char* name) {
        std::string lbl = name, fmt;
        return *radio->ReturnLabel(lbl, fmt);
    }

    // Activates the started radio and forgets the calls that took.
    void activate() {
        ASSERT_TRUE(call("SetActive", {VariantBool::True}));
        ASSERT_TRUE(active());
        fake->calls.clear();
    }

    // The screen `skin` of rrhost's screens ("radio_player.skin", "menu.skin", "osk.skin").
    ObjectRef<Dispatch> screen(const std::string& skin) {
        return ObjectRef<Dispatch>(screens.find(skin));
    }
    kv::host::ListControl& list(const std::string& skin) { return screens.find(skin)->list(); }

    fs::path case_folder = dir.path();
    kv::host::Screens screens;
    int case_count = 0;
    void* fake_handle = nullptr;
    FakeRadioState* fake = nullptr;
};

} // namespace kv::plugin::test
