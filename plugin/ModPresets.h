#pragma once
// ModPresets: the plug-in's preset store. Presets are numbered from 1; element 0 of both lists is
// an empty placeholder, so preset n is element n of each.
//
// The preset files are not read or written yet: the store stays empty, and the procedures below
// do what they do on an empty store.

#include "automation/object.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KelvoRR::ModPresets {

using kv::automation::Dispatch;
using kv::automation::ObjectRef;
using kv::automation::Result;

extern thread_local std::vector<std::string> PresetFreqs;
extern thread_local std::vector<std::string> PresetNames;
// The preset tuned, 0 for none.
extern thread_local std::int16_t CurrentPreset;

// The number of presets stored.
std::int16_t PresetCount();
// The numeric value of a frequency text: its leading decimal number, blanks, tabs and line feeds
// ignored, "." as the decimal point; 0 when the text does not start with a number.
double FrequencyValue(std::string_view text);

Result<void> RecallPreset(std::int16_t index);
Result<void> NextPreset();
Result<void> AddPreset(std::string name);
Result<void> FillPresetList(const ObjectRef<Dispatch>& frm);
Result<void> SelectCurrentPreset(const ObjectRef<Dispatch>& frm);

} // namespace KelvoRR::ModPresets
