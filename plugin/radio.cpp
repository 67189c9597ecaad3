// SPDX-License-Identifier: MIT
#include "plugin/radio.h"

#include "automation/dispatch_object.h"
#include "plugin/presets.h"
#include "text/code_page.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace kv::plugin::ModRadio {

using kv::automation::call_member;
using kv::automation::ErrorCode;
using kv::automation::is_true;
using kv::automation::make_error;
using kv::automation::to_variant_bool;
using kv::automation::Variant;

thread_local ObjectRef<Dispatch> RRSDK;
thread_local RRRadio* RadioPlugin = nullptr;
thread_local VariantBool DebugMode = VariantBool::False;
thread_local VariantBool RadioActive = VariantBool::False;
thread_local VariantBool RadioMuted = VariantBool::False;
thread_local std::int32_t CurrentFreq = 0;
// Guards the library calls below other than kv_radio_init. The state is per thread, so on another
// thread this is a fresh False and the procedures do nothing there.
thread_local VariantBool DeviceOpen = VariantBool::False;
thread_local std::int32_t PresetHeaderValue2 = 0;
thread_local std::int32_t PresetHeaderValue3 = 0;
thread_local RadioLibrary RadioApi;

namespace {

// Both the bottom of FM and the dividing line: fine_step takes a frequency below it as AM.
constexpr std::int32_t kFmLowest = 6400;
constexpr std::int32_t kFmHighest = 10800;
constexpr std::int32_t kAmLowest = 530;
constexpr std::int32_t kAmHighest = 1710;

// The band edges: going up, above the top becomes the bottom; going down, below the bottom
// becomes the top.
std::int64_t wrap_fm(std::int64_t f, bool up) {
    // The overshoot is dropped, not carried over: 10850 going up becomes 6400, not 6450. The top
    // itself, 10800, is kept.
    if (up) return f > kFmHighest ? kFmLowest : f;
    return f < kFmLowest ? kFmHighest : f;
}

std::int64_t wrap_am(std::int64_t f, bool up) {
    if (up) return f > kAmHighest ? kAmLowest : f;
    return f < kAmLowest ? kAmHighest : f;
}

// A frequency computed in 64 bits, back to 32: out of range is an overflow.
Result<std::int32_t> narrow(std::int64_t f) {
    if (f < std::numeric_limits<std::int32_t>::min() ||
        f > std::numeric_limits<std::int32_t>::max())
        return make_error(ErrorCode::Overflow);
    return static_cast<std::int32_t>(f);
}

// FineUp and FineDown: the next channel from `f` in direction `up`; the sum is 32-bit, so a
// step beyond its range is an overflow.
Result<std::int32_t> fine_step(std::int32_t f, bool up, bool allow_all) {
    const int sign = up ? 1 : -1;
    std::int64_t next;
    // The band is decided by the starting frequency, so 6400 going down gives 6390 and wraps to
    // 10800 instead of passing into AM.
    const bool fm = f >= kFmLowest;
    if (!fm || allow_all) {
        next = std::int64_t{f} + sign * 10;
    } else {
        // The odd-channel grid: channels at 10 modulo 20. From a channel, one channel on; from
        // between channels, the odd channel of the same 200 kHz block going up, of the block
        // below going down.
        const std::int32_t r = f % 20;
        // 10130 leaves 10, so up gives 10150 and down 10110. 10100 leaves 0, so up gives 10110 and
        // down 10090.
        if (r == 10)
            next = std::int64_t{f} + sign * 20;
        else
            next = up ? std::int64_t{f} - r + 10 : std::int64_t{f} - r - 10;
    }
    auto n = narrow(next);
    if (!n) return n.error();
    return static_cast<std::int32_t>(fm ? wrap_fm(*n, up) : wrap_am(*n, up));
}

// A frequency the radio library tunes: within the FM band, or within the AM band of the channel
// steps. Anything else (0, negative numbers, values between or beyond the bands) the library does
// nothing with, so it is never recorded as tuned nor stored with the presets.
bool in_known_band(std::int64_t f) {
    return (f >= kFmLowest && f <= kFmHighest) || (f >= kAmLowest && f <= kAmHighest);
}

Result<void> ignore_result(const Result<std::int32_t>& r) {
    if (!r) return r.error();
    return {};
}

} // namespace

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

    if (auto opened = RadioApi.call("kv_radio_init"); opened && *opened == 1)
        DeviceOpen = VariantBool::True;
    if (!is_true(DeviceOpen)) {
        (void)RadioLog("API Open failed, device not present?");
        return;
    }

    // A stored frequency that no band holds (nothing stored, or a file written before such
    // frequencies were kept out) counts as none.
    std::int32_t freq = ModPresets::LoadPresets("");
    if (!in_known_band(freq)) {
        if (auto current = RadioApi.call("kv_GetCurrStation")) freq = *current;
    }
    (void)TuneTo(freq);
    (void)SetMute(VariantBool::True);
    RadioActive = VariantBool::False;
}

