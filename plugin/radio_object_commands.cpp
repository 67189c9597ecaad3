// SPDX-License-Identifier: MIT
// RRRadio::ProcessCommand: the host's command words.
//
// A command is "WORD" or "WORD;ARGUMENT" (further parts are never used; a command that checks
// its argument needs exactly two parts). The word is compared after lower-casing it, without
// trimming. The result is 2 when the plug-in handled the command, 0 when it leaves it (also) to
// the host; the keyboard requests ("tune", "preset", "addpreset", "editpreset") and "enter"
// give 0 so that the host opens and closes its keyboard itself.

#include "automation/dispatch_object.h"
#include "automation/text.h"
#include "plugin/presets.h"
#include "plugin/radio.h"
#include "plugin/radio_object.h"
#include "plugin/user_locale.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kv::plugin {

using kv::automation::ascii_lower;
using kv::automation::call_member;
using kv::automation::ErrorCode;
using kv::automation::is_true;
using kv::automation::make_error;
using kv::automation::to_variant_bool;

namespace {

// Turns the host's command text into actions on the tuner, the presets and the search.
// ProcessCommand splits the text, run_command picks the action, and a closing step reselects the
// current preset and may end a running search. Keyboard requests take two calls: the first stores
// PendingCommand and PendingRow, and a later "enter" hands the typed text to keyboard_entry.
// Scanning, surfing and preset learning are started here; RRRadio::SurfTimer_Timer carries them
// on, with SearchMode, LearnForm and LastLearnedFreq as shared state.
constexpr std::int16_t kHandled = 2;
constexpr std::int16_t kLeftToHost = 0;

// Cuts at each semicolon and keeps empty parts, so there is at least one: "rtune;" gives "rtune"
// and "", "a;b;c" gives three. For the last part the count passed to substr is huge, and substr
// limits it to the end of the text.
std::vector<std::string> split_parts(const std::string& cmd) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t semicolon = cmd.find(';', start);
        parts.push_back(cmd.substr(start, semicolon - start));
        if (semicolon == std::string::npos) return parts;
        start = semicolon + 1;
    }
}

Result<std::string> text_of(const Result<Variant>& v) {
    if (!v) return v.error();
    return kv::automation::to_text(*v);
}

// `value` rounded to the nearest integer, ties to even, when it fits 32 (16) bits.
Result<std::int32_t> as_int32(double value) {
    return kv::automation::to_i4(Variant(value));
}
Result<std::int16_t> as_int16(double value) {
    return kv::automation::to_i2(Variant(value));
}

// The host variable `variable` read as a number; a failing host call fails.
Result<double> host_number(std::string_view variable) {
    auto text = text_of(call_member(ModRadio::RRSDK, "GetInfo", {Variant(variable)}));
    if (!text) return text.error();
    return ModPresets::FrequencyValue(*text);
}

} // namespace

Result<std::int16_t> RRRadio::ProcessCommand(std::string& CMD, ObjectRef<Dispatch>& frm) {
    return guarded([&]() -> Result<std::int16_t> {
        auto active = get_IsActive();
        if (!active) return active.error();
        // While the radio is inactive no command is looked at, and the search and the pending
        // request stay as they are.
        if (!is_true(*active) || CMD.empty()) return kLeftToHost;

        std::vector<std::string> parts = split_parts(CMD);
        parts[0] = ascii_lower(parts[0]);
        const std::string& word = parts[0];
        // The argument of the commands that check theirs: only with exactly two parts.
        const std::optional<std::string> argument =
            parts.size() == 2 ? std::optional<std::string>(parts[1]) : std::nullopt;

        // A failing command returns its error before the closing step, so the current preset is
        // not reselected and the search rule is not applied.
        auto result = run_command(CMD, word, argument, frm);
        if (!result) return result.error();
        // The tail, for every command that got this far.
        ModPresets::SelectCurrentPreset(frm);
        if (result->taken) {
            const bool keeps_surf =
                word == "scan" || word == "surf" || word == "seekup" || word == "freq+";
            // A command that toggles the search has already set SearchMode: once "surf" has
            // stopped the surfing, neither condition holds. While surfing, "freq-" ends the surf
            // and "freq+" does not; while learning, each matched command but "searchpresets" ends
            // it.
            if ((SearchMode == SModes::Surf && !keeps_surf) ||
                (SearchMode == SModes::PresetLearn && word != "searchpresets"))
                StopSearch();
        }
        return result->code;
    });
}

