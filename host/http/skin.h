// SPDX-License-Identifier: MIT
#pragma once
// A skin of the radio screen: which labels, indicators, sliders, buttons and the preset list the
// page shows, and where each sits in a grid (one grid for landscape screens, another for portrait).
// The format is described in docs/page.md ("The page's skin").

#include "automation/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::host::http {

enum class ElementKind {
    Label,     // a label's text, ReturnLabel(name)
    Indicator, // an on/off indicator, ReturnIndicatorEx(name)
    Slider,    // a bar, ReturnSlider(name) over 0..max
    List,      // the screen's preset list ("PL")
    Button,    // sends a command word
    Preset,    // recalls preset N (PresetRecall), captioned with its row of the list
    Mute,      // the host's mute button and indicator
};

struct GridPlace {
    int row = 1, column = 1, rows = 1, columns = 1; // 1-based, as CSS grid lines
};

struct SkinElement {
    ElementKind kind = ElementKind::Label;
    std::string name;      // label, indicator or slider name
    std::string command;   // Button
    std::string indicator; // Button: lit while this indicator is "True" (optional)
    int preset = 0;        // Preset
    int max = 65535;       // Slider: full scale
    std::string caption;   // shown on buttons and indicators
    std::string style;     // a CSS class of the page's style sheet ("frequency", "big", ...)
    // Label: shown empty while its text is the text of this other label of the skin (the song's
    // title and artist, which the plug-in gives as the radio text and the station's name while
    // no song is tagged). Optional.
    std::string hide_if_same_as;
    GridPlace landscape;
    std::optional<GridPlace> portrait;
};

struct Grid {
    int columns = 8, rows = 6;
};

struct Skin {
    std::string name;
    Grid landscape, portrait;
    std::vector<SkinElement> elements;

    // The names rrhost asks the plug-in for, each once, in the skin's order.
    std::vector<std::string> names_of(ElementKind kind) const;
    // The skin as the page reads it (JSON).
    std::string to_json() const;
};

// Reads a skin; a failure names the element and the field at fault.
kv::automation::Result<Skin> parse_skin(std::string_view text);
kv::automation::Result<Skin> load_skin(const std::string& path);

} // namespace kv::host::http
