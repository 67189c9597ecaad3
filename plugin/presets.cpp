// SPDX-License-Identifier: MIT
#include "plugin/presets.h"

#include "plugin/radio.h"
#include "plugin/radio_object.h"
#include "plugin/user_locale.h"

#include "automation/dispatch_object.h"
#include "base/replace_file.h"
#include "text/code_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kv::plugin::ModPresets {

using kv::automation::call_member;
using kv::automation::ErrorCode;
using kv::automation::is_true;
using kv::automation::make_error;
using kv::automation::put_member;
using kv::automation::Variant;

// Slot 0 is an empty placeholder that must stay, so preset n sits at index n. This vector and
// PresetNames must keep the same length.
thread_local std::vector<std::string> PresetFreqs{std::string()};
thread_local std::vector<std::string> PresetNames{std::string()};
// The 1-based number of the preset last stepped to, recalled or matched to the current frequency;
// 0 means none.
thread_local std::int16_t CurrentPreset = 0;
// Set by LoadPresets as soon as it settles on a named list file, even if that file then cannot be
// read.
thread_local bool PresetListIsFile = false;

namespace {

// `value` rounded, ties to even, when it fits 32 bits.
std::optional<std::int32_t> round_to_int32(double value) {
    const double r = std::nearbyint(value);
    // The range test is negated so that NaN, which fails both comparisons, is refused as well;
    // casting such a value to an integer would be undefined.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::nullopt;
    return static_cast<std::int32_t>(r);
}

// At most `limit` bytes of the file at `path`; nullopt when it cannot be read.
std::optional<std::string> read_bytes(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char chunk[65536];
    // The last chunk usually comes up short and sets the fail bit, so gcount, not the stream
    // state, tells whether data arrived. The loop may run past the limit by less than one chunk,
    // which the resize below cuts off.
    while (bytes.size() < limit && in.read(chunk, sizeof chunk).gcount() > 0)
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    // Reaching the end also sets the fail bit; only bad() tells a real read error apart.
    if (in.bad()) return std::nullopt;
    if (bytes.size() > limit) bytes.resize(limit);
    return bytes;
}

// The file's lines: each ends at CR, at LF, or at CR LF, so files from any editor read alike.
std::vector<std::string> split_lines(const std::string& bytes) {
    // A break at the very end adds no empty line, a blank line in the middle is kept as "", and
    // empty input gives no lines at all.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
        if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
    }
    return lines;
}

// Reads the header line: its "|" fields into the header values, its own value as the result.
std::int16_t read_header(const std::string& line) {
    // "9850|3|7" sets the two header values to 3 and 7 and returns 9850, since FrequencyValue
    // stops at the first bar. A field that is present but empty reads as 0 and is stored.
    if (line.find('|') != std::string::npos) {
        std::vector<std::string_view> fields;
        std::string_view rest = line;
        for (;;) {
            const auto bar = rest.find('|');
            fields.push_back(rest.substr(0, bar));
            if (bar == std::string_view::npos) break;
            rest.remove_prefix(bar + 1);
        }
        // A field that is missing, or whose value does not fit, leaves its value as it was.
        if (fields.size() > 1)
            if (auto v = round_to_int32(FrequencyValue(fields[1])))
                ModRadio::PresetHeaderValue2 = *v;
        if (fields.size() > 2)
            if (auto v = round_to_int32(FrequencyValue(fields[2])))
                ModRadio::PresetHeaderValue3 = *v;
    }
    // A first value outside 16 bits, such as 98500, comes back as 0.
    return RoundToInt16(FrequencyValue(line)).value_or(0);
}

// Replaces `path` with `contents` at once. A link stays a link to the file it names. Where no
// new file can be made beside it (a folder the user may not write, holding a file they may), the
// file is rewritten in place rather than losing the edit. What went wrong goes to the debug log.
bool replace_file(const std::filesystem::path& path, const std::string& contents) {
    const auto replaced = base::replace_file_atomically(
        path, contents, {base::WhenNoTemporary::RewriteInPlace, base::Links::Follow});
    if (replaced.way == base::FileReplacement::Way::RewrittenInPlace)
        (void)ModRadio::RadioLog("rewrote " + path.string() + " in place: " + replaced.reason);
    else if (!replaced)
        (void)ModRadio::RadioLog(replaced.reason);
    return static_cast<bool>(replaced);
}

} // namespace