Result<RRRadio::CommandResult> RRRadio::run_command(const std::string& cmd, const std::string& word,
                                                    const std::optional<std::string>& argument,
                                                    ObjectRef<Dispatch>& frm) {
    const CommandResult handled{kHandled, true};
    const CommandResult keyboard{kLeftToHost, true};
    const CommandResult not_taken{kLeftToHost, false};
    // Turns a step's outcome into the command's: its error, or the code given. The step is an
    // argument, so it has already run when this is entered.
    auto then = [](Result<void> r, CommandResult c) -> Result<CommandResult> {
        if (!r) return r.error();
        return c;
    };

    // Keyboard requests: remembered until the keyboard's "enter".
    if (word == "tune" || word == "preset" || word == "addpreset" || word == "editpreset") {
        PendingCommand = ascii_lower(cmd);
        // Stays -1 unless the form is tagged "radio_player.skin", whose PL object supplies the
        // row; keyboard_entry passes it on to RenamePreset.
        PendingRow = -1;
        auto tag = text_of(call_member(frm, "Tag"));
        if (!tag) return tag.error();
        if (*tag == "radio_player.skin") {
            auto list = call_member(frm, "PL");
            if (!list) return list.error();
            auto row = kv::automation::to_object(*list);
            if (!row) return row.error();
            auto value = call_member(*row, "Value");
            if (!value) return value.error();
            auto r = kv::automation::to_i2(*value);
            if (!r) return r.error();
            PendingRow = *r;
        }
        return keyboard;
    }

    if (word == "enter") {
        auto tag = text_of(call_member(frm, "Tag"));
        if (!tag) return tag.error();
        if (tag->find("osk.skin") != std::string::npos) {
            auto field = call_member(frm, "txt", {Variant(std::int16_t{0})});
            if (!field) return field.error();
            auto object = kv::automation::to_object(*field);
            if (!object) return object.error();
            auto text = text_of(call_member(*object, "Text"));
            if (!text) return text.error();
            // A failing entry returns before the request is cleared, so a further "enter" tries
            // the same request with the text then typed.
            if (auto r = keyboard_entry(*text, frm); !r) return r.error();
        }
        PendingRow = -1;
        PendingCommand.clear();
        return keyboard;
    }

    if (word == "movepreset") {
        const std::string direction = argument ? ascii_lower(*argument) : "";
        if (argument && direction == "up")
            return then(ModPresets::MovePreset(frm, VariantBool::True), handled);
        if (argument && direction == "down")
            return then(ModPresets::MovePreset(frm, VariantBool::False), handled);
        // An unknown direction counts as unmatched, so the host gets 0 and a search goes on;
        // radiomute, by contrast, gives 2 for a state it does not know.
        return not_taken;
    }
    if (word == "fineup") {
        ModRadio::FineUp();
        return handled;
    }
    if (word == "finedown") {
        ModRadio::FineDown();
        return handled;
    }
    if (word == "freq-") return then(freq_down(), handled);
    if (word == "freq+") return then(freq_up(), handled);
    // PresetMode chooses between presets and frequencies; for frequencies, SeekMode chooses inside
    // freq_up between a seek and a single channel step.
    if (word == "next" || word == "rrnext")
        return then(is_true(PresetMode) ? ModPresets::NextPreset() : freq_up(), handled);
    if (word == "prev" || word == "rrprev")
        return then(is_true(PresetMode) ? ModPresets::PreviousPreset() : freq_down(), handled);
    if (word == "tuneup") return then(ModRadio::StepUp(), handled);
    if (word == "tunedown") return then(ModRadio::StepDown(), handled);
    if (word == "seekup") return then(ModRadio::SeekUp(), handled);
    if (word == "seekdown") return then(ModRadio::SeekDown(), handled);
    if (word == "seekmode") {
        SeekMode = to_variant_bool(!is_true(SeekMode));
        return handled;
    }
    if (word == "scan" || word == "surf") return then(scan_or_surf(word == "scan"), handled);
    if (word == "mono") {
        ModRadio::SetMono();
        return handled;
    }
    if (word == "radiomute") {
        if (!argument) return then(ModRadio::ToggleMute(), handled);
        const std::string state = ascii_lower(*argument);
        if (state == "true" || state == "on")
            return then(ModRadio::SetMute(VariantBool::True), handled);
        if (state == "off" || state == "false")
            return then(ModRadio::SetMute(VariantBool::False), handled);
        return handled;
    }
    if (word == "radioreset") {
        if (auto r = StopRadio(); !r) return r.error();
        if (auto r = StartRadio(); !r) return r.error();
        return handled;
    }
    if (word == "rtune") {
        if (argument && !argument->empty()) return then(direct_tune(*argument), handled);
        return handled;
    }
    if (word == "presetmode" || word == "play") {
        PresetMode = to_variant_bool(!is_true(PresetMode));
        return handled;
    }
    if (word == "presetup") return then(ModPresets::NextPreset(), handled);
    if (word == "presetdown") return then(ModPresets::PreviousPreset(), handled);
    if (word == "delpreset") return then(ModPresets::DeletePreset(frm), handled);
    if (word == "local") return then(ModPresets::ToggleLocalMode(frm), handled);
    if (word == "loadpresets" || word == "loadlist") {
        LocalMode = VariantBool::True;
        if (!argument)
            return make_error(ErrorCode::Failed, "\"" + word + "\" needs the list's file name");
        (void)ModPresets::LoadPresets(*argument);
        return then(refresh(frm), handled);
    }
    if (word == "clearpresets") {
        ModPresets::ClearPresets();
        if (auto r = refresh(frm); !r) return r.error();
        ModPresets::SavePresets();
        return handled;
    }
    if (word == "searchpresets") return then(learn_presets(frm), handled);
    if (word == "loadpreset") {
        if (argument && !argument->empty())
            return then(ModPresets::LoadStationFile(*argument), handled);
        return handled;
    }
    if (word == "savepreset") {
        if (argument && !argument->empty())
            return then(ModPresets::SaveStationFile(*argument), handled);
        return handled;
    }
    return not_taken;
}

