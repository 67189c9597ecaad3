// SPDX-License-Identifier: MIT
#include "host/http/radio_screen.h"

#include "automation/dispatch_object.h"
#include "host/http/commands.h"

#include <nlohmann/json.hpp>
#include <ostream>

namespace kv::host::http {

using namespace kv::automation;
using nlohmann::json;

namespace {

// A text for the page: the plug-in's strings are 8-bit text of the host's code page and may hold
// bytes that are not UTF-8, which JSON cannot carry; those become U+FFFD.
std::string utf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The first byte tells the length: 0xC3 >> 5 is 6, so two bytes. 0 marks a byte that
        // cannot start a character, such as a lone 0x80.
        std::size_t n = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        // The length is tested first, so the loop never reads past the end when a character is cut
        // off. Each further byte must have the form 10xxxxxx.
        bool ok = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k)
            ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (ok) {
            out.append(s, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // Only the one bad byte is replaced and skipped, so the text after it survives. In
            // "Caf", 0xE9, " 1", the 0xE9 announces three bytes, but the blank after it is no
            // continuation; the result is "Caf", U+FFFD, " 1".
            ++i;
        }
    }
    return out;
}

} // namespace

// The host keeps a listener that refers to this object, which is why the destructor takes it away
// again. Screens, host, feed and loop are held by reference and must outlive the screen.
RadioScreen::RadioScreen(ObjectRef<Dispatch> plugin, Screens& screens, HostObject& host, Skin skin,
                         StateFeed& feed, MessageLoop& loop)
    : plugin_(std::move(plugin)), screens_(screens), host_(host), skin_(std::move(skin)),
      feed_(feed), loop_(loop) {
    host_.set_error_listener([this](std::vector<std::string> lines) {
        // Shown by the next poll: the plug-in is inside one of its calls now.
        error_ = ErrorScreen{std::move(lines)};
    });
}

RadioScreen::~RadioScreen() {
    host_.set_error_listener({});
    // The timer's id is this object's address, which on_tick turns back into a pointer, so no tick
    // may come after the object is gone. After stop() polling_ is false and there is nothing left
    // to kill.
    if (polling_) loop_.kill_timer(0, reinterpret_cast<std::uintptr_t>(this));
}

// The loop takes a plain function, so the object travels as the timer's id, set in start().
void RadioScreen::on_tick(WindowHandle, std::uint32_t, std::uintptr_t event, std::uint32_t) {
    reinterpret_cast<RadioScreen*>(event)->poll();
}

// A step that fails is written to `err` and the next one is still tried, so the page gets a state
// even from a radio that did not start.
void RadioScreen::start(std::ostream& err) {
    auto report = [&](const char* what, const Result<Variant>& r) {
        if (!r) err << "rrhost: " << what << " failed: " << r.error().message << std::endl;
    };
    report("StartRadio", call_member(plugin_, "StartRadio"));
    report("SetActive", call_member(plugin_, "SetActive", {Variant(VariantBool::True)}));
    report("Check", call_member(plugin_, "Check"));
    muted_ = false;
    if (Screen* radio = screens_.find("radio_player.skin")) {
        screens_.show(radio->skin());
        if (auto r = refresh(*radio); !r)
            err << "rrhost: Refresh failed: " << r.error().message << std::endl;
    }
    // Without a timer polling_ stays false, and the state then changes only through the poll at
    // the end of each request.
    polling_ = loop_.set_timer(0, reinterpret_cast<std::uintptr_t>(this), kPollMs, &on_tick) != 0;
    // Publishes the first state now, so that a page need not wait for the first tick.
    poll();
}

// The timer goes first, so that no tick questions the plug-in while it is being shut down. The
// radio is made inactive before it is stopped, and a failure of the one does not keep the other
// from being tried.
void RadioScreen::stop(std::ostream& err) {
    if (polling_) loop_.kill_timer(0, reinterpret_cast<std::uintptr_t>(this));
    polling_ = false;
    if (auto r = call_member(plugin_, "SetActive", {Variant(VariantBool::False)}); !r)
        err << "rrhost: SetActive failed: " << r.error().message << std::endl;
    if (auto r = call_member(plugin_, "StopRadio"); !r)
        err << "rrhost: StopRadio failed: " << r.error().message << std::endl;
}