std::int16_t PresetCount() {
    return static_cast<std::int16_t>(PresetFreqs.size() - 1);
}

// Reads the number at the start of loose text: " 98.5 MHz" collects 98.5 and stops at M, "98,5"
// stops at the comma and gives 98, and "1d3" is taken as 1E3, which is 1000. Text without a digit
// before the stop gives 0.
double FrequencyValue(std::string_view text) {
    // Keep the characters that can continue the number, dropping blanks on the way, then read it.
    std::string number;
    bool digits = false, point = false, exponent = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') continue;
        const char last = number.empty() ? '\0' : number.back();
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if ((c == '+' || c == '-') && (number.empty() || last == 'E')) {
        } else if (c == '.' && !point && !exponent) {
            point = true;
        } else if ((c == 'e' || c == 'E' || c == 'd' || c == 'D') && digits && !exponent) {
            exponent = true;
            c = 'E';
        } else {
            break;
        }
        number.push_back(c);
    }
    if (!digits) return 0;
    // An exponent without digits does not count.
    while (!number.empty() &&
           (number.back() == 'E' || number.back() == '+' || number.back() == '-'))
        number.pop_back();
    // A digit was seen, so the trimming above cannot have emptied the string and front() is valid.
    // from_chars ignores the locale and does not accept a leading plus, which is why it is dropped
    // here.
    std::string_view v = number;
    if (v.front() == '+') v.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    // A number too large for a double, such as 1e999, becomes an infinity, which the rounding
    // functions then refuse.
    if (ec == std::errc::result_out_of_range) return v.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    return value;
}

// Under the default rounding mode ties go to the even neighbour: 98.5 gives 98 and 99.5 gives 100.
// NaN and values outside 16 bits give nullopt.
std::optional<std::int16_t> RoundToInt16(double value) {
    const double r = std::nearbyint(value);
    if (!(r >= -32768.0 && r <= 32767.0)) return std::nullopt;
    return static_cast<std::int16_t>(r);
}

// Both vectors return to their single placeholder rather than to empty, which keeps PresetCount at
// 0 instead of -1.
void ClearPresets() {
    PresetFreqs.assign(1, std::string());
    PresetNames.assign(1, std::string());
    CurrentPreset = 0;
}

// Returns the header's first value, or 0 when no file was read. The store is cleared before
// anything can fail, so a failed load leaves an empty list and not the previous one.
std::int16_t LoadPresets(const std::string& listFile) {
    ClearPresets();
    RRRadio* plugin = ModRadio::RadioPlugin;
    if (!plugin) return 0;

    // The file of the mode: "Radio.ini" when the local list is not in use (listFile is then
    // ignored), "RadioLocal.ini" for the local list, or the named list file itself.
    std::string path;
    // A mode that cannot be read counts as not local; SavePresets decides the same way, so both
    // choose the same file.
    const bool local = is_true(plugin->get_LocalMode().value_or(VariantBool::False));
    PresetListIsFile = local && !listFile.empty();
    if (PresetListIsFile) {
        path = listFile;
    } else if (auto cache = plugin->get_CachePath()) {
        // The folder and file name are simply joined, so CachePath has to end with a separator.
        path = *cache + (local ? "RadioLocal.ini" : "Radio.ini");
    }

    // With an error code passed in, a path that cannot be examined counts as no file instead of
    // throwing.
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return 0;
    const auto read = read_bytes(path, kMaxPresetFileBytes);
    if (!read) return 0;
    const std::string& bytes = *read;
    if (bytes.empty()) return 0;

    const text::CodePage& code_page = text::system_code_page();
    const std::vector<std::string> lines = split_lines(bytes);
    const std::int16_t stored = read_header(code_page.to_utf8(lines[0]));
    for (std::size_t i = 1; i < lines.size() && PresetFreqs.size() <= kMaxPresets; ++i) {
        const std::string line = code_page.to_utf8(lines[i]);
        // In "98.5,Rock,x" the commas are at 4 and 9: the text before the first is the frequency,
        // the four characters between them are the name, and the rest is dropped. Lines without a
        // comma, blank ones included, are skipped.
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        const std::size_t second = line.find(',', comma + 1);
        PresetFreqs.push_back(line.substr(0, comma));
        PresetNames.push_back(line.substr(
            comma + 1, second == std::string::npos ? std::string::npos : second - comma - 1));
    }
    return stored;
}

