// SPDX-License-Identifier: MIT
#include "host/host_object.h"

#include "automation/text.h"

namespace kv::host {

using namespace kv::automation;

namespace {

// Implements the automation objects a plug-in sees of its host, and the text form in which their
// values are printed. Constructors register properties and methods as lambdas over the object's
// own fields; where a lambda calls need_args, a wrong count or a failed conversion returns its
// error before any state changes. Screens owns the Screen objects, and each Screen holds one list
// and one text field that it hands out by reference, so script and C++ code work on the same
// state.
Result<Variant> need_args(std::span<Variant> args, std::size_t n) {
    if (args.size() != n) return make_error(ErrorCode::BadParamCount);
    return Variant();
}

// Quote and backslash are escaped so that the closing quote stays unambiguous: a"b is written as
// "a\"b". Bytes without a case here, a carriage return included, pass unchanged.
std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

std::string render(const Variant& v, const Screens* screens) {
    switch (v.type()) {
    case VarType::Empty:
        return "Empty";
    case VarType::Bool:
        return is_true(v.ref<VariantBool>()) ? "True" : "False";
    case VarType::I2:
        return std::to_string(v.ref<std::int16_t>());
    case VarType::I4:
        return std::to_string(v.ref<std::int32_t>());
    case VarType::R8:
        return format_number(v.ref<double>());
    case VarType::String:
        return quote(v.ref<std::string>());
    case VarType::Object:
        // An empty reference is answered first, so screen_of is asked only about real objects.
        // Without screens, a screen also prints as <object>.
        if (!v.ref<ObjectRef<Dispatch>>()) return "Nothing";
        if (screens)
            if (const Screen* s = screens->screen_of(v)) return "<" + s->skin() + ">";
        return "<object>";
    default:
        return "?";
    }
}

HostObject::HostObject(std::ostream& screen, std::ostream* log, std::ostream* verbose)
    : screen_(screen), log_(log), verbose_(verbose) {
    add_method("GetInfo", [this](std::span<Variant> args) -> Result<Variant> {
        if (auto r = need_args(args, 1); !r) return r;
        auto code = to_text(args[0]);
        if (!code) return code.error();
        const std::string& c = *code;
        // The shortest request with a name has four characters, as in =$A$. The length test turns
        // away =$$, which has both delimiters but no name between them.
        if (c.size() < 4 || c.compare(0, 2, "=$") != 0 || c.back() != '$')
            return Variant(std::string());
        // Drops two characters in front and one behind: =$SKIN$ has size 7, so substr(2, 4) gives
        // SKIN.
        return Variant(variable(c.substr(2, c.size() - 3)));
    });
    add_method("RRLOG", [this](std::span<Variant> args) -> Result<Variant> {
        if (auto r = need_args(args, 1); !r) return r;
        auto line = to_text(args[0]);
        if (!line) return line.error();
        if (log_) *log_ << *line << std::endl;
        if (verbose_) *verbose_ << *line << std::endl;
        return Variant();
    });
    add_method("Errscrn", [this](std::span<Variant> args) -> Result<Variant> {
        std::string shown = "error screen:";
        for (std::size_t i = 0; i < args.size(); ++i) shown += (i ? ", " : " ") + render(args[i]);
        screen_ << shown << std::endl;
        if (error_listener_) {
            std::vector<std::string> texts;
            // Only string arguments are passed on, so positions can shift: the arguments "x", 3,
            // "y" arrive as two texts.
            for (const Variant& a : args)
                if (const auto* text = a.get_if<std::string>()) texts.push_back(*text);
            error_listener_(std::move(texts));
        }
        return Variant();
    });
}

void HostObject::set_variable(const std::string& name, std::string value) {
    // The key must be folded the same way here and in variable(), or stored names would not be
    // found. Setting a name again replaces its value.
    variables_[ascii_lower(name)] = std::move(value);
}

std::string HostObject::variable(const std::string& name) const {
    auto it = variables_.find(ascii_lower(name));
    return it == variables_.end() ? std::string() : it->second;
}

ListControl::ListControl() {
    add_property(
        "Value", [this](std::span<Variant>) -> Result<Variant> { return Variant(value); },
        [this](std::span<Variant> args) -> Result<Variant> {
            if (auto r = need_args(args, 1); !r) return r;
            auto v = to_i2(args[0]);
            if (!v) return v.error();
            value = *v;
            return Variant();
        });
    add_method("Clear", [this](std::span<Variant> args) -> Result<Variant> {
        if (auto r = need_args(args, 0); !r) return r;
        rows.clear();
        // The old selection would refer to rows that are gone, so it returns to -1, none selected.
        value = -1;
        centered = false;
        return Variant();
    });
    add_method("AddItem", [this](std::span<Variant> args) -> Result<Variant> {
        if (auto r = need_args(args, 1); !r) return r;
        auto text = to_text(args[0]);
        if (!text) return text.error();
        rows.push_back(*text);
        return Variant();
    });
    add_method("CenterList", [this](std::span<Variant> args) -> Result<Variant> {
        if (auto r = need_args(args, 0); !r) return r;
        centered = true;
        return Variant();
    });
}

TextField::TextField() {
    const DispId id = add_property(
        "Text", [this](std::span<Variant>) -> Result<Variant> { return Variant(text); },
        [this](std::span<Variant> args) -> Result<Variant> {
            if (auto r = need_args(args, 1); !r) return r;
            auto t = to_text(args[0]);
            if (!t) return t.error();
            text = *t;
            return Variant();
        });
    // As the default member, Text is what a script reads or assigns when it uses the field object
    // without naming a member.
    set_default_member(id);
}

Screen::Screen(std::string skin, bool shows_list)
    : skin_(std::move(skin)), shows_list_(shows_list), list_(make_object<ListControl>()),
      text_(make_object<TextField>()) {
    add_property("Tag", [this](std::span<Variant>) -> Result<Variant> { return Variant(skin_); });
    add_property("ShowPL", [this](std::span<Variant>) -> Result<Variant> {
        return Variant(to_variant_bool(shows_list_));
    });
    add_property("PLValue",
                 [this](std::span<Variant>) -> Result<Variant> { return Variant(list_->value); });
    add_property("PL", [this](std::span<Variant>) -> Result<Variant> {
        // Hands out another reference to the same list, so rows a script adds appear in the object
        // that list() returns.
        return Variant(ObjectRef<Dispatch>(list_));
    });
    add_property("txt", [this](std::span<Variant> args) -> Result<Variant> {
        if (auto r = need_args(args, 1); !r) return r;
        auto index = to_i4(args[0]);
        if (!index) return index.error();
        // Each screen has a single field, so any index but 0 is an error, negative ones included.
        if (*index != 0) return make_error(ErrorCode::SubscriptOutOfRange);
        return Variant(ObjectRef<Dispatch>(text_));
    });
}

Screens::Screens() {
    // The order matters: the first screen becomes the current one below, and keyboard() takes the
    // last, so osk.skin must stay at the end.
    screens_.push_back(make_object<Screen>("radio_player.skin", true));
    screens_.push_back(make_object<Screen>("menu.skin", true));
    screens_.push_back(make_object<Screen>("osk.skin", false));
    // A plain pointer is enough, because screens_ owns the screens and is not changed after
    // construction.
    current_ = screens_.front().get();
}

Screen* Screens::find(const std::string& skin) {
    for (auto& s : screens_)
        if (s->skin() == skin) return s.get();
    return nullptr;
}

bool Screens::show(const std::string& skin) {
    Screen* s = find(skin);
    if (!s) return false;
    current_ = s;
    return true;
}

const Screen* Screens::screen_of(const Variant& value) const {
    const auto* obj = value.get_if<ObjectRef<Dispatch>>();
    if (!obj) return nullptr;
    // Identity decides, not the skin name: the variant holds a Dispatch pointer, so each screen is
    // converted to that base before the addresses are compared.
    for (const auto& s : screens_)
        if (static_cast<Dispatch*>(s.get()) == obj->get()) return s.get();
    return nullptr;
}

} // namespace kv::host
