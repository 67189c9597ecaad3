// SPDX-License-Identifier: MIT
#include "host/http/skin.h"

#include "host/http/commands.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kv::host::http {

using kv::automation::ErrorCode;
using kv::automation::make_error;
using kv::automation::Result;
using nlohmann::json;

namespace {

// Bounds the rows and columns of a grid and also each number of a place.
constexpr int kMaxGrid = 48;
constexpr std::size_t kMaxElements = 200;

struct Kind {
    std::string_view word;
    ElementKind kind;
};
// Read both ways: element() looks up the kind for a word, word_of() the word for a kind. A new
// kind needs an entry here, a case in the switch of element() and its word in the message for
// unknown kinds.
constexpr Kind kKinds[] = {
    {"label", ElementKind::Label},   {"indicator", ElementKind::Indicator},
    {"slider", ElementKind::Slider}, {"list", ElementKind::List},
    {"button", ElementKind::Button}, {"preset", ElementKind::Preset},
    {"mute", ElementKind::Mute},
};

std::string_view word_of(ElementKind kind) {
    for (const Kind& k : kKinds)
        if (k.kind == kind) return k.word;
    return "?";
}

// Every complaint has the form "where: what", such as: element 3 (slider): "name" is missing.
kv::automation::Error bad(const std::string& where, const std::string& what) {
    return make_error(ErrorCode::Failed, where + ": " + what);
}

// An integer member of `object` in [lo, hi]; `fallback` when absent.
Result<int> integer(const json& object, const char* key, int lo, int hi,
                    std::optional<int> fallback, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) {
        // Without a fallback the member is required. The fallback itself is not checked against
        // the range, so callers must pass one that fits.
        if (fallback) return *fallback;
        return bad(where, std::string("\"") + key + "\" is missing");
    }
    // Tested as long long before the cast, so that a number too large for an int is refused and
    // not cut down. A null is not the same as an absent member and is refused as well.
    if (!it->is_number_integer() || it->get<long long>() < lo || it->get<long long>() > hi)
        return bad(where, std::string("\"") + key + "\" must be a whole number from " +
                              std::to_string(lo) + " to " + std::to_string(hi));
    return static_cast<int>(it->get<long long>());
}

// An optional member that is absent comes back as an empty string, so callers cannot tell it from
// one that is written as "". One of the wrong type is an error even when optional.
Result<std::string> text(const json& object, const char* key, bool required,
                         const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (required) return bad(where, std::string("\"") + key + "\" is missing");
        return std::string();
    }
    if (!it->is_string()) return bad(where, std::string("\"") + key + "\" must be a string");
    return it->get<std::string>();
}

// With a fallback the grid may be left out altogether, but one that is given must name both its
// columns and its rows.
Result<Grid> grid(const json& object, const char* key, std::optional<Grid> fallback) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (fallback) return *fallback;
        return bad("the skin", std::string("\"") + key + "\" is missing");
    }
    if (!it->is_object()) return bad("the skin", std::string("\"") + key + "\" must be an object");
    const std::string where = std::string("\"") + key + "\"";
    auto columns = integer(*it, "columns", 1, kMaxGrid, std::nullopt, where);
    if (!columns) return columns.error();
    auto rows = integer(*it, "rows", 1, kMaxGrid, std::nullopt, where);
    if (!rows) return rows.error();
    return Grid{*columns, *rows};
}

// [row, column, rows, columns], inside `g`.
Result<GridPlace> place(const json& value, const Grid& g, const std::string& where) {
    if (!value.is_array() || value.size() < 2 || value.size() > 4)
        return bad(where, "a place is [row, column] or [row, column, rows, columns]");
    // The numbers left out stay 1: [3, 2] becomes row 3, column 2, one row high and one column
    // wide. Three numbers are accepted too, and then the width is 1.
    int v[4] = {1, 1, 1, 1};
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_number_integer() || value[i].get<long long>() < 1 ||
            value[i].get<long long>() > kMaxGrid)
            return bad(where, "a place holds whole numbers from 1 to " + std::to_string(kMaxGrid));
        v[i] = static_cast<int>(value[i].get<long long>());
    }
    GridPlace p{v[0], v[1], v[2], v[3]};
    // Rows and columns count from 1, so the last row covered is row + rows - 1. In a grid of 8
    // rows, [7, 1, 2, 1] covers rows 7 and 8 and fits, while [8, 1, 2, 1] would reach row 9 and is
    // refused.
    if (p.row + p.rows - 1 > g.rows || p.column + p.columns - 1 > g.columns)
        return bad(where, "the place [" + std::to_string(p.row) + ", " + std::to_string(p.column) +
                              ", " + std::to_string(p.rows) + ", " + std::to_string(p.columns) +
                              "] does not fit the grid of " + std::to_string(g.rows) +
                              " rows and " + std::to_string(g.columns) + " columns");
    return p;
}