// Only a failed call is noted in last_failure_, not a result that is no number. The note stays
// until another failure replaces it; a later success does not clear it. Publishing is left to the
// caller.
Result<std::int16_t> RadioScreen::process(const std::string& command, Screen& frm) {
    auto r = call_member(plugin_, "ProcessCommand",
                         {Variant(command), Variant(ObjectRef<Dispatch>(&frm))});
    if (!r) {
        last_failure_ = "ProcessCommand(\"" + command + "\") failed: " + r.error().message;
        return r.error();
    }
    auto code = to_i2(*r);
    if (!code) return code.error();
    return *code;
}

Result<void> RadioScreen::refresh(Screen& frm) {
    auto r = call_member(plugin_, "Refresh", {Variant(ObjectRef<Dispatch>(&frm))});
    if (!r) return r.error();
    return {};
}

void RadioScreen::show(const std::string& skin) {
    screens_.show(skin);
    // The refresh comes after the switch, so that it fills the screen now shown. The keyboard is
    // left out, and a failed refresh does not undo the switch.
    if (skin != screens_.keyboard().skin()) (void)refresh(screens_.current());
}

Result<std::int16_t> RadioScreen::command(const std::string& cmd) {
    // `word` only chooses the branch; the plug-in is given the whole `cmd`, with what follows a
    // ';'.
    const std::string word = command_word(cmd);
    Screen& keyboard = screens_.keyboard();
    const bool keyboard_shown = &screens_.current() == &keyboard;
    // "cancel" without the keyboard calls nothing and answers with this 0.
    Result<std::int16_t> result = std::int16_t{0};

    if (word == "cancel") {
        // The keyboard closes without its entry: an "enter" from the screen it returns to ends
        // the plug-in's pending request without acting on it.
        if (keyboard_shown) {
            // If the screen to return to is not found, the current one, the keyboard itself,
            // stands in, so `back` is never null.
            Screen* back = screens_.find(return_skin_);
            if (!back) back = &screens_.current();
            result = process("enter", *back);
            keyboard.text_field().text.clear();
            keyboard_for_.clear();
            show(back->skin());
        }
    } else if (word == "enter") {
        // The plug-in gets the keyboard's own screen while the text is still in its field, so the
        // field may be cleared only afterwards. The keyboard closes even when the call failed.
        result = process(cmd, screens_.current());
        if (keyboard_shown) {
            keyboard.text_field().text.clear();
            keyboard_for_.clear();
            show(return_skin_);
        }
    } else if (is_keyboard_request(word)) {
        // `from` is kept for return_skin_. A request made while the keyboard is already up is
        // passed on but opens nothing, or the keyboard would become the screen it returns to.
        Screen& from = screens_.current();
        result = process(cmd, from);
        // The plug-in leaves the keyboard to the host (result 0); an inactive radio takes nothing.
        if (result && *result == 0 && &from != &keyboard) {
            auto active = get_member(plugin_, "IsActive");
            auto is_active = active ? to_bool(*active) : Result<VariantBool>(active.error());
            if (is_active && is_true(*is_active)) {
                return_skin_ = from.skin();
                keyboard.text_field().text.clear();
                keyboard_for_ = word;
                screens_.show(keyboard.skin());
            }
        }
    } else {
        result = process(cmd, screens_.current());
        if (result && *result == 2 && word == "radiomute") {
            // muted_ follows the host's own requests. "radiomute" alone flips it, "radiomute;on"
            // sets it and "radiomute;off" clears it. Any other word, or a second ';' as in
            // "radiomute;on;x", leaves it as it was.
            const std::size_t semi = cmd.find(';');
            if (semi == std::string::npos) {
                muted_ = !muted_;
            } else if (cmd.find(';', semi + 1) == std::string::npos) {
                const std::string arg = command_word(cmd.substr(semi + 1));
                if (arg == "on" || arg == "true") muted_ = true;
                if (arg == "off" || arg == "false") muted_ = false;
            }
        }
        if (result && word == "radioreset") muted_ = true; // the restarted radio is muted
    }
    // Publishes the outcome before the result is returned, without waiting for the next tick.
    poll();
    return result;
}

