// The window on the desktop: the media controls it offers (MPRIS).

#include "app/display_text.h"
#include "app/platform/mpris_service.h"
#include "app/radio_window.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>

namespace kv::app {

platform::MediaState Form1::media_state() {
    platform::MediaState s;
    s.volume = radio_device.target_volume.load();
    s.open = radio_device.opened;
    if (!s.open) return s;
    s.muted = mute_button->text() == QStringLiteral("Unmute");
    s.freq = radio_device.radio_data.freq;
    s.frequency_text = frequency_text(s.freq);
    const RdsTexts texts = radio_device.radio_data.texts();
    s.ps = QString::fromUtf8(code_page_.to_utf8(texts.ps)).trimmed();
    s.radio_text = QString::fromUtf8(code_page_.to_utf8(texts.rt)).trimmed();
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
        if (radio_device.opened && (mute_button->text() == QStringLiteral("Unmute")) != muted)
            mute_button_Click();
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