// Writes all four numbers, so the page need not know what the short form stands for.
json place_json(const GridPlace& p) {
    return json::array({p.row, p.column, p.rows, p.columns});
}

// Reads the grids from `skin`, so parse_skin() must have set them before. `index` counts from 0,
// the messages from 1.
Result<SkinElement> element(const json& e, std::size_t index, const Skin& skin) {
    std::string where = "element " + std::to_string(index + 1);
    if (!e.is_object()) return bad(where, "must be an object");
    auto kind_word = text(e, "kind", true, where);
    if (!kind_word) return kind_word.error();
    SkinElement out;
    bool known = false;
    // The comma keeps both assignments under the one `if`. `known` is needed because out.kind
    // alone cannot tell a match from its initial value.
    for (const Kind& k : kKinds)
        if (k.word == *kind_word) out.kind = k.kind, known = true;
    if (!known)
        return bad(where, "unknown kind \"" + *kind_word +
                              "\" (label, indicator, slider, list, button, preset or mute)");
    where += " (" + *kind_word + ")";

    auto caption = text(e, "caption", false, where);
    if (!caption) return caption.error();
    out.caption = *caption;
    auto style = text(e, "style", false, where);
    if (!style) return style.error();
    // The cast is needed because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    for (char c : *style)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != ' ')
            return bad(where, "\"style\" holds class names: letters, digits, '-' and blanks");
    out.style = *style;

    // Each kind reads only the members it uses; others, such as a "command" on a label, are
    // ignored without a message.
    switch (out.kind) {
    case ElementKind::Label:
    case ElementKind::Indicator:
    case ElementKind::Slider: {
        auto name = text(e, "name", true, where);
        if (!name) return name.error();
        if (name->empty() || name->size() > 64) return bad(where, "\"name\" must be 1 to 64 bytes");
        out.name = *name;
        if (out.kind == ElementKind::Label) {
            // Only read here; whether such a label exists is checked in parse_skin(), once all
            // elements are known.
            auto same = text(e, "hide_if_same_as", false, where);
            if (!same) return same.error();
            out.hide_if_same_as = *same;
        }
        if (out.kind == ElementKind::Slider) {
            auto max = integer(e, "max", 1, 1 << 30, 65535, where);
            if (!max) return max.error();
            out.max = *max;
        }
        break;
    }
    case ElementKind::Button: {
        auto command = text(e, "command", true, where);
        if (!command) return command.error();
        // The same check as for POST /api/command, so a skin with a button whose command that
        // route would refuse does not load.
        if (auto why = check_command(*command)) return bad(where, *why);
        out.command = *command;
        // Optional: an empty name means that the button follows no indicator, and names_of()
        // leaves it out.
        auto indicator = text(e, "indicator", false, where);
        if (!indicator) return indicator.error();
        if (indicator->size() > 64) return bad(where, "\"indicator\" must be at most 64 bytes");
        out.indicator = *indicator;
        break;
    }
    case ElementKind::Preset: {
        auto n = integer(e, "preset", 1, 32767, std::nullopt, where);
        if (!n) return n.error();
        out.preset = *n;
        break;
    }
    case ElementKind::List:
    case ElementKind::Mute:
        break;
    }

    auto p = e.find("place");
    if (p == e.end()) return bad(where, "\"place\" is missing");
    auto landscape = place(*p, skin.landscape, where);
    if (!landscape) return landscape.error();
    out.landscape = *landscape;
    // When both grids have the same size, "portrait" may be left out: out.portrait stays empty and
    // to_json() uses the landscape place. When they differ it is required, as a place in column 10
    // of a landscape grid may not exist in a portrait grid of 6 columns.
    if (auto pp = e.find("portrait"); pp != e.end()) {
        auto portrait = place(*pp, skin.portrait, where + " portrait");
        if (!portrait) return portrait.error();
        out.portrait = *portrait;
    } else if (skin.portrait.rows != skin.landscape.rows ||
               skin.portrait.columns != skin.landscape.columns) {
        return bad(where,
                   "\"portrait\" is missing (the portrait grid differs from the landscape one)");
    }
    return out;
}

} // namespace