Result<void> RadioScreen::recall(std::int16_t preset) {
    auto r = call_member(plugin_, "PresetRecall", {Variant(preset)});
    if (!r) {
        last_failure_ = "PresetRecall(" + std::to_string(preset) + ") failed: " + r.error().message;
        // Polls on failure too, as last_failure_ is part of the state and reaches the page only
        // that way.
        poll();
        return r.error();
    }
    // A front end's preset button is a command too: the list marks the tuned preset.
    (void)refresh(screens_.current());
    poll();
    return {};
}

void RadioScreen::select(std::int16_t row) {
    // Only noted in the list; the plug-in is not called. It is handed the screen with the next
    // command.
    screens_.current().list().value = row;
    poll();
}

// Replaces the whole entry rather than adding to it, and does so whether or not the keyboard is
// shown.
void RadioScreen::type(std::string text) {
    screens_.keyboard().text_field().text = std::move(text);
    poll();
}

void RadioScreen::dismiss_error() {
    error_.reset();
    poll();
}

// Asks the plug-in once for each name. A call that fails leaves an empty text or, for a slider,
// -1, and the other names are still asked for. These failures are not put into last_failure_.
std::string RadioScreen::state_json() {
    json labels = json::object(), indicators = json::object(), sliders = json::object();
    for (const std::string& name : skin_.names_of(ElementKind::Label)) {
        auto r = call_member(plugin_, "ReturnLabel", {Variant(name), Variant(std::string())});
        auto t = r ? to_text(*r) : Result<std::string>(r.error());
        labels[utf8(name)] = t ? utf8(*t) : std::string();
    }
    for (const std::string& name : skin_.names_of(ElementKind::Indicator)) {
        auto r = call_member(plugin_, "ReturnIndicatorEx", {Variant(name)});
        auto t = r ? to_text(*r) : Result<std::string>(r.error());
        indicators[utf8(name)] = t ? utf8(*t) : std::string();
    }
    for (const std::string& name : skin_.names_of(ElementKind::Slider)) {
        auto r = call_member(plugin_, "ReturnSlider", {Variant(name)});
        auto v = r ? to_i4(*r) : Result<std::int32_t>(r.error());
        sliders[utf8(name)] = v ? *v : -1;
    }
    auto active = get_member(plugin_, "IsActive");
    auto is_active = active ? to_bool(*active) : Result<VariantBool>(active.error());

    Screen& shown = screens_.current();
    // The keyboard has no list of its own: the page keeps showing the screen it came from.
    Screen* list_screen = &shown == &screens_.keyboard() ? screens_.find(return_skin_) : &shown;
    // With no screen to return to, the shown one is used, so the pointer is valid below.
    if (!list_screen) list_screen = &shown;
    json rows = json::array();
    for (const std::string& row : list_screen->list().rows) rows.push_back(utf8(row));

    json state = {
        {"screen", shown.skin()},
        {"active", is_active && is_true(*is_active)},
        {"muted", muted_},
        {"labels", std::move(labels)},
        {"indicators", std::move(indicators)},
        {"sliders", std::move(sliders)},
        {"list", {{"rows", std::move(rows)}, {"selected", list_screen->list().value}}},
        {"keyboard",
         {{"text", utf8(screens_.keyboard().text_field().text)}, {"for", keyboard_for_}}},
        {"error", nullptr},
        {"failure", utf8(last_failure_)},
    };
    // "error" stays null until the listener has stored lines, and is null again after
    // dismiss_error().
    if (error_) {
        json lines = json::array();
        for (const std::string& l : error_->lines) lines.push_back(utf8(l));
        state["error"] = {{"lines", std::move(lines)}};
    }
    return state.dump();
}

void RadioScreen::poll() {
    std::string state = state_json();
    // The JSON library keeps an object's keys sorted, so equal values give equal text and
    // comparing the texts is enough. last_state_ starts empty, so the first poll always publishes.
    if (state == last_state_) return;
    // Copied first, because the next line moves the text away.
    last_state_ = state;
    feed_.publish(std::move(state));
}

} // namespace kv::host::http
