// SPDX-License-Identifier: MIT
#pragma once
// ModRadio: the plug-in's radio state and the procedures on it, over the radio library (see
// radio_library.h). The state belongs to the thread that created the plug-in object; one RRRadio
// object at a time is supported.
//
// Frequencies are signed 32-bit: 6400 and above FM in 10 kHz units, below 6400 AM in kHz.
// Every procedure that calls the library does nothing, and gives its closed value, while
// DeviceOpen is False. A failure (a failing host call, an export the library lacks) comes back
// as an Error for the plug-in method in progress, except where a procedure says it skips it.

#include "automation/object.h"
#include "automation/variant.h"
#include "plugin/radio_library.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::plugin {
class RRRadio;
}

namespace kv::plugin::ModRadio {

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
// The radio library, loaded at the first call into it.
extern thread_local RadioLibrary RadioApi;

// The host variable `variable` (such as "=$RadioDebug$") read through "GetInfo" as a Boolean:
// a number is True when not 0, "True" and "False" in any case are themselves; any other text,
// and a failing call, count as False.
VariantBool ReadHostBoolean(std::string_view variable);

// Sends "Kelvo---> " + msg to the host's log while DebugMode is True.
Result<void> RadioLog(std::string_view msg);
// True when the radio is open; otherwise the host shows its error screen, and False.
Result<VariantBool> CheckDevice();
// Opens the radio library, loads the presets, tunes the frequency stored with them (the one the
// library reports when none is stored or it lies in no band), and leaves the radio muted and
// inactive. Each step that fails is skipped.
void RadioStart();
// Saves the presets and closes the radio library.
Result<void> RadioStop();
// Makes the radio the active source (unmuted) or not (muted, presets saved); only while open.
Result<void> RadioSetActive(VariantBool state);
// While active: fills the host's list with the presets and selects the tuned one.
Result<void> RefreshPresetList(const ObjectRef<Dispatch>& frm);
Result<void> SetMute(VariantBool muted);
Result<void> ToggleMute();
// Tunes `freq`, and records it as tuned when it lies in the FM band (6400..10800) or the AM band
// (530..1710): the library does nothing with any other value, which is therefore never recorded
// (nor stored as the preset file's frequency).
Result<void> TuneTo(std::int32_t freq);
// Start a seek and return at once; PollFrequency learns where it ended.
Result<void> SeekUp();
Result<void> SeekDown();
// True from a seek's start until the receiver has stopped it, as the library says; False while
// closed and with an older library that cannot say (it has no such export).
VariantBool IsSeeking();
// 1 MHz up or down: going up, above 10800 becomes 6400; going down, below 6400 becomes 10800.
// AM frequencies get no special treatment (StepUp from 1000 tunes 1100).
Result<void> StepUp();
Result<void> StepDown();
// One channel up or down: 100 kHz with the host's "=$allowallfreqs$", else along the odd-channel
// grid (87.9, 88.1, ... MHz), wrapping as the 1 MHz steps do; 10 kHz on AM, where going up above
// 1710 becomes 530 and going down below 530 becomes 1710. A failing step is skipped.
void FineUp();
void FineDown();
// This tuner has no mono switch: does nothing.
void SetMono();
Result<VariantBool> IsStereo();
// The signal level: the SNR in dB times 65535 / 30, ties to even, at most 65535.
Result<std::int32_t> GetSignal();
Result<std::string> GetRDSName();
Result<std::string> GetRDSText();
// The station's programme type code as decimal text ("10"), the type's name ("Pop Music") and the
// PI code as four hex digits ("D3A1"), from the library's station exports. "" while closed, before
// the station has sent them, and with an older library that has no such export.
std::string GetRDSPTY();
std::string GetRDSPTYName();
std::string GetRDSPI();
// The station's clock, hours and minutes of its local time ("09:31"), from the library's export;
// "" in the same cases.
std::string GetRDSClock();
enum class RdsFlag { TrafficAnnouncement, TrafficProgramme, MusicSpeech };
// The flag as the library reads it; False while closed and with a library that has no such export.
VariantBool GetRDSFlag(RdsFlag flag);
// The environment variable that, set to "0", keeps the track labels on the Part's texts.
inline constexpr const char* kRtPlusTagsVariable = "KELVO_RTPLUS_TAGS";
// The RadioText Plus item on air: its title and artist as trimmed strings; "" when no item with a
// title runs, while closed, with a library that has no such export, and when KELVO_RTPLUS_TAGS
// is "0".
std::string GetRDSItemTitle();
std::string GetRDSItemArtist();
// CurrentFreq = the frequency the library reports.
Result<void> PollFrequency();
// The NUL-terminated 8-bit text at `address` (null: none) in the system's ANSI code page, as a
// string without leading and trailing spaces.
std::string AnsiToString(const char* address);

} // namespace kv::plugin::ModRadio
