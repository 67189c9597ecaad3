// SPDX-License-Identifier: MIT
#pragma once
// One plug-in object on this thread for the plug-in's fuzz targets, made once per process: a
// private folder as the current folder and the plug-in's cache and configuration folders, the
// stand-in radio library where the plug-in looks for it, rrhost's host object and screens, and
// time on a manual clock. reset() puts everything back: once when the target starts, and at the end
// of each input, so that what an input made is also freed within it. libFuzzer takes an input
// that ends with more allocations than frees for a possible leak and runs it again under
// LeakSanitizer, a scan of the whole heap: state left for the next input's reset to free made
// that happen again and again (about 7 % of a `command` run's samples in a profile).
//
// A broken invariant aborts, which the fuzzer reports as a crash.

#include "automation/create_object.h"
#include "automation/dispatch_object.h"
#include "automation/message_loop.h"
#include "automation/registry.h"
#include "host/host_object.h"
#include "plugin/presets.h"
#include "plugin/radio.h"
#include "plugin/radio_object.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/plugin/fake_radio_library.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <sstream>

namespace kv::fuzz {

namespace fs = std::filesystem;
using namespace kv::automation;
using namespace kv::plugin;

// Aborts with `what` when `ok` is false.
class PluginHarness {
  public:
    static PluginHarness& get() {
        static PluginHarness* harness = new PluginHarness; // lives to the end of the process
        return *harness;
    }

    // Back to an open, active radio at 87.9 MHz with an empty store, no files, no search, the
    // radio screen shown, no keyboard request pending, no host variable and nothing on the
    // host's error screen: nothing one input did reaches the next.
    void reset() {
        host->clear_variables();
        host_screen.str({});
        if (!is_true(ModRadio::DeviceOpen)) (void)radio->StartRadio();
        VariantBool on = VariantBool::True;
        (void)radio->SetActive(on);
        check(is_true(ModRadio::RadioActive), "the radio can be made active");
        (void)radio->put_LocalMode(VariantBool::False);
        (void)radio->put_SeekMode(VariantBool::False);
        (void)radio->put_PresetMode(VariantBool::False);
        ModPresets::ClearPresets();
        ModPresets::PresetListIsFile = false;
        ModRadio::CurrentFreq = 8790;
        ModRadio::PresetHeaderValue2 = ModRadio::PresetHeaderValue3 = 0;
        std::error_code ec;
        for (const char* f : {"cache/Radio.ini", "cache/RadioLocal.ini", "config/FMPresets"})
            fs::remove_all(folder / f, ec);
        reset_screens();
        // "enter" away from the keyboard ends any pending request.
        std::string enter = "enter";
        ObjectRef<Dispatch> frm(&screens->current());
        (void)radio->ProcessCommand(enter, frm);
        fake->calls.clear();
    }

    // The host's screens as they are made: the radio screen shown, every list empty with no row
    // selected, every text field empty. Cheaper than making them again for every input.
    void reset_screens() {
        for (const char* skin : {"radio_player.skin", "menu.skin", "osk.skin"}) {
            kv::host::Screen* s = screens->find(skin);
            check(s != nullptr, "the host has its three screens");
            s->list().rows.clear();
            s->list().value = -1; // no row selected, as in a new list
            s->list().centered = false;
            s->text_field().text.clear();
        }
        screens->show("radio_player.skin");
    }

    // Invariants of the store that every call keeps.
    void check_store() const {
        check(!ModPresets::PresetFreqs.empty(), "the store keeps its placeholder");
        check(ModPresets::PresetFreqs.size() == ModPresets::PresetNames.size(),
              "frequencies and names stay parallel");
        check(ModPresets::PresetFreqs.size() <= ModPresets::kMaxPresets + 1,
              "at most 32767 presets");
        check(ModPresets::CurrentPreset >= 0 &&
                  ModPresets::CurrentPreset <= ModPresets::PresetCount(),
              "the current preset is a preset or none");
    }

    fs::path folder;
    std::ostringstream host_screen;
    ObjectRef<kv::host::HostObject> host;
    ClassRegistration host_registration;
    std::shared_ptr<kv::base::ManualClock> clock = std::make_shared<kv::base::ManualClock>();
    ObjectRef<RRRadio> radio;
    std::unique_ptr<kv::host::Screens> screens = std::make_unique<kv::host::Screens>();
    FakeRadioState* fake = nullptr;

  private:
    PluginHarness() {
        // A memory-backed folder where there is one: saves flush every file.
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string tmpl = (base / "kvfuzz-XXXXXX").string();
        check(::mkdtemp(tmpl.data()) != nullptr, "a private folder");
        folder = tmpl;
        fs::create_directories(folder / "cache");
        fs::create_directories(folder / "config");
        const fs::path library = folder / RadioLibrary::kRelativePath;
        fs::create_directories(library.parent_path());
        fs::copy_file(FAKE_RADIO_FULL, library);
        fs::current_path(folder);
        ::setenv(RadioLibrary::kFolderVariable, library.parent_path().c_str(), 1);
        ::setenv(kRegistryEnvironmentVariable, (folder / "registry").c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
        ::setenv("KELVO_CODE_PAGE", "1252", 1);

        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        check(handle != nullptr, "the stand-in radio library loads");
        fake = reinterpret_cast<FakeRadioStateFn>(::dlsym(handle, "fake_radio_state"))();

        MessageLoop::current().set_clock(clock);
        host = make_object<kv::host::HostObject>(host_screen, nullptr, nullptr);
        host_registration = register_class_object(
            "RideRunner.SDK", {},
            make_object<kv::host::SingletonFactory>(ObjectRef<Dispatch>(host)));
        radio = make_object<RRRadio>();
        (void)radio->put_CachePath((folder / "cache").string() + "/");
        (void)radio->put_ConfigPath((folder / "config").string() + "/");
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(get().folder, ec);
        });
    }
};

} // namespace kv::fuzz
