// SPDX-License-Identifier: MIT
#pragma once
// System-wide hot keys on an X server: each one a passive grab of its key on the root window,
// taken with every combination of CapsLock and NumLock so that it fires whatever the lock state.
// Modifier sets and keys keep their Windows meaning (RegisterHotKey bits, virtual-key codes) and
// are translated here. A key press of a grabbed combination is handed to the callback with the
// hot key's identifier.
//
// One object owns the display connection and every grab taken on it; it releases the grabs and
// then closes the connection. Everything runs on the thread that made it.

#include "app/platform/virtual_keys.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace kv::app::platform {

class X11HotKeys {
  public:
    using Callback = std::function<void(std::int32_t id)>;

    // Connects to the X server named (or $DISPLAY when empty); null when there is none.
    static std::unique_ptr<X11HotKeys> open(const std::string& display_name, Callback on_hot_key);
    ~X11HotKeys();
    X11HotKeys(const X11HotKeys&) = delete;
    X11HotKeys& operator=(const X11HotKeys&) = delete;

    // Grabs the combination for `id`. False when the key has no keysym or no key on this
    // keyboard, or when another client holds the combination (nothing of it is kept then).
    bool grab(std::int32_t id, std::uint32_t fsModifiers, std::uint32_t vk);

    // Reads what the server has sent and runs the callback for each grabbed key press.
    void dispatch_pending();

  private:
    struct DisplayCloser {
        void operator()(Display* d) const;
    };
    struct Grab {
        std::int32_t id;
        int keycode;
        unsigned modifiers; // X modifier mask, locks not included
    };
    X11HotKeys(std::unique_ptr<Display, DisplayCloser> display, Callback on_hot_key);
    std::vector<unsigned> lock_variants() const;

    std::unique_ptr<Display, DisplayCloser> display_;
    Callback on_hot_key_;
    unsigned num_lock_mask_ = 0;
    std::vector<Grab> grabs_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace kv::app::platform