// The local mode at the moment of the call picks the file, so a caller that changes the mode has
// to save first.
void SavePresets() {
    RRRadio* plugin = ModRadio::RadioPlugin;
    if (!plugin) return;
    auto cache = plugin->get_CachePath();
    if (!cache) return;
    const bool local = is_true(plugin->get_LocalMode().value_or(VariantBool::False));
    const std::string path = *cache + (local ? "RadioLocal.ini" : "Radio.ini");

    // The field order must match read_header, which returns the first field and stores the second
    // and third.
    std::string text = std::to_string(ModRadio::CurrentFreq) + "|" +
                       std::to_string(ModRadio::PresetHeaderValue2) + "|" +
                       std::to_string(ModRadio::PresetHeaderValue3) + "\r\n";
    for (std::size_t i = 1; i < PresetFreqs.size(); ++i)
        text += PresetFreqs[i] + "," + PresetNames[i] + "\r\n";
    // Failing writes are ignored: the store in memory stays as it is.
    (void)replace_file(path, text::system_code_page().from_utf8(text));
}

namespace {

// Takes 64 bits so that a 32-bit row plus one cannot overflow before it is tested. Index 0, the
// placeholder, is never a preset.
bool designates_preset(std::int64_t index) {
    return index >= 1 && index <= PresetCount();
}

// The rounded value of preset `index`'s frequency text, as a 32-bit frequency.
Result<std::int32_t> preset_frequency(std::int64_t index) {
    if (!designates_preset(index)) return make_error(ErrorCode::SubscriptOutOfRange);
    auto f = round_to_int32(FrequencyValue(PresetFreqs[static_cast<std::size_t>(index)]));
    if (!f) return make_error(ErrorCode::Overflow);
    return *f;
}

// Leaves CurrentPreset to the callers: RecallPreset sets it after a successful tune, the stepping
// functions before it.
Result<void> tune_preset(std::int64_t index) {
    auto f = preset_frequency(index);
    if (!f) return f.error();
    return ModRadio::TuneTo(*f);
}

// An error from the call is passed on before the conversion is tried, so one test in the caller
// covers both steps.
template <class T>
Result<T> convert(const Result<Variant>& value, Result<T> (*to)(const Variant&)) {
    if (!value) return value.error();
    return to(*value);
}

Result<std::string> screen_tag(const ObjectRef<Dispatch>& frm) {
    return convert(call_member(frm, "Tag"), kv::automation::to_text);
}

Result<VariantBool> shows_list(const ObjectRef<Dispatch>& frm) {
    return convert(call_member(frm, "ShowPL"), kv::automation::to_bool);
}

Result<ObjectRef<Dispatch>> list_of(const ObjectRef<Dispatch>& frm) {
    return convert(call_member(frm, "PL"), kv::automation::to_object);
}

Result<void> done(const Result<Variant>& r) {
    if (!r) return r.error();
    return {};
}

// The name of a station file, or an error when it is not a plain file name.
Result<std::filesystem::path> station_file(const std::string& name) {
    // The length 3 is spelled out because the literal contains a NUL, at which the string would
    // otherwise end.
    if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos || name == "..")
        return make_error(ErrorCode::Failed,
                          "\"" + name + "\" is not a station name: it must not name a folder");
    RRRadio* plugin = ModRadio::RadioPlugin;
    if (!plugin) return make_error(ErrorCode::ObjectNotSet);
    auto config = plugin->get_ConfigPath();
    if (!config) return config.error();
    // "Rock" becomes FMPresets/Rock.fm under the configuration folder, whose path must end with a
    // separator because "FMPresets" is appended directly.
    return std::filesystem::path(*config + "FMPresets") / (name + ".fm");
}