Result<void> RRRadio::keyboard_entry(const std::string& text, ObjectRef<Dispatch>& frm) {
    if (PendingCommand == "tune") {
        // Both readings are made, whichever is used: text the user's format cannot read fails
        // before anything is tuned.
        auto in_user_format = parse_user_number(text);
        if (!in_user_format) return in_user_format.error();
        // With a point as the user's decimal separator, "101.1" is below 530 and becomes 10110, an
        // FM frequency; "1010" stays 1010, AM in kHz; "10110" stays as it is. The rounding in
        // as_int32 absorbs the small error that multiplying by 100 can leave.
        const double plain = ModPresets::FrequencyValue(text);
        // Below the lowest AM channel the text is MHz.
        auto freq = plain < 530 ? as_int32(*in_user_format * 100) : as_int32(plain);
        if (!freq) return freq.error();
        return ModRadio::TuneTo(*freq);
    }
    if (PendingCommand == "preset") {
        // A number that does not fit 16 bits, such as 40000, fails here and never reaches
        // RecallPreset.
        auto index = as_int16(ModPresets::FrequencyValue(text));
        if (!index) return index.error();
        return ModPresets::RecallPreset(*index);
    }
    if (PendingCommand == "addpreset") {
        if (auto r = ModPresets::AddPreset(text); !r) return r;
        return ModRadio::RefreshPresetList(frm);
    }
    if (PendingCommand == "editpreset") {
        if (auto r = ModPresets::RenamePreset(text, PendingRow); !r) return r;
        return ModRadio::RefreshPresetList(frm);
    }
    return {};
}

