// SPDX-License-Identifier: MIT
#pragma once
// ModPresets: the plug-in's preset store. Presets are numbered from 1; element 0 of both lists is
// an empty placeholder, so preset n is element n of each and an empty store holds only the
// placeholder.
//
// Preset files ("Radio.ini", "RadioLocal.ini" in CachePath, or a named list file) are text in the
// system's ANSI code page: a header "FREQ|V2|V3", then one preset a line, "FREQ,NAME". Lines are
// written ending in CR LF and read ending in CR LF, CR or LF. Station files are ConfigPath +
// "FMPresets/" + name + ".fm": one line, the tuned frequency.
//
// `frm` is the host's screen object: "Tag" (its skin), "ShowPL", "PLValue" and the list "PL"
// ("Clear", "AddItem", "CenterList", "Value"). The host's list rows count from 0: row r shows
// preset r + 1.

#include "automation/object.h"
#include "automation/variant.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::plugin::ModPresets {

using kv::automation::Dispatch;
using kv::automation::ObjectRef;
using kv::automation::Result;
using kv::automation::VariantBool;

extern thread_local std::vector<std::string> PresetFreqs;
extern thread_local std::vector<std::string> PresetNames;
// The preset tuned, 0 for none.
extern thread_local std::int16_t CurrentPreset;
// True while the store came from a named list file.
extern thread_local bool PresetListIsFile;

// The most presets a store holds: preset numbers are 16-bit. Further lines of a file are not
// read.
inline constexpr std::size_t kMaxPresets = 32767;
// How much of a preset or station file is read at most; the rest is not.
inline constexpr std::size_t kMaxPresetFileBytes = 64u << 20;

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

// Appends a preset of the tuned frequency named `name`, and saves; an Overflow when the store
// already holds 32767 presets. A name holding a control character (any byte below 0x20: CR,
// LF, NUL, tab...) is refused, and nothing changes.
Result<void> AddPreset(std::string name);
// Renames the preset of list row `row` (nothing for a negative row), and saves; a name holding
// a control character is refused as by AddPreset.
Result<void> RenamePreset(std::string name, std::int16_t row);
// On the radio screen: removes the preset of the selected row, refreshes the list, and saves.
Result<void> DeletePreset(const ObjectRef<Dispatch>& frm);
// On the radio screen showing its list, while a preset is tuned: exchanges the selected preset
// with the one above (`up`) or below, and refills the list. Not saved here.
Result<void> MovePreset(const ObjectRef<Dispatch>& frm, VariantBool up);
// Tunes preset `index` (1..N) and makes it current; any other index does nothing. The steps
// below fail with "Subscript out of range" should CurrentPreset lie beyond the store.
Result<void> RecallPreset(std::int16_t index);
// The next preset, from the last back to the first; the previous one, with no wrap.
Result<void> NextPreset();
Result<void> PreviousPreset();
// While the screen shows its list: one row per preset ("1. 101.5 - City FM"), centred.
Result<void> FillPresetList(const ObjectRef<Dispatch>& frm);
// CurrentPreset = the last preset of the tuned frequency (0 for none); on the radio or menu
// screen showing its list, while active, selects its row (-2 for none). Never fails.
void SelectCurrentPreset(const ObjectRef<Dispatch>& frm);
// Saves, switches between the global and the local list, loads it and refreshes the list.
Result<void> ToggleLocalMode(const ObjectRef<Dispatch>& frm);
Result<void> SetLocalMode(const ObjectRef<Dispatch>& frm, VariantBool local);
// The station file `name`: written with the tuned frequency, or read and tuned through the
// plug-in's Tune. A name with a path separator, a parent-folder reference or a NUL is refused.
Result<void> SaveStationFile(const std::string& name);
Result<void> LoadStationFile(const std::string& name);

} // namespace kv::plugin::ModPresets
