// SPDX-License-Identifier: MIT
// RRRadio's answers to the host's labels, indicators, sliders and artwork requests. They only
// read: none of them tunes, writes a file or changes a setting. Names are compared after
// lower-casing them, exactly (no trimming, no prefix).

#include "automation/dispatch_object.h"
#include "automation/text.h"
#include "plugin/presets.h"
#include "plugin/radio.h"
#include "plugin/radio_object.h"
#include "plugin/user_locale.h"

#include <cmath>
#include <filesystem>
#include <vector>

namespace kv::plugin {

using kv::automation::ascii_lower;
using kv::automation::call_member;
using kv::automation::ErrorCode;
using kv::automation::is_true;
using kv::automation::make_error;

namespace {

// Answers four kinds of host query from the radio's current state, mostly through shared helpers.
// Requests arrive as a name that is lower-cased and run through a chain of comparisons.
// ReturnLabel gives display text, ReturnSlider a number, and ReturnIndicatorEx "True" or "False",
// except for the artwork entry, which forwards to GetArtwork. An unknown name is no error: it
// yields an empty string, or -1 from the slider. Errors from the tuner or preset lookups are
// passed on to the caller, whereas GetArtwork turns failures into an empty path.
constexpr std::int32_t kFmLowest = 6400;

// The band is inferred from the number alone, because the two bands use different units: 10150 is
// FM and reads as 101.5 MHz, while 1010 is AM and reads as 1010 kHz.
bool is_fm(std::int32_t freq) {
    return freq >= kFmLowest;
}

// The tuned frequency as the user reads it: MHz with one decimal on FM (101.5), kHz on AM.
std::string frequency_text() {
    const std::int32_t f = ModRadio::CurrentFreq;
    return is_fm(f) ? format_hundredths_one_decimal(f) : std::to_string(f);
}

// The signal level as a percentage of full scale (65535), ties to even: "50%".
Result<std::string> signal_percentage() {
    auto level = ModRadio::GetSignal();
    if (!level) return level.error();
    // The cast to double comes before the division, which would otherwise be done in integers and
    // give 0 below full scale. Example: 32768 / 65535 * 100 is about 50.0008, which rounds to 50.
    const double percent = std::nearbyint(static_cast<double>(*level) / 65535 * 100);
    return std::to_string(static_cast<long long>(percent)) + "%";
}

// The name of the current preset, "" when none is current.
Result<std::string> current_preset_name() {
    const std::int16_t p = ModPresets::CurrentPreset;
    // Presets count from 1, so zero or less means none is current. Both checks must precede the
    // lookup, since the number is used directly as the index into PresetNames.
    if (p <= 0) return std::string();
    if (p > ModPresets::PresetCount()) return make_error(ErrorCode::SubscriptOutOfRange);
    return ModPresets::PresetNames[static_cast<std::size_t>(p)];
}

std::string true_false(bool b) {
    return b ? "True" : "False";
}

// The host's information `variable` as text; nullopt when the call fails.
std::optional<std::string> host_info(std::string_view variable) {
    auto v = call_member(ModRadio::RRSDK, "GetInfo", {kv::automation::Variant(variable)});
    // A failed call and a result that has no text form look the same to the caller.
    if (!v) return std::nullopt;
    auto text = kv::automation::to_text(*v);
    if (!text) return std::nullopt;
    return *text;
}

bool file_exists(const std::string& path) {
    // The error_code overload reports a missing or unreadable path as false instead of throwing,
    // so one bad candidate does not end the artwork search.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

// Builds candidate paths and returns the first that is an existing file, or an empty string while
// the radio is inactive or when nothing matches.
Result<std::string> RRRadio::GetArtwork() {
    // Never fails: a step that fails is skipped.
    try {
        if (!is_true(ModRadio::RadioActive)) return std::string();
        // No separator is added after the host's path, so that text has to bring its own. If the
        // host gives none, the base is the relative "RadioArt/".
        const std::string base = host_info("=$rrartpath$").value_or("") + "RadioArt/";
        std::vector<std::string> extensions;
        // ".png" only in the host's fast mode, or when the host cannot say.
        const auto fastmode = host_info("=$fastmode$");
        if (!fastmode || ModPresets::FrequencyValue(*fastmode) == -1) extensions.push_back(".png");
        extensions.push_back(".jpg");
        extensions.push_back(".gif");
        // The outer loop runs over stems, so any picture for the frequency beats the general one.
        // At 10150 with all extensions the order is 10150.png, 10150.jpg, 10150.gif, radio.png,
        // radio.jpg, radio.gif.
        for (const std::string& stem :
             {std::to_string(ModRadio::CurrentFreq), std::string("radio")})
            for (const std::string& extension : extensions)
                if (file_exists(base + stem + extension)) return base + stem + extension;
    } catch (...) {
    }
    return std::string();
}

// Works in two passes over the same name. The first chain answers whether or not the radio is
// active; the second handles the track labels and runs only while it is active. LBL is both input
// and output, and an error return leaves it as it came in.
Result<std::string> RRRadio::ReturnLabel(std::string& LBL, std::string& FMT) {
    (void)FMT; // accepted and ignored
    return guarded([&]() -> Result<std::string> {
        std::string result;
        const std::string name = ascii_lower(LBL);
        if (name == "fmam") {
            result = is_fm(ModRadio::CurrentFreq) ? "FM" : "AM";
        } else if (name == "mhzkhz") {
            result = is_fm(ModRadio::CurrentFreq) ? "MHz" : "KHz";
        } else if (name == "frequency" || name == "frequence") {
            result = frequency_text();
        } else if (name == "rsignal") {
            auto percent = signal_percentage();
            if (!percent) return percent.error();
            result = *percent;
        } else if (name == "station" || name == "radioname") {
            auto preset = current_preset_name();
            if (!preset) return preset.error();
            result = *preset;
        } else if (name == "preset" || name == "radionumber") {
            // With no current preset the answer stays empty rather than showing "0".
            if (ModPresets::CurrentPreset > 0) result = std::to_string(ModPresets::CurrentPreset);
        } else if (name == "rdsname") {
            auto text = ModRadio::GetRDSName();
            if (!text) return text.error();
            result = *text;
        } else if (name == "rdstext") {
            auto text = ModRadio::GetRDSText();
            if (!text) return text.error();
            result = *text;
        } else if (name == "rdspty" || name == "pty") {
            result = ModRadio::GetRDSPTY();
        } else if (name == "rdsptystring") {
            result = ModRadio::GetRDSPTYName();
        } else if (name == "rdspi") {
            result = ModRadio::GetRDSPI();
        } else if (name == "rdsclock") {
            result = ModRadio::GetRDSClock();
        }

        // The track labels answer only while active, and empty LBL when they do.
        if (!is_true(ModRadio::RadioActive)) return result;
        // Declared ahead of the chain because the tagtitle condition below assigns it and its
        // branch then returns it.
        std::string title;
        if (name == "tagartist") {
            // The RadioText Plus item's artist while one with a title runs, else the name.
            if (std::string artist = ModRadio::GetRDSItemArtist(); !artist.empty()) {
                result = artist;
            } else {
                auto text = ModRadio::GetRDSName();
                if (!text) return text.error();
                result = *text;
            }
        } else if (name == "tagtitle" && !(title = ModRadio::GetRDSItemTitle()).empty()) {
            result = title;
        } else if (name == "tagalbum" || name == "tagtitle") {
            // A tagtitle request lands here when the RadioText Plus title is empty, so it falls
            // back to the same RDS text as tagalbum.
            auto text = ModRadio::GetRDSText();
            if (!text) return text.error();
            result = *text;
        } else if (name == "trackname" || name == "audiotrack") {
            result = frequency_text();
            if (ModPresets::CurrentPreset > 0) {
                auto preset = current_preset_name();
                if (!preset) return preset.error();
                // Gives for example "101.5 - Name"; a preset without a name leaves the bare
                // frequency, with no dangling dash.
                if (!preset->empty()) result += " - " + *preset;
            }
        } else if (name == "tracknumber") {
            result = ModPresets::CurrentPreset >= 1 ? std::to_string(ModPresets::CurrentPreset)
                                                    : std::string();
        } else {
            // Reached by names the first chain answered and by unknown names; returning here keeps
            // LBL intact for them.
            return result;
        }
        LBL.clear();
        return result;
    });
}

// Returns the raw signal level, not the percentage that ReturnLabel gives for the same name. The
// -1 for other names lies outside the level's range, so it cannot be mistaken for a reading.
Result<std::int32_t> RRRadio::ReturnSlider(std::string& SLD) {
    return guarded([&]() -> Result<std::int32_t> {
        if (ascii_lower(SLD) == "rsignal") return ModRadio::GetSignal();
        return std::int32_t{-1};
    });
}

// Does not check RadioActive itself, so the flags are answered while the radio is inactive too;
// only the radioart entry depends on it, through GetArtwork.
Result<std::string> RRRadio::ReturnIndicatorEx(std::string& IND) {
    return guarded([&]() -> Result<std::string> {
        const std::string name = ascii_lower(IND);
        if (name == "stereo") {
            auto stereo = ModRadio::IsStereo();
            if (!stereo) return stereo.error();
            return true_false(is_true(*stereo));
        }
        if (name == "fmam") return true_false(is_fm(ModRadio::CurrentFreq));
        if (name == "rdsta")
            return true_false(
                is_true(ModRadio::GetRDSFlag(ModRadio::RdsFlag::TrafficAnnouncement)));
        if (name == "rdstp")
            return true_false(is_true(ModRadio::GetRDSFlag(ModRadio::RdsFlag::TrafficProgramme)));
        if (name == "rdsms")
            return true_false(is_true(ModRadio::GetRDSFlag(ModRadio::RdsFlag::MusicSpeech)));
        if (name == "radioart") return GetArtwork();
        if (name == "presetmode") return true_false(is_true(PresetMode));
        if (name == "seekmode") return true_false(is_true(SeekMode));
        if (name == "local") return true_false(is_true(LocalMode));
        // One SearchMode value feeds three indicators, so at most one of scan, surf and
        // searchpresets is "True", and none is when the mode is Disabled.
        if (name == "scan") return true_false(SearchMode == SModes::Scan);
        if (name == "surf") return true_false(SearchMode == SModes::Surf);
        if (name == "searchpresets") return true_false(SearchMode == SModes::PresetLearn);
        return std::string();
    });
}

} // namespace kv::plugin
