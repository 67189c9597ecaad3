// SPDX-License-Identifier: MIT
#pragma once
// The stand-in front end's automation objects: the host object "RideRunner.SDK" and the screen
// objects it passes to the plug-in as `frm`.

#include "automation/dispatch_object.h"
#include "automation/server.h"

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace kv::host {

using kv::automation::ObjectRef;
using kv::automation::Variant;

class Screens;

// How rrhost writes a value: Empty, True/False, numbers, "quoted text" (with \" \\ \n \t),
// <skin> for one of `screens`, Nothing for an empty object reference, <object> for another object.
std::string render(const Variant& value, const Screens* screens = nullptr);

// "RideRunner.SDK": "GetInfo" answers "=$NAME$" with the host variable NAME ("" when unknown),
// "RRLOG" appends a line to the log, "Errscrn" prints the error screen.
class HostObject final : public kv::automation::DispatchObject {
  public:
    // `screen` receives the error screens; `log` (may be null) every log line; `verbose` (may be
    // null) a copy of them.
    HostObject(std::ostream& screen, std::ostream* log, std::ostream* verbose);

    // Variable names are compared without regard to case.
    void set_variable(const std::string& name, std::string value);
    std::string variable(const std::string& name) const;
    // Forgets every variable, as a fresh host has none.
    void clear_variables() { variables_.clear(); }

    // Also called with the texts of each error screen ("Errscrn"'s string arguments); empty for
    // none. It runs inside the plug-in's call.
    using ErrorListener = std::function<void(std::vector<std::string> texts)>;
    void set_error_listener(ErrorListener listener) { error_listener_ = std::move(listener); }

  private:
    ErrorListener error_listener_;
    std::map<std::string, std::string> variables_; // by lower-case name
    std::ostream& screen_;
    std::ostream* log_;
    std::ostream* verbose_;
};

// The list control "PL" of a screen.
class ListControl final : public kv::automation::DispatchObject {
  public:
    ListControl();
    std::vector<std::string> rows;
    std::int16_t value = -1; // selected row, 0-based; -1 or -2 for none
    bool centered = false;
};

// The text field "txt"(0) of a screen; "Text" is its default member.
class TextField final : public kv::automation::DispatchObject {
  public:
    TextField();
    std::string text;
};

// One screen: "Tag" (its skin), "ShowPL", "PLValue", "PL" and "txt".
class Screen final : public kv::automation::DispatchObject {
  public:
    Screen(std::string skin, bool shows_list);
    const std::string& skin() const { return skin_; }
    ListControl& list() { return *list_; }
    TextField& text_field() { return *text_; }

  private:
    std::string skin_;
    bool shows_list_;
    ObjectRef<ListControl> list_;
    ObjectRef<TextField> text_;
};

// The host's screens: "radio_player.skin" (shown first), "menu.skin" and "osk.skin" (the
// keyboard, whose text field holds what is typed).
class Screens {
  public:
    Screens();
    Screens(const Screens&) = delete;
    Screens& operator=(const Screens&) = delete;
    Screen* find(const std::string& skin);
    Screen& current() { return *current_; }
    bool show(const std::string& skin);
    Screen& keyboard() { return *screens_.back(); }
    // The screen that `value` refers to, or null.
    const Screen* screen_of(const Variant& value) const;

  private:
    std::vector<ObjectRef<Screen>> screens_;
    Screen* current_;
};

// Offers one object to every CreateObject of its class.
class SingletonFactory final : public kv::automation::ClassFactory {
  public:
    explicit SingletonFactory(ObjectRef<kv::automation::Dispatch> object)
        : object_(std::move(object)) {}
    kv::automation::Result<ObjectRef<kv::automation::Dispatch>> create_instance() override {
        return object_;
    }

  private:
    ObjectRef<kv::automation::Dispatch> object_;
};

} // namespace kv::host