Result<void> RRRadio::freq_up() {
    if (is_true(SeekMode)) return ModRadio::SeekUp();
    ModRadio::FineUp();
    return {};
}

Result<void> RRRadio::freq_down() {
    if (is_true(SeekMode)) return ModRadio::SeekDown();
    ModRadio::FineDown();
    return {};
}

Result<void> RRRadio::scan_or_surf(bool scan) {
    // A running search of whichever kind is stopped instead: "scan" during a surf ends it and
    // starts nothing.
    if (SearchMode != SModes::Disabled) {
        StopSearch();
        return {};
    }
    SearchMode = scan ? SModes::Scan : SModes::Surf;
    auto seconds = host_number("=$scansecs$");
    if (!seconds) return seconds.error();
    // The interval in milliseconds has to fit 16 bits: 32 seconds gives 32000, while 33 seconds
    // does not fit and fails before the timer starts.
    auto interval = as_int16(*seconds * 1000);
    if (!interval) return interval.error();
    // A setting that rounds to 0 gives 10 seconds instead.
    SurfTimer->put_Interval(*interval == 0 ? 10000 : *interval);
    SurfTimer->put_Enabled(VariantBool::True);
    // The first step is taken now; without it nothing would move until the first tick.
    return scan ? ModRadio::SeekUp() : ModPresets::NextPreset();
}

Result<void> RRRadio::learn_presets(ObjectRef<Dispatch>& frm) {
    if (SearchMode != SModes::Disabled) {
        StopSearch();
        return {};
    }
    SearchMode = SModes::PresetLearn;
    // Timer ticks bring no form from the host, so the one given here is kept for their list
    // refreshes.
    LearnForm = frm;
    // A learning of its own: where an earlier one ended is no frequency this one has seen.
    LastLearnedFreq = 0;
    if (auto r = ModPresets::SetLocalMode(frm, VariantBool::True); !r) return r;
    ModPresets::ClearPresets();
    if (auto r = refresh(frm); !r) return r;
    // From the bottom of the FM band, upward seeks pass the whole band. The first tick finds 6400,
    // remembers it in LastLearnedFreq and seeks on; if that seek comes back to 6400, no station
    // was found and the learning ends.
    if (auto r = ModRadio::TuneTo(6400); !r) return r;
    // Started only after the list is cleared and the radio tuned, since a tick compares the tuned
    // frequency with the presets held.
    SurfTimer->put_Interval(1000);
    SurfTimer->put_Enabled(VariantBool::True);
    return {};
}

Result<void> RRRadio::direct_tune(const std::string& argument) {
    const std::string& decimal = user_number_format().decimal;
    const bool comma = decimal.find(',') != std::string::npos;
    // With a point as separator, "101.1" becomes 10110 and "1010" stays 1010. Unlike the
    // keyboard's rule, the size does not matter: "101" stays 101 here, while the keyboard makes it
    // 10100.
    const double value = ModPresets::FrequencyValue(argument);
    // With the user's decimal separator in it, the argument is MHz.
    auto freq = argument.find(comma ? ',' : '.') != std::string::npos ? as_int32(value * 100)
                                                                      : as_int32(value);
    if (!freq) return freq.error();
    // Text that reads as 0 is dropped without an error, before TuneTo is called.
    if (*freq == 0) return {};
    return ModRadio::TuneTo(*freq);
}

Result<void> RRRadio::refresh(ObjectRef<Dispatch>& frm) {
    auto r = Refresh(frm);
    if (!r) return r.error();
    return {};
}

} // namespace kv::plugin
