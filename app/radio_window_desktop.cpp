// SPDX-License-Identifier: MIT
// The window on the desktop: where its hot keys come from (X11 grabs on an X11 session, the
// desktop portal on Wayland or without an X server) and the media controls it offers (MPRIS).

#include "app/display_text.h"
#include "app/platform/desktop_session.h"
#include "app/platform/mpris_service.h"
#include "app/platform/portal_shortcuts.h"
#include "app/platform/x11_hot_keys.h"
#include "app/radio_window.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>

namespace kv::app {

namespace {

// The hot-key actions as the desktop lists them: the portal's id is the action's name; the
// description is translated in the window's context, "%1" in it standing for the preset's number.
struct PortalAction {
    std::int32_t ghk_id;
    const char* name;
    const char* description;
    int preset = 0; // 1..10 for a preset's key
};

//: The desktop's list of the program's shortcuts (global shortcuts portal): what a key does.
constexpr const char* kStationDescription = QT_TRANSLATE_NOOP("kv::app::Form1", "Станция %1");

constexpr PortalAction kPortalActions[] = {
    {Form1::seek_up_ghk_id, Form1::seek_up_name,
     QT_TRANSLATE_NOOP("kv::app::Form1", "Поиск станции вверх")},
    {Form1::seek_down_ghk_id, Form1::seek_down_name,
     QT_TRANSLATE_NOOP("kv::app::Form1", "Поиск станции вниз")},
    {Form1::tune_up_ghk_id, Form1::tune_up_name,
     QT_TRANSLATE_NOOP("kv::app::Form1", "Частота +0,1 МГц")},
    {Form1::tune_down_ghk_id, Form1::tune_down_name,
     QT_TRANSLATE_NOOP("kv::app::Form1", "Частота −0,1 МГц")},
    {Form1::volume_up_ghk_id, Form1::volume_up_name, QT_TRANSLATE_NOOP("kv::app::Form1", "Громче")},
    {Form1::volume_down_ghk_id, Form1::volume_down_name,
     QT_TRANSLATE_NOOP("kv::app::Form1", "Тише")},
    {Form1::station_next_ghk_id, Form1::station_next_name,
     QT_TRANSLATE_NOOP("kv::app::Form1", "Следующая станция")},
    {Form1::station_prev_ghk_id, Form1::station_prev_name,
     QT_TRANSLATE_NOOP("kv::app::Form1", "Предыдущая станция")},
    {Form1::station_1_ghk_id, Form1::station_1_name, kStationDescription, 1},
    {Form1::station_2_ghk_id, Form1::station_2_name, kStationDescription, 2},
    {Form1::station_3_ghk_id, Form1::station_3_name, kStationDescription, 3},
    {Form1::station_4_ghk_id, Form1::station_4_name, kStationDescription, 4},
    {Form1::station_5_ghk_id, Form1::station_5_name, kStationDescription, 5},
    {Form1::station_6_ghk_id, Form1::station_6_name, kStationDescription, 6},
    {Form1::station_7_ghk_id, Form1::station_7_name, kStationDescription, 7},
    {Form1::station_8_ghk_id, Form1::station_8_name, kStationDescription, 8},
    {Form1::station_9_ghk_id, Form1::station_9_name, kStationDescription, 9},
    {Form1::station_10_ghk_id, Form1::station_10_name, kStationDescription, 10},
};

QString description(const PortalAction& action) {
    const QString text = Form1::tr(action.description);
    return action.preset ? text.arg(action.preset) : text;
}

// Returns a pointer into the constant table, valid for the whole run, or null for an identifier
// that has no row.
const PortalAction* portal_action(std::int32_t ghk_id) {
    for (const PortalAction& a : kPortalActions)
        if (a.ghk_id == ghk_id) return &a;
    return nullptr;
}

} // namespace

// An X11 connection counts as soon as it exists, whatever became of the single grabs. The portal's
// object is not enough by itself: it counts only while its state is Bound.
bool Form1::hot_keys_available() const {
    return hot_keys_ != nullptr ||
           (portal_hot_keys_ &&
            portal_hot_keys_->state() == platform::PortalShortcuts::State::Bound);
}

// Leaves at most one of hot_keys_ and portal_hot_keys_ set, which register_hot_key relies on when
// it chooses the path. The portal is tried on Wayland, and also on an X11 session when opening the
// X server gave null.
void Form1::open_hot_keys() {
    // XWayland would take the grabs and deliver the keys only while one of its windows has the
    // focus: on Wayland the X server is not asked at all.
    if (!platform::wayland_session()) {
        hot_keys_ = platform::X11HotKeys::open(hot_key_display_, [this](std::int32_t id) {
            // A key press takes the same way as a system hot-key message, so the rest of the
            // window need not know which source it came from.
            WndProc({WM_HOTKEY, static_cast<std::uintptr_t>(id)});
        });
        if (hot_keys_) return;
    }
    portal_hot_keys_ =
        platform::PortalShortcuts::start(QDBusConnection::sessionBus(), [this](const QString& id) {
            // The portal reports the name it was given in bind_portal_hot_key, so the search runs
            // by name: "tune_up" becomes 103. A name that is not in the table is ignored.
            for (const PortalAction& a : kPortalActions) {
                if (id == QLatin1String(a.name)) {
                    WndProc({WM_HOTKEY, static_cast<std::uintptr_t>(a.ghk_id)});
                    return;
                }
            }
        });
}

void Form1::bind_portal_hot_key(std::int32_t ghk_id, std::uint32_t fsModifiers,
                                std::uint32_t global_hot_key) {
    const PortalAction* action = portal_action(ghk_id);
    if (!action) return;
    portal_hot_keys_->add({QString::fromLatin1(action->name), description(*action),
                           platform::shortcut_trigger(fsModifiers, global_hot_key)});
}

platform::MediaState Form1::media_state() {
    platform::MediaState s;
    s.volume = radio_device.target_volume.load();
    s.open = radio_device.opened;
    if (!s.open) return s;
    s.muted = muted_shown();
    s.freq = radio_device.radio_data.freq;
    s.frequency_text = frequency_text(s.freq);
    const RdsTexts texts = radio_device.radio_data.texts();
    s.ps = QString::fromUtf8(rds_text_.to_utf8(texts.ps)).trimmed();
    s.radio_text = QString::fromUtf8(rds_text_.to_utf8(texts.rt)).trimmed();
    if (rt_plus_item_) {
        s.item_title = rt_plus_item_->title;
        s.item_artist = rt_plus_item_->artist;
    }
    s.genre = programme_type_;
    return s;
}

void Form1::start_media_controls(const std::string& art_file) {
    platform::MediaControls controls;
    controls.state = [this] { return media_state(); };
    // After the call has been answered: the closing sequence ends the program.
    controls.quit = [this] {
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    };
    controls.raise = [this] {
        if (!isVisible()) {
            show_or_hide();
            return;
        }
        setWindowState(windowState() & ~Qt::WindowMinimized);
        raise();
        activateWindow();
    };
    controls.next = [this] { run_hot_key(station_next_ghk_id); };
    controls.previous = [this] { run_hot_key(station_prev_ghk_id); };
    controls.set_muted = [this](bool muted) {
        if (radio_device.opened && muted_shown() != muted) mute_button_Click();
    };
    controls.set_volume = [this](std::int32_t volume) {
        radio_set_volume(static_cast<std::uint32_t>(std::max(volume, 0)));
    };
    const QString art = QString::fromStdString(art_file.empty() ? KV_INSTALLED_ICON : art_file);
    media_controls_ = platform::MprisService::start(
        QDBusConnection::sessionBus(), std::move(controls),
        QFileInfo(art).isFile() ? QUrl::fromLocalFile(art).toString() : QString());
}

} // namespace kv::app
