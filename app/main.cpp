// SPDX-License-Identifier: MIT
// roadelle-radio: the radio window. It takes no arguments: it answers --help and --version, as
// desktop programs do, and ignores every other argument.

#include "app/entry.h"
#include "app/platform/instance_lock.h"
#include "app/window_language.h"
#include "base/version.h"
#include "device/kv_radio_device.h"

#include <QApplication>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

// KELVO_NO_AUDIO=1 opens the tuner without its sound, for trying the window where the sound path
// cannot be built; KELVO_RADIO_AUDIO chooses the audio path.
std::unique_ptr<kv::AudioGraph> program_audio_graph() {
    const char* no_audio = std::getenv("KELVO_NO_AUDIO");
    if (no_audio && std::strcmp(no_audio, "1") == 0) return kv::make_silent_audio_graph();
    return kv::make_audio_graph_from_environment();
}

// The process-wide objects, made before main runs and destroyed after it returns, in this order.
kv::KVRadioDevice radio_device(kv::default_hid_backends(), program_audio_graph());
CSimpleIniA ini_file(false, false, false);
std::deque<kv::app::radio_stat> radio_stat_deque;
std::array<std::uint32_t, 10> radio_stations{};

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(
                "usage: roadelle-radio                the radio window; it finds the tuner by "
                "itself\n"
                "       roadelle-radio --help | --version\n",
                stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(kv::version_line("roadelle-radio").c_str(), stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    // The driver's debug lines (each check of an alternative frequency, each switch) go to the
    // standard error, which the desktop session keeps in its journal.
    radio_device.set_debug_log([](const std::string& line) {
        std::fprintf(stderr, "roadelle-radio: %s\n", line.c_str());
    });
    // The window's language, from the locale; in place before the first text is shown.
    const kv::app::WindowTranslation translation(kv::app::WindowTranslation::system_language());
    if (!translation.error().isEmpty())
        std::fprintf(stderr, "roadelle-radio: %s\n", translation.error().toLocal8Bit().constData());
    QApplication::setApplicationName(QStringLiteral("roadelle-radio"));
    // The desktop entry's name, which Wayland compositors match the window to.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.roadelle.RoadelleRadio"));
    return kv::app::run_radio_window({radio_device, radio_stat_deque, radio_stations, &ini_file},
                                     kv::app::platform::default_instance_lock_path());
}