Result<void> RadioStop() {
    RadioActive = VariantBool::False;
    if (is_true(DeviceOpen)) {
        // Saved first, while the device is still open. If closing then fails, DeviceOpen stays
        // True, so a further RadioStop tries again.
        ModPresets::SavePresets();
        if (auto r = RadioApi.call("kv_radio_deinit"); !r) return r.error();
    }
    DeviceOpen = VariantBool::False;
    return {};
}

Result<void> RadioSetActive(VariantBool state) {
    if (!is_true(DeviceOpen)) return {};
    RadioActive = state;
    if (auto r = RadioLog(std::string("Radio set ") +
                          (RadioActive == VariantBool::True ? "Active" : "Inactive"));
        !r)
        return r;
    if (auto r = SetMute(to_variant_bool(!is_true(RadioActive))); !r) return r;
    if (!is_true(RadioActive)) ModPresets::SavePresets();
    return {};
}

Result<void> RefreshPresetList(const ObjectRef<Dispatch>& frm) {
    if (!is_true(RadioActive)) return {};
    if (auto r = ModPresets::FillPresetList(frm); !r) return r;
    ModPresets::SelectCurrentPreset(frm);
    return {};
}

Result<void> SetMute(VariantBool muted) {
    if (!is_true(DeviceOpen)) return {};
    // Recorded before the call, so ToggleMute works from the state last asked for, even if the
    // library call failed.
    RadioMuted = muted;
    return ignore_result(RadioApi.call("kv_SetMute", static_cast<std::int16_t>(muted)));
}

Result<void> ToggleMute() {
    return SetMute(to_variant_bool(!is_true(RadioMuted)));
}

Result<void> TuneTo(std::int32_t freq) {
    if (!is_true(DeviceOpen)) return {};
    if (auto r = RadioApi.call("kv_FMTune", freq); !r) return r.error();
    if (in_known_band(freq)) CurrentFreq = freq;
    return {};
}

Result<void> SeekUp() {
    if (!is_true(DeviceOpen)) return {};
    // The argument gives the direction, -1 for up and 0 for down in SeekDown; CurrentFreq is left
    // to PollFrequency.
    return ignore_result(RadioApi.call("kv_async_SeekStation", -1));
}

Result<void> SeekDown() {
    if (!is_true(DeviceOpen)) return {};
    return ignore_result(RadioApi.call("kv_async_SeekStation", 0));
}

namespace {

Result<void> step(int sign) {
    if (!is_true(DeviceOpen)) return {};
    // CurrentFreq changes before the library is called, when the step lands in a band.
    auto f = narrow(std::int64_t{CurrentFreq} + sign * 100);
    if (!f) return f.error();
    const auto next = static_cast<std::int32_t>(wrap_fm(*f, sign > 0));
    if (in_known_band(next)) CurrentFreq = next;
    return TuneTo(next);
}

void fine(bool up) {
    if (!is_true(DeviceOpen)) return;
    const bool allow = is_true(ReadHostBoolean("=$allowallfreqs$"));
    // A step that fails is skipped: an overflow tunes nothing.
    if (auto f = fine_step(CurrentFreq, up, allow)) (void)TuneTo(*f);
}

} // namespace

Result<void> StepUp() {
    return step(1);
}

Result<void> StepDown() {
    return step(-1);
}

void FineUp() {
    fine(true);
}

void FineDown() {
    fine(false);
}

void SetMono() {}

Result<VariantBool> IsStereo() {
    if (!is_true(DeviceOpen)) return VariantBool::False;
    auto stereo = RadioApi.call("kv_IsStereo");
    if (!stereo) return stereo.error();
    return to_variant_bool(*stereo != 0);
}

