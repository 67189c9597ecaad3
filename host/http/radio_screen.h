// SPDX-License-Identifier: MIT
#pragma once
// The radio screen that rrhost shows to pages, driven on the plug-in's thread as a front end
// drives its radio module: it starts the radio and makes it active, asks the plug-in for the
// skin's labels, indicators and sliders by name several times a second, keeps the screens' list
// and keyboard, and carries out what a page asks for. Each change of what the screen shows goes to
// the StateFeed as one JSON text.
//
// Every member runs on the thread that created the plug-in, the one whose message loop is given.

#include "automation/message_loop.h"
#include "automation/result.h"
#include "host/host_object.h"
#include "host/http/skin.h"
#include "host/http/state_feed.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::host::http {

class RadioScreen {
  public:
    // How often the plug-in is asked for the names the skin shows.
    static constexpr std::uint32_t kPollMs = 100;

    RadioScreen(ObjectRef<kv::automation::Dispatch> plugin, Screens& screens, HostObject& host,
                Skin skin, StateFeed& feed, kv::automation::MessageLoop& loop);
    RadioScreen(const RadioScreen&) = delete;
    RadioScreen& operator=(const RadioScreen&) = delete;
    ~RadioScreen();

    // StartRadio, SetActive True, Check and Refresh, as a front end does when it shows its radio;
    // then the polling starts. Failures are written to `err` and the screen shows what it can.
    void start(std::ostream& err);
    // The polling stops; SetActive False and StopRadio, so the presets are saved.
    void stop(std::ostream& err);

    // A command word from a page ("cancel" closes the keyboard). The plug-in's result code.
    kv::automation::Result<std::int16_t> command(const std::string& command);
    // PresetRecall `preset`.
    kv::automation::Result<void> recall(std::int16_t preset);
    // Selects `row` in the shown screen's list, as a tap does.
    void select(std::int16_t row);
    // The keyboard's entry field holds `text`.
    void type(std::string text);
    // The error screen is closed.
    void dismiss_error();

    // Asks the plug-in for everything shown and publishes the state when it changed.
    void poll();

  private:
    static void on_tick(kv::automation::WindowHandle, std::uint32_t, std::uintptr_t event,
                        std::uint32_t);
    kv::automation::Result<std::int16_t> process(const std::string& command, Screen& frm);
    kv::automation::Result<void> refresh(Screen& frm);
    void show(const std::string& skin);
    std::string state_json();

    ObjectRef<kv::automation::Dispatch> plugin_;
    Screens& screens_;
    HostObject& host_;
    Skin skin_;
    StateFeed& feed_;
    kv::automation::MessageLoop& loop_;
    bool polling_ = false;

    bool muted_ = false;                            // what the host last asked for with "radiomute"
    std::string keyboard_for_;                      // the keyboard request that opened the keyboard
    std::string return_skin_ = "radio_player.skin"; // the screen the keyboard returns to
    struct ErrorScreen {
        std::vector<std::string> lines;
    };
    std::optional<ErrorScreen> error_;
    std::string last_failure_; // the last plug-in call that failed, for the page to show
    std::string last_state_;
};

} // namespace kv::host::http
