// SPDX-License-Identifier: MIT
// A preset file from the input: loaded, shown in the host's list, saved and loaded again. The
// second load must give back exactly what the first gave.

#include "plugin_harness.h"

#include <fstream>

using namespace kv::plugin;
using namespace kv::automation;
namespace fs = std::filesystem;

// Resets before the first input, since each run below resets only at its end.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kv::fuzz::PluginHarness::get().reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& h = kv::fuzz::PluginHarness::get();
    const fs::path file = h.folder / "cache" / "Radio.ini";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before LoadPresets reads it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    (void)ModPresets::LoadPresets("");
    h.check_store();
    // Copies, because the second load below fills the same static store again.
    const auto freqs = ModPresets::PresetFreqs;
    const auto names = ModPresets::PresetNames;
    const auto value2 = ModRadio::PresetHeaderValue2, value3 = ModRadio::PresetHeaderValue3;

    ObjectRef<Dispatch> player(h.screens->find("radio_player.skin"));
    kv::fuzz::check(ModRadio::RefreshPresetList(player).ok(), "the list is filled");
    // The store holds one placeholder entry besides the presets: three presets make four
    // frequencies and three rows, an empty store one frequency and no row.
    kv::fuzz::check(h.screens->find("radio_player.skin")->list().rows.size() + 1 == freqs.size(),
                    "one row per preset");
    h.check_store();

    ModPresets::SavePresets();
    // This load must come before the comparisons below, which would otherwise see the store of the
    // first load.
    kv::fuzz::check(ModPresets::LoadPresets("") == ModRadio::CurrentFreq, "the saved frequency");
    kv::fuzz::check(ModPresets::PresetFreqs == freqs && ModPresets::PresetNames == names,
                    "a saved store loads back the same");
    kv::fuzz::check(ModRadio::PresetHeaderValue2 == value2 &&
                        ModRadio::PresetHeaderValue3 == value3,
                    "the header values survive a save");
    h.reset();
    return 0;
}
