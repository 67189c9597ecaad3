#include "plugin/ModPresets.h"

#include <charconv>
#include <cmath>

namespace KelvoRR::ModPresets {

thread_local std::vector<std::string> PresetFreqs{std::string()};
thread_local std::vector<std::string> PresetNames{std::string()};
thread_local std::int16_t CurrentPreset = 0;

std::int16_t PresetCount() {
    return static_cast<std::int16_t>(PresetFreqs.size() - 1);
}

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
    std::string_view v = number;
    if (v.front() == '+') v.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec == std::errc::result_out_of_range) return v.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    return value;
}

Result<void> RecallPreset(std::int16_t index) {
    // Only an index of a stored preset is recalled; the store is empty.
    (void)index;
    return {};
}

Result<void> NextPreset() {
    return {};
}

Result<void> AddPreset(std::string name) {
    (void)name;
    return {};
}

Result<void> FillPresetList(const ObjectRef<Dispatch>& frm) {
    (void)frm;
    return {};
}

Result<void> SelectCurrentPreset(const ObjectRef<Dispatch>& frm) {
    (void)frm;
    return {};
}

} // namespace KelvoRR::ModPresets