Result<void> switch_local_mode(const ObjectRef<Dispatch>& frm, VariantBool local) {
    RRRadio* plugin = ModRadio::RadioPlugin;
    if (!plugin) return make_error(ErrorCode::ObjectNotSet);
    // Saving comes before put_LocalMode, while the mode still names the old list's file; the other
    // way round the old presets would overwrite the other list. Loading comes after it for the
    // same reason.
    SavePresets();
    PresetListIsFile = false;
    if (auto r = plugin->put_LocalMode(local); !r) return r;
    (void)LoadPresets("");
    return ModRadio::RefreshPresetList(frm);
}

// A preset name is written as one line of the file and shown in the host's list: a line break
// would split it into two presets at the next load, and a NUL or any other control character
// (every byte below 0x20, the tab among them) has no place in a name shown on a screen.
Result<void> check_preset_name(const std::string& name) {
    // Where char is signed, the bytes of non-ASCII UTF-8 characters are negative; without the cast
    // they would count as below 0x20 and be refused.
    const auto control = std::find_if(name.begin(), name.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (control == name.end()) return {};
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(*control));
    return make_error(ErrorCode::Failed,
                      std::string("a preset name must not hold a control character (") + code +
                          "; no byte below 0x20, such as CR, LF or NUL)");
}

} // namespace

Result<void> AddPreset(std::string name) {
    if (auto r = check_preset_name(name); !r) return r;
    // The size includes the placeholder, so this refuses a new preset once kMaxPresets are held,
    // the same bound LoadPresets keeps.
    if (PresetFreqs.size() > kMaxPresets) return make_error(ErrorCode::Overflow);
    // The frequency is stored as decimal text, the form in which loaded presets are held too.
    PresetFreqs.push_back(std::to_string(ModRadio::CurrentFreq));
    PresetNames.push_back(std::move(name));
    SavePresets();
    return {};
}

Result<void> RenamePreset(std::string name, std::int16_t row) {
    // `row` is the 0-based list row, and a negative one means that no row is selected; it is
    // ignored before the name is even checked.
    if (row < 0) return {};
    if (auto r = check_preset_name(name); !r) return r;
    if (row >= PresetCount()) return make_error(ErrorCode::SubscriptOutOfRange);
    // Row 0 shows preset 1, hence the shift by one past the placeholder.
    PresetNames[static_cast<std::size_t>(row) + 1] = std::move(name);
    SavePresets();
    return {};
}

Result<void> DeletePreset(const ObjectRef<Dispatch>& frm) {
    auto tag = screen_tag(frm);
    if (!tag) return tag.error();
    if (*tag != "radio_player.skin") return {};
    auto list = list_of(frm);
    if (!list) return list.error();
    auto row = convert(call_member(*list, "Value"), kv::automation::to_i4);
    if (!row) return row.error();
    // Widened before adding, so the largest 32-bit row cannot overflow. Row -1 gives 0, which
    // designates no preset.
    const std::int64_t p = std::int64_t{*row} + 1;
    // A row that shows no preset (none selected, or beyond the list) removes nothing.
    if (!designates_preset(p)) return {};
    // The same position must go from both vectors, or each later name would belong to the wrong
    // frequency.
    PresetFreqs.erase(PresetFreqs.begin() + static_cast<std::ptrdiff_t>(p));
    PresetNames.erase(PresetNames.begin() + static_cast<std::ptrdiff_t>(p));
    if (auto r = ModRadio::RefreshPresetList(frm); !r) return r;
    SavePresets();
    return {};
}

