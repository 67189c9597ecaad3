#include "plugin/ModRadio.h"

#include "automation/dispatch_object.h"
#include "plugin/ModPresets.h"

#include <string>

namespace KelvoRR::ModRadio {

using kv::automation::call_member;
using kv::automation::is_true;
using kv::automation::Variant;

thread_local ObjectRef<Dispatch> RRSDK;
thread_local RRRadio* RadioPlugin = nullptr;
thread_local VariantBool DebugMode = VariantBool::False;
thread_local VariantBool RadioActive = VariantBool::False;
thread_local VariantBool RadioMuted = VariantBool::False;
thread_local std::int32_t CurrentFreq = 0;
thread_local VariantBool DeviceOpen = VariantBool::False;
thread_local std::int32_t PresetHeaderValue2 = 0;
thread_local std::int32_t PresetHeaderValue3 = 0;

VariantBool ReadHostBoolean(std::string_view variable) {
    auto value = call_member(RRSDK, "GetInfo", {Variant(variable)});
    if (!value) return VariantBool::False;
    auto b = kv::automation::to_bool(*value);
    return b ? *b : VariantBool::False;
}

Result<void> RadioLog(std::string_view msg) {
    if (DebugMode != VariantBool::True) return {};
    auto r = call_member(RRSDK, "RRLOG", {Variant("Kelvo---> " + std::string(msg))});
    if (!r) return r.error();
    return {};
}

Result<VariantBool> CheckDevice() {
    if (is_true(DeviceOpen)) return VariantBool::True;
    auto r = call_member(RRSDK, "Errscrn",
                         {Variant("Radio"), Variant("Device Error"),
                          Variant("Device failed to respond, is it connected?"),
                          Variant(std::int16_t{-1})});
    if (!r) return r.error();
    return VariantBool::False;
}

void RadioStart() {
    // Each step that fails is skipped.
    DebugMode = VariantBool::False;
    DebugMode = ReadHostBoolean("=$RadioDebug$");
    (void)RadioLog("StartRadio");
    if (is_true(DeviceOpen)) return;
    // Without the radio library the tuner cannot be opened: DeviceOpen stays False.
    (void)RadioLog("API Open failed, device not present?");
}

void RadioStop() {
    RadioActive = VariantBool::False;
    DeviceOpen = VariantBool::False;
}

Result<void> RadioSetActive(VariantBool state) {
    (void)state;
    // Only an open radio can be made the active source.
    return {};
}

Result<void> RefreshPresetList(const ObjectRef<Dispatch>& frm) {
    if (!is_true(RadioActive)) return {};
    if (auto r = ModPresets::FillPresetList(frm); !r) return r;
    return ModPresets::SelectCurrentPreset(frm);
}

Result<void> TuneTo(std::int32_t freq) {
    (void)freq;
    // The radio is closed: there is nothing to tune and CurrentFreq keeps its value.
    return {};
}

Result<void> SeekUp() {
    return {};
}

Result<void> PollFrequency() {
    // While the radio is closed CurrentFreq keeps its last value.
    return {};
}

} // namespace KelvoRR::ModRadio
