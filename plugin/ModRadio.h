#pragma once
// ModRadio: the plug-in's radio state and the procedures on it. The state belongs to the thread
// that created the plug-in object; one RRRadio object at a time is supported.
//
// The binding to the radio library is not in place yet: the radio never opens (DeviceOpen stays
// False), so every procedure behaves as it does while the radio is closed. Nothing here tunes.

#include "automation/object.h"
#include "automation/variant.h"

#include <cstdint>
#include <string_view>

namespace KelvoRR {
class RRRadio;
}

namespace KelvoRR::ModRadio {

using kv::automation::Dispatch;
using kv::automation::ObjectRef;
using kv::automation::Result;
using kv::automation::VariantBool;

// The host object "RideRunner.SDK"; empty when it could not be created.
extern thread_local ObjectRef<Dispatch> RRSDK;
// The plug-in object while it lives (a plain pointer: the object clears it when released).
extern thread_local RRRadio* RadioPlugin;
extern thread_local VariantBool DebugMode;
extern thread_local VariantBool RadioActive;
extern thread_local VariantBool RadioMuted;
extern thread_local std::int32_t CurrentFreq;
extern thread_local VariantBool DeviceOpen;
extern thread_local std::int32_t PresetHeaderValue2;
extern thread_local std::int32_t PresetHeaderValue3;

// The host variable `variable` (such as "=$RadioDebug$") read through "GetInfo" as a Boolean:
// a number is True when not 0, "True" and "False" in any case are themselves; any other text,
// and a failing call, count as False.
VariantBool ReadHostBoolean(std::string_view variable);

// Sends "Kelvo---> " + msg to the host's log while DebugMode is True.
Result<void> RadioLog(std::string_view msg);
// True when the radio is open; otherwise the host shows its error screen, and False.
Result<VariantBool> CheckDevice();
void RadioStart();
void RadioStop();
Result<void> RadioSetActive(VariantBool state);
Result<void> RefreshPresetList(const ObjectRef<Dispatch>& frm);
Result<void> TuneTo(std::int32_t freq);
Result<void> SeekUp();
Result<void> PollFrequency();

} // namespace KelvoRR::ModRadio