Result<void> MovePreset(const ObjectRef<Dispatch>& frm, VariantBool up) {
    if (!frm) return {};
    auto showing = shows_list(frm);
    if (!showing) return showing.error();
    if (!is_true(*showing)) return {};
    auto tag = screen_tag(frm);
    if (!tag) return tag.error();
    if (*tag != "radio_player.skin") return {};
    auto selected = convert(call_member(frm, "PLValue"), kv::automation::to_i4);
    if (!selected) return selected.error();

    // `s` is a 0-based row, so the selected preset is s + 1. With three presets, moving row 2 up
    // gives a = 2 and exchanges presets 2 and 3; moving row 0 down gives a = 1 and exchanges 1 and
    // 2. The top row cannot go up nor the bottom row down, and nothing moves while CurrentPreset
    // is 0.
    const std::int64_t s = *selected, n = PresetCount();
    std::int64_t a = 0; // the upper of the two presets exchanged
    if (is_true(up) && s < n && CurrentPreset != 0 && s >= 1)
        a = s;
    else if (!is_true(up) && s < n - 1 && CurrentPreset != 0 && s >= 0)
        a = s + 1;
    else
        return {};
    const auto i = static_cast<std::size_t>(a);
    std::swap(PresetFreqs[i], PresetFreqs[i + 1]);
    std::swap(PresetNames[i], PresetNames[i + 1]);
    // Refilling also works out CurrentPreset again, as the exchange may have changed its number.
    return FillPresetList(frm);
}

Result<void> RecallPreset(std::int16_t index) {
    if (!designates_preset(index)) return {};
    if (auto r = tune_preset(index); !r) return r;
    // Set only after tuning succeeded, so a failed recall keeps the previous number.
    CurrentPreset = index;
    return {};
}

Result<void> NextPreset() {
    const std::int16_t n = PresetCount();
    // Wraps from the last preset to the first: with n = 3, 3 becomes 0 and is then raised to 1.
    // With an empty list 0 is not below 0, so nothing is tuned.
    if (CurrentPreset == n) CurrentPreset = 0;
    if (CurrentPreset < n) {
        ++CurrentPreset;
        return tune_preset(CurrentPreset);
    }
    return {};
}

Result<void> PreviousPreset() {
    // Unlike NextPreset this does not wrap: at preset 1, or with none current, it does nothing.
    if (CurrentPreset > 1) {
        --CurrentPreset;
        return tune_preset(CurrentPreset);
    }
    return {};
}

Result<void> FillPresetList(const ObjectRef<Dispatch>& frm) {
    auto showing = shows_list(frm);
    if (!showing) return showing.error();
    if (!is_true(*showing)) return {};
    auto list = list_of(frm);
    if (!list) return list.error();

    // Cleared only once the list is known to be showing; a hidden list leaves the number as it
    // was.
    CurrentPreset = 0;
    if (auto r = done(call_member(*list, "Clear")); !r) return r;
    for (std::int16_t i = 1; i <= PresetCount(); ++i) {
        const std::string& text = PresetFreqs[static_cast<std::size_t>(i)];
        // The number serves the band test and the match below, while a value up to and including
        // 1710 is shown as its stored text.
        const double f = FrequencyValue(text);
        // Above the medium-wave band the value is shown in MHz.
        const std::string shown = f > 1710 ? format_hundredths_one_decimal(f) : text;
        const std::string row =
            std::to_string(i) + ". " + shown + " - " + PresetNames[static_cast<std::size_t>(i)];
        if (auto r = done(call_member(*list, "AddItem", {Variant(row)})); !r) return r;
        // If several presets hold the current frequency, the last one wins, as in
        // SelectCurrentPreset.
        if (f == ModRadio::CurrentFreq) CurrentPreset = i;
    }
    return done(call_member(*list, "CenterList"));
}