Result<std::int32_t> GetSignal() {
    if (!is_true(DeviceOpen)) return std::int32_t{0};
    auto snr = RadioApi.call("kv_GetSNR");
    if (!snr) return snr.error();
    // The default rounding mode rounds ties to even.
    const double level = std::nearbyint(static_cast<double>(*snr) * 65535.0 / 30.0);
    // An SNR of 15 gives 32767.5, which rounds to the even 32768; 30 gives 65535, and more is
    // capped. Negative values are not raised to 0: -1 gives -2184. The checks come before the cast
    // because converting a double outside the integer's range is undefined behaviour.
    if (level > 65535) return std::int32_t{65535};
    if (level < std::numeric_limits<std::int32_t>::min()) return make_error(ErrorCode::Overflow);
    return static_cast<std::int32_t>(level);
}

Result<std::string> GetRDSName() {
    if (!is_true(DeviceOpen)) return std::string();
    auto text = RadioApi.call_text("kv_GetRDS_ps");
    if (!text) return text.error();
    // AnsiToString copies the text into a string, so the result does not depend on the library's
    // buffer.
    return AnsiToString(*text);
}

Result<std::string> GetRDSText() {
    if (!is_true(DeviceOpen)) return std::string();
    auto text = RadioApi.call_text("kv_GetRDSText");
    if (!text) return text.error();
    return AnsiToString(*text);
}

namespace {

// The exports of the station record, and the seek's state, are optional: an older library lacks
// them.
std::optional<std::int32_t> station_number(const char* name) {
    // A closed device, a missing export and a failing call all give nullopt, which tells them from
    // a reported 0.
    if (!is_true(DeviceOpen) || !RadioApi.offers(name)) return std::nullopt;
    auto value = RadioApi.call(name);
    if (!value) return std::nullopt;
    return *value;
}

std::string station_text(const char* name) {
    if (!is_true(DeviceOpen) || !RadioApi.offers(name)) return {};
    auto text = RadioApi.call_text(name);
    return text ? AnsiToString(*text) : std::string();
}

bool rt_plus_tags_wanted() {
    const char* value = std::getenv(kRtPlusTagsVariable);
    return !value || std::string_view(value) != "0";
}

} // namespace

VariantBool IsSeeking() {
    const auto seeking = station_number("kv_IsSeeking");
    return to_variant_bool(seeking && *seeking != 0);
}

std::string GetRDSPTY() {
    const auto pty = station_number("kv_GetRDS_PTY");
    // The code 0 is a valid answer and gives "0"; the empty text is kept for no value or one
    // outside 0 to 31, the range of the 5-bit RDS code.
    if (!pty || *pty < 0 || *pty > 31) return {};
    return std::to_string(*pty);
}

std::string GetRDSPTYName() {
    return station_text("kv_GetRDS_PTYName");
}

std::string GetRDSPI() {
    return station_text("kv_GetRDS_PI");
}

std::string GetRDSClock() {
    return station_text("kv_GetRDS_Clock");
}

VariantBool GetRDSFlag(RdsFlag flag) {
    const char* name = flag == RdsFlag::TrafficAnnouncement ? "kv_GetRDS_TA"
                       : flag == RdsFlag::TrafficProgramme  ? "kv_GetRDS_TP"
                                                            : "kv_GetRDS_MS";
    const auto value = station_number(name);
    return to_variant_bool(value && *value != 0);
}

std::string GetRDSItemTitle() {
    return rt_plus_tags_wanted() ? station_text("kv_GetRDS_ItemTitle") : std::string();
}

std::string GetRDSItemArtist() {
    if (!rt_plus_tags_wanted() || GetRDSItemTitle().empty()) return {};
    return station_text("kv_GetRDS_ItemArtist");
}

Result<void> PollFrequency() {
    if (!is_true(DeviceOpen)) return {};
    auto freq = RadioApi.call("kv_GetCurrStation");
    if (!freq) return freq.error();
    // Overwrites what a tune recorded; this is how the end of a seek reaches CurrentFreq.
    CurrentFreq = *freq;
    return {};
}

std::string AnsiToString(const char* address) {
    const std::size_t n = address ? std::strlen(address) : 0;
    std::string converted =
        text::system_code_page().to_utf8(std::string_view(address ? address : "", n));
    // Cut before trimming, so spaces that stood in front of a NUL are trimmed as well.
    if (const auto nul = converted.find('\0'); nul != std::string::npos) converted.resize(nul);
    const auto first = converted.find_first_not_of(' ');
    // Empty or all spaces: leaving here matters because substr throws when its start lies beyond
    // the end.
    if (first == std::string::npos) return {};
    const auto last = converted.find_last_not_of(' ');
    return converted.substr(first, last - first + 1);
}

} // namespace kv::plugin::ModRadio