// Gives each name once, in the order of first use, so the plug-in is asked only once per poll for
// a name that several elements show. The search through the list is linear, which kMaxElements
// keeps short.
std::vector<std::string> Skin::names_of(ElementKind kind) const {
    std::vector<std::string> names;
    auto add = [&](const std::string& n) {
        if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end())
            names.push_back(n);
    };
    for (const SkinElement& e : elements) {
        if (e.kind == kind) add(e.name);
        // A button's indicator has to be asked for like one that stands alone, so it joins the
        // same list.
        if (kind == ElementKind::Indicator && e.kind == ElementKind::Button) add(e.indicator);
    }
    return names;
}

std::string Skin::to_json() const {
    json out = {{"name", name},
                {"landscape", {{"columns", landscape.columns}, {"rows", landscape.rows}}},
                {"portrait", {{"columns", portrait.columns}, {"rows", portrait.rows}}},
                {"elements", json::array()}};
    for (const SkinElement& e : elements) {
        json j = {{"kind", word_of(e.kind)}, {"place", place_json(e.landscape)}};
        // The portrait place is always written, so the page need not know the rule for leaving it
        // out.
        j["portrait"] = place_json(e.portrait.value_or(e.landscape));
        // Empty texts are left out, so the page must take an absent member as empty.
        if (!e.name.empty()) j["name"] = e.name;
        if (!e.command.empty()) j["command"] = e.command;
        if (!e.indicator.empty()) j["indicator"] = e.indicator;
        if (e.kind == ElementKind::Preset) j["preset"] = e.preset;
        if (e.kind == ElementKind::Slider) j["max"] = e.max;
        if (!e.caption.empty()) j["caption"] = e.caption;
        if (!e.style.empty()) j["style"] = e.style;
        if (!e.hide_if_same_as.empty()) j["hide_if_same_as"] = e.hide_if_same_as;
        out["elements"].push_back(std::move(j));
    }
    return out.dump();
}

// Stops at the first fault and returns its message. The grids come before the elements because
// every place is checked against them.
Result<Skin> parse_skin(std::string_view text_in) {
    json doc = json::parse(text_in, nullptr, false);
    if (doc.is_discarded()) return bad("the skin", "is not valid JSON");
    if (!doc.is_object()) return bad("the skin", "must be a JSON object");
    Skin skin;
    auto name = text(doc, "name", false, "the skin");
    if (!name) return name.error();
    skin.name = *name;
    auto landscape = grid(doc, "landscape", std::nullopt);
    if (!landscape) return landscape.error();
    skin.landscape = *landscape;
    // The landscape grid is the fallback, so a skin without "portrait" uses the same grid both
    // ways.
    auto portrait = grid(doc, "portrait", skin.landscape);
    if (!portrait) return portrait.error();
    skin.portrait = *portrait;
    auto elements = doc.find("elements");
    if (elements == doc.end() || !elements->is_array() || elements->empty())
        return bad("the skin", "\"elements\" must be a list of at least one element");
    if (elements->size() > kMaxElements)
        return bad("the skin", "holds more than " + std::to_string(kMaxElements) + " elements");
    for (std::size_t i = 0; i < elements->size(); ++i) {
        auto e = element((*elements)[i], i, skin);
        if (!e) return e.error();
        skin.elements.push_back(std::move(*e));
    }
    // Done after all elements are read, because a label may name one that comes later: element 1
    // may refer to the label in element 5.
    const auto labels = skin.names_of(ElementKind::Label);
    for (std::size_t i = 0; i < skin.elements.size(); ++i) {
        // element() sets this for labels only, which is why the message can say "(label)".
        const std::string& other = skin.elements[i].hide_if_same_as;
        if (!other.empty() && std::find(labels.begin(), labels.end(), other) == labels.end())
            return bad("element " + std::to_string(i + 1) + " (label)",
                       "\"hide_if_same_as\" names \"" + other +
                           "\", which is no label of the skin");
    }
    return skin;
}

Result<Skin> load_skin(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_error(ErrorCode::Failed, "cannot read the skin " + path);
    std::ostringstream s;
    s << in.rdbuf();
    auto skin = parse_skin(s.str());
    // Puts the path in front of the message, since parse_skin() sees only the text and cannot say
    // which file is at fault.
    if (!skin) return make_error(ErrorCode::Failed, path + ": " + skin.error().message);
    return skin;
}

} // namespace kv::host::http