void SelectCurrentPreset(const ObjectRef<Dispatch>& frm) {
    // The match is worked out before the screen is asked for anything, so CurrentPreset is up to
    // date even when no row can be selected.
    CurrentPreset = 0;
    for (std::int16_t i = 1; i <= PresetCount(); ++i)
        if (FrequencyValue(PresetFreqs[static_cast<std::size_t>(i)]) == ModRadio::CurrentFreq)
            CurrentPreset = i;

    // Selecting the row is one step: whatever fails in it is skipped.
    auto tag = screen_tag(frm);
    if (!tag || (*tag != "menu.skin" && *tag != "radio_player.skin")) return;
    auto showing = shows_list(frm);
    if (!showing || !is_true(*showing) || !is_true(ModRadio::RadioActive)) return;
    auto list = list_of(frm);
    if (!list) return;
    // Preset numbers become 0-based rows, so preset 1 selects row 0; without a match the list is
    // given -2.
    const std::int16_t row =
        CurrentPreset == 0 ? std::int16_t{-2} : static_cast<std::int16_t>(CurrentPreset - 1);
    (void)put_member(*list, "Value", Variant(row));
}

Result<void> ToggleLocalMode(const ObjectRef<Dispatch>& frm) {
    RRRadio* plugin = ModRadio::RadioPlugin;
    if (!plugin) return make_error(ErrorCode::ObjectNotSet);
    // An unreadable mode is an error here, since its opposite could not be worked out.
    auto local = plugin->get_LocalMode();
    if (!local) return local.error();
    return switch_local_mode(frm, kv::automation::to_variant_bool(!is_true(*local)));
}

Result<void> SetLocalMode(const ObjectRef<Dispatch>& frm, VariantBool local) {
    RRRadio* plugin = ModRadio::RadioPlugin;
    if (!plugin) return make_error(ErrorCode::ObjectNotSet);
    auto current = plugin->get_LocalMode();
    if (!current) return current.error();
    // Compared as truth values. An unchanged mode returns early and so skips the save, the reload
    // and the list refresh.
    if (is_true(*current) == is_true(local)) return {};
    return switch_local_mode(frm, local);
}

Result<void> SaveStationFile(const std::string& name) {
    auto file = station_file(name);
    if (!file) return file.error();
    // station_file has already returned an error for a null RadioPlugin, so the pointer is used
    // without a second test.
    RRRadio* plugin = ModRadio::RadioPlugin;
    auto freq = plugin->get_Freq();
    if (!freq) return freq.error();
    const std::filesystem::path folder = file->parent_path();
    std::error_code ec;
    // create_directory makes one level only, so the configuration folder itself must exist
    // already.
    if (!std::filesystem::is_directory(folder, ec) &&
        !std::filesystem::create_directory(folder, ec))
        return make_error(ErrorCode::Failed, "cannot create the folder " + folder.string() +
                                                 (ec ? ": " + ec.message() : ""));
    const std::string line = std::to_string(*freq) + "\r\n";
    if (!replace_file(*file, text::system_code_page().from_utf8(line)))
        return make_error(ErrorCode::Failed, "cannot write the station file " + file->string());
    return {};
}

Result<void> LoadStationFile(const std::string& name) {
    auto file = station_file(name);
    if (!file) return file.error();
    std::error_code ec;
    // A station without a file is not an error: nothing is tuned and the call succeeds.
    if (!std::filesystem::is_regular_file(*file, ec)) return {};
    const auto bytes = read_bytes(*file, kMaxPresetFileBytes);
    if (!bytes)
        return make_error(ErrorCode::Failed, "cannot read the station file " + file->string());
    const std::vector<std::string> lines = split_lines(*bytes);
    // Only a file without any bytes gets here; a first line without digits reads as 0 and is
    // passed to Tune.
    if (lines.empty())
        return make_error(ErrorCode::Failed,
                          "the station file " + file->string() + " holds no frequency");
    auto f = round_to_int32(FrequencyValue(text::system_code_page().to_utf8(lines[0])));
    if (!f) return make_error(ErrorCode::Overflow);
    std::int32_t freq = *f;
    auto r = ModRadio::RadioPlugin->Tune(freq);
    if (!r) return r.error();
    return {};
}

} // namespace kv::plugin::ModPresets
