#pragma once
// ModPresets: the plug-in's preset store. Presets are numbered from 1; element 0 of both lists is
// an empty placeholder, so preset n is element n of each and an empty store holds only the
// placeholder.
//
// Preset files ("Radio.ini", "RadioLocal.ini" in CachePath, or a named list file) are text in the
// system's ANSI code page, every line ending in CR LF: a header "FREQ|V2|V3", then one preset a
// line, "FREQ,NAME".
//
// Not in place yet: recalling, stepping, adding and editing presets and the host's list. Those
// procedures do what they do on an empty store.

#include "automation/object.h"

#include <cstdint>
#include <optional>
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
// True while the store came from a named list file.
extern thread_local bool PresetListIsFile;

// The most presets a store holds: preset numbers are 16-bit.
inline constexpr std::size_t kMaxPresets = 32767;

// The number of presets stored.
std::int16_t PresetCount();
// The numeric value of a frequency text: its leading decimal number, blanks, tabs and line feeds
// ignored, "." as the decimal point; 0 when the text does not start with a number.
double FrequencyValue(std::string_view text);
// `value` rounded to the nearest integer, ties to even, when it fits 16 bits.
std::optional<std::int16_t> RoundToInt16(double value);

void ClearPresets();
// Loads the store from the file the mode calls for and returns the frequency stored with it
// (0 when there is none). Each step that fails is skipped; a missing or unreadable file gives an
// empty store and 0.
std::int16_t LoadPresets(const std::string& listFile);
// Writes the store to "RadioLocal.ini" or "Radio.ini" in CachePath, replacing the file at once
// (a new file beside it, then renamed over it). A failure leaves the old file and the store as
// they were.
void SavePresets();

Result<void> RecallPreset(std::int16_t index);
Result<void> NextPreset();
Result<void> AddPreset(std::string name);
Result<void> FillPresetList(const ObjectRef<Dispatch>& frm);
Result<void> SelectCurrentPreset(const ObjectRef<Dispatch>& frm);

} // namespace KelvoRR::ModPresets
