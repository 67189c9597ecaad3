#include "app/platform/x11_hot_keys.h"

#include <QSocketNotifier>

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>

namespace kv::app::platform {

namespace {

struct KeyName {
    std::uint32_t vk;
    unsigned long keysym;
};

// Virtual-key codes that do not follow a run of their own.
constexpr KeyName kKeys[] = {
    {0x08, XK_BackSpace},
    {0x09, XK_Tab},
    {0x0C, XK_Clear},
    {0x0D, XK_Return},
    {0x13, XK_Pause},
    {0x14, XK_Caps_Lock},
    {0x1B, XK_Escape},
    {0x20, XK_space},
    {0x21, XK_Page_Up},
    {0x22, XK_Page_Down},
    {0x23, XK_End},
    {0x24, XK_Home},
    {0x25, XK_Left},
    {0x26, XK_Up},
    {0x27, XK_Right},
    {0x28, XK_Down},
    {0x2C, XK_Print},
    {0x2D, XK_Insert},
    {0x2E, XK_Delete},
    {0x2F, XK_Help},
    {0x5B, XK_Super_L},
    {0x5C, XK_Super_R},
    {0x5D, XK_Menu},
    {0x6A, XK_KP_Multiply},
    {0x6B, XK_KP_Add},
    {0x6C, XK_KP_Separator},
    {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal},
    {0x6F, XK_KP_Divide},
    {0x90, XK_Num_Lock},
    {0x91, XK_Scroll_Lock},
    {0xA6, XF86XK_Back},
    {0xA7, XF86XK_Forward},
    {0xA8, XF86XK_Refresh},
    {0xA9, XF86XK_Stop},
    {0xAA, XF86XK_Search},
    {0xAB, XF86XK_Favorites},
    {0xAC, XF86XK_HomePage},
    {0xAD, XF86XK_AudioMute},
    {0xAE, XF86XK_AudioLowerVolume},
    {0xAF, XF86XK_AudioRaiseVolume},
    {0xB0, XF86XK_AudioNext},
    {0xB1, XF86XK_AudioPrev},
    {0xB2, XF86XK_AudioStop},
    {0xB3, XF86XK_AudioPlay},
    {0xB4, XF86XK_Mail},
    {0xB5, XF86XK_AudioMedia},
    {0xB6, XF86XK_MyComputer},
    {0xB7, XF86XK_Calculator},
    // The OEM keys, as on a US keyboard.
    {0xBA, XK_semicolon},
    {0xBB, XK_equal},
    {0xBC, XK_comma},
    {0xBD, XK_minus},
    {0xBE, XK_period},
    {0xBF, XK_slash},
    {0xC0, XK_grave},
    {0xDB, XK_bracketleft},
    {0xDC, XK_backslash},
    {0xDD, XK_bracketright},
    {0xDE, XK_apostrophe},
    {0xE2, XK_less},
};

// Grabs refused while a batch of them is taken; the X error handler is process-wide, so it is
// put in place only around the batch and reports to the batch running on this thread.
thread_local int g_refused = 0;
thread_local Display* g_grabbing = nullptr;

int note_grab_error(Display* display, XErrorEvent* error) {
    if (display == g_grabbing && error->error_code == BadAccess) ++g_refused;
    return 0;
}

} // namespace

unsigned long keysym_for_virtual_key(std::uint32_t vk) {
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
    if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
    for (const KeyName& k : kKeys)
        if (k.vk == vk) return k.keysym;
    return 0;
}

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
    notifier_.reset();
    Display* d = display_.get();
    const Window root = DefaultRootWindow(d);
    for (const Grab& g : grabs_)
        for (unsigned locks : lock_variants()) XUngrabKey(d, g.keycode, g.modifiers | locks, root);
    XSync(d, False);
}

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
    XSync(d, False);
    g_refused = 0;
    g_grabbing = d;
    XErrorHandler previous = XSetErrorHandler(note_grab_error);
    for (unsigned locks : lock_variants())
        XGrabKey(d, keycode, modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    const bool refused = g_refused != 0;
    if (refused) {
        // Our own grabs of the batch go again; another client's stay untouched.
        for (unsigned locks : lock_variants()) XUngrabKey(d, keycode, modifiers | locks, root);
        XSync(d, False);
    }
    XSetErrorHandler(previous);
    g_grabbing = nullptr;
    if (refused) return false;
    grabs_.push_back({id, keycode, modifiers});
    return true;
}

void X11HotKeys::dispatch_pending() {
    Display* d = display_.get();
    constexpr unsigned kRelevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type != KeyPress) continue;
        const int keycode = static_cast<int>(event.xkey.keycode);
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
