// SPDX-License-Identifier: MIT
#include "app/platform/x11_hot_keys.h"

#include "app/platform/virtual_keys.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>

namespace kv::app::platform {

namespace {

// Grabs refused while a batch of them is taken; the X error handler is process-wide, so it is
// put in place only around the batch and reports to the batch running on this thread.
thread_local int g_refused = 0;
// Set only during a batch, so errors on other connections are not counted as refusals.
thread_local Display* g_grabbing = nullptr;

// Returning lets the program go on, where Xlib's default handler would end it. Only BadAccess, the
// answer to a combination already grabbed by another client, counts as a refusal.
int note_grab_error(Display* display, XErrorEvent* error) {
    if (display == g_grabbing && error->error_code == BadAccess) ++g_refused;
    return 0;
}

} // namespace

void X11HotKeys::DisplayCloser::operator()(Display* d) const {
    XCloseDisplay(d);
}

std::unique_ptr<X11HotKeys> X11HotKeys::open(const std::string& display_name, Callback on_hot_key) {
    std::unique_ptr<Display, DisplayCloser> display(
        XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str()));
    if (!display) return nullptr;
    return std::unique_ptr<X11HotKeys>(new X11HotKeys(std::move(display), std::move(on_hot_key)));
}

X11HotKeys::X11HotKeys(std::unique_ptr<Display, DisplayCloser> display, Callback on_hot_key)
    : display_(std::move(display)), on_hot_key_(std::move(on_hot_key)) {
    Display* d = display_.get();
    // NumLock sits on whichever modifier the keyboard map puts it.
    if (XModifierKeymap* map = XGetModifierMapping(d)) {
        const KeyCode num_lock = XKeysymToKeycode(d, XK_Num_Lock);
        // The map has eight rows of max_keypermod keycodes, one row per modifier. NumLock in row 4
        // gives 1 << 4 = 0x10, which is Mod2Mask. Unused slots hold 0, so a keyboard without
        // NumLock must skip the search.
        for (int mod = 0; mod < 8 && num_lock != 0; ++mod) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                if (map->modifiermap[mod * map->max_keypermod + k] == num_lock)
                    num_lock_mask_ = 1u << mod;
            }
        }
        XFreeModifiermap(map);
    }
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(d), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { dispatch_pending(); });
}

X11HotKeys::~X11HotKeys() {
    // The notifier goes first, while the socket it watches is still open.
    notifier_.reset();
    Display* d = display_.get();
    const Window root = DefaultRootWindow(d);
    for (const Grab& g : grabs_)
        for (unsigned locks : lock_variants()) XUngrabKey(d, g.keycode, g.modifiers | locks, root);
    XSync(d, False);
}

// X matches a grab's modifiers exactly, so each lock state needs its own grab. With NumLock at
// 0x10, Ctrl+Alt (0xC) is grabbed as 0xC, 0xE, 0x1C and 0x1E. Grabbing and releasing must both use
// this list, or some grabs would be left behind.
std::vector<unsigned> X11HotKeys::lock_variants() const {
    std::vector<unsigned> v{0, LockMask};
    if (num_lock_mask_ != 0) {
        v.push_back(num_lock_mask_);
        v.push_back(num_lock_mask_ | LockMask);
    }
    return v;
}

bool X11HotKeys::grab(std::int32_t id, std::uint32_t fsModifiers, std::uint32_t vk) {
    Display* d = display_.get();
    const unsigned long keysym = keysym_for_virtual_key(vk);
    if (keysym == 0) return false;
    const int keycode = XKeysymToKeycode(d, keysym);
    if (keycode == 0) return false;
    unsigned modifiers = 0;
    if (fsModifiers & MOD_ALT) modifiers |= Mod1Mask;
    if (fsModifiers & MOD_CONTROL) modifiers |= ControlMask;
    if (fsModifiers & MOD_SHIFT) modifiers |= ShiftMask;
    if (fsModifiers & MOD_WIN) modifiers |= Mod4Mask;

    const Window root = DefaultRootWindow(d);
    // Brings in the errors of earlier requests while the previous handler is still in place, so
    // they are not counted against this batch.
    XSync(d, False);
    g_refused = 0;
    g_grabbing = d;
    XErrorHandler previous = XSetErrorHandler(note_grab_error);
    for (unsigned locks : lock_variants())
        XGrabKey(d, keycode, modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
    // XGrabKey only queues a request and reports nothing itself. After this round trip every
    // refusal has reached the handler, and g_refused can be read.
    XSync(d, False);
    const bool refused = g_refused != 0;
    if (refused) {
        // Our own grabs of the batch go again; another client's stay untouched.
        for (unsigned locks : lock_variants()) XUngrabKey(d, keycode, modifiers | locks, root);
        XSync(d, False);
    }
    // Restored only after the last sync, so that errors from the batch cannot reach the previous
    // handler.
    XSetErrorHandler(previous);
    g_grabbing = nullptr;
    if (refused) return false;
    grabs_.push_back({id, keycode, modifiers});
    return true;
}

void X11HotKeys::dispatch_pending() {
    Display* d = display_.get();
    constexpr unsigned kRelevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    // One wake-up of the notifier may stand for several events, and Xlib queues what it reads, so
    // the loop runs until that queue is empty.
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type != KeyPress) continue;
        const int keycode = static_cast<int>(event.xkey.keycode);
        // Drops the lock bits, which the stored grabs leave out: Ctrl+Alt with NumLock on arrives
        // as 0x1C and is compared as 0xC.
        const unsigned modifiers = event.xkey.state & kRelevant;
        for (const Grab& g : grabs_) {
            if (g.keycode == keycode && g.modifiers == modifiers) {
                if (on_hot_key_) on_hot_key_(g.id);
                break;
            }
        }
    }
}

} // namespace kv::app::platform
