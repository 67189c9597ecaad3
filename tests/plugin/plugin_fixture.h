// SPDX-License-Identifier: MIT
#pragma once
// The plug-in on this thread with time in the test's hands: a manual clock on the message loop,
// a private (empty) class registry, fresh module state, and optionally a host object. The test
// runs in a private folder; the plug-in finds no radio library unless the test names one.

#include "automation/create_object.h"
#include "automation/dispatch_object.h"
#include "automation/message_loop.h"
#include "automation/registry.h"
#include "plugin/presets.h"
#include "plugin/radio.h"
#include "plugin/radio_object.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace kv::plugin {

// Access to what the host cannot see.
class RRRadioInspector {
  public:
    explicit RRRadioInspector(RRRadio& r) : r_(r) {}
    CTimer& SurfTimer() { return *r_.SurfTimer; }
    CTimer& StatusTimer() { return *r_.StatusTimer; }
    ObjectRef<Dispatch>& LearnForm() { return r_.LearnForm; }
    const std::string& PendingCommand() { return r_.PendingCommand; }
    std::int16_t PendingRow() { return r_.PendingRow; }
    std::int32_t& LastLearnedFreq() { return r_.LastLearnedFreq; }
    // What the "scan", "surf" and "searchpresets" commands do to start a search.
    void start_search(SModes mode, std::int32_t interval) {
        r_.SearchMode = mode;
        r_.SurfTimer->put_Interval(interval);
        r_.SurfTimer->put_Enabled(VariantBool::True);
    }

  private:
    RRRadio& r_;
};

} // namespace kv::plugin

namespace kv::plugin::test {

using namespace kv::automation;
using namespace std::chrono_literals;

// "RideRunner.SDK" as the plug-in sees it: host variables, a log and an error screen.
class FakeHost final : public DispatchObject {
  public:
    std::map<std::string, std::string> variables; // by "=$NAME$"
    std::map<std::string, double> numbers;        // answered as numbers, ahead of variables
    bool fail_get_info = false;
    std::vector<std::string> log;
    std::vector<std::vector<Variant>> error_screens;

    FakeHost() {
        add_method("GetInfo", [this](std::span<Variant> a) -> Result<Variant> {
            if (fail_get_info) return make_error(ErrorCode::Failed, "GetInfo failed");
            auto name = to_text(a[0]);
            if (!name) return name.error();
            if (auto n = numbers.find(*name); n != numbers.end()) return Variant(n->second);
            auto it = variables.find(*name);
            return Variant(it == variables.end() ? std::string() : it->second);
        });
        add_method("RRLOG", [this](std::span<Variant> a) -> Result<Variant> {
            log.push_back(*to_text(a[0]));
            return Variant();
        });
        add_method("Errscrn", [this](std::span<Variant> a) -> Result<Variant> {
            error_screens.emplace_back(a.begin(), a.end());
            return Variant();
        });
    }
};

class HostFactory final : public ClassFactory {
  public:
    explicit HostFactory(ObjectRef<FakeHost> host) : host_(std::move(host)) {}
    Result<ObjectRef<Dispatch>> create_instance() override { return ObjectRef<Dispatch>(host_); }

  private:
    ObjectRef<FakeHost> host_;
};

class PluginFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv(kRegistryEnvironmentVariable, dir.file("registry").c_str(), 1);
        previous_folder = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        loop.set_clock(clock);
        reset_module_state();
    }
    // The module state as the library loads it, with no radio library loaded.
    static void reset_module_state() {
        ModRadio::RRSDK.reset();
        ModRadio::RadioPlugin = nullptr;
        ModRadio::DebugMode = ModRadio::RadioActive = ModRadio::RadioMuted = VariantBool::False;
        ModRadio::DeviceOpen = VariantBool::False;
        ModRadio::CurrentFreq = 0;
        ModRadio::PresetHeaderValue2 = ModRadio::PresetHeaderValue3 = 0;
        ModRadio::RadioApi.unload();
        ModPresets::PresetFreqs = {""};
        ModPresets::PresetNames = {""};
        ModPresets::CurrentPreset = 0;
        ModPresets::PresetListIsFile = false;
    }
    void TearDown() override {
        radio.reset();
        ModRadio::DeviceOpen = VariantBool::False;
        ModRadio::RadioApi.unload();
        loop.set_clock(nullptr);
        std::filesystem::current_path(previous_folder);
        ::unsetenv(kRegistryEnvironmentVariable);
    }

    // Offers the host object under "RideRunner.SDK" until the test ends.
    void offer_host() {
        host_registration =
            register_class_object("RideRunner.SDK", {}, make_object<HostFactory>(host));
    }
    void create() { radio = make_object<RRRadio>(); }
    ObjectRef<Dispatch> object() const { return ObjectRef<Dispatch>(radio); }
    RRRadioInspector inspect() { return RRRadioInspector(*radio); }

    // The ticks the message loop delivered to the timer of `timer`.
    std::uint64_t ticks_of(const CTimer& timer) const {
        for (const auto& t : loop.timers())
            if (t.event == timer.event_id()) return t.ticks;
        return 0;
    }

    kv::test::TempDir dir;
    std::filesystem::path previous_folder;
    MessageLoop& loop = MessageLoop::current();
    std::shared_ptr<base::ManualClock> clock = std::make_shared<base::ManualClock>();
    ObjectRef<FakeHost> host = make_object<FakeHost>();
    ClassRegistration host_registration;
    ObjectRef<RRRadio> radio;
};

} // namespace kv::plugin::test
