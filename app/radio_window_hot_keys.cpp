// The 18 system-wide hot keys: their settings in "config.ini", their registration, and what each
// one does when the hot-key message arrives.

#include "app/platform/x11_hot_keys.h"
#include "app/radio_window.h"
#include "app/settings_file.h"

namespace kv::app {

void Form1::CreateGHK(const char* name, std::int32_t ghk_id, std::uint32_t& fsModifiers,
                      std::uint32_t& global_hot_key, std::uint32_t def_fsModifiers,
                      std::uint32_t def_global_hot_key) {
    const QString section = QString::fromLatin1(ghk_ini_section_name);
    const QString base = QString::fromLatin1(name);
    // A value that is not an unsigned decimal number, or not a modifier set or key code, gives
    // the default, as an absent one does.
    const auto mods = parse_unsigned_decimal(
        sIniGetValue(section, base + QLatin1String(ghk_mod_name), QString::number(def_fsModifiers))
            .toStdString());
    fsModifiers = mods && valid_hot_key_modifiers(*mods) ? *mods : def_fsModifiers;
    const auto key =
        parse_unsigned_decimal(sIniGetValue(section, base + QLatin1String(ghk_key_name),
                                            QString::number(def_global_hot_key))
                                   .toStdString());
    global_hot_key = key && valid_hot_key_code(*key) ? *key : def_global_hot_key;
    // A combination the system refuses simply never fires.
    register_hot_key(ghk_id, fsModifiers, global_hot_key);
}

void Form1::register_hot_key(std::int32_t ghk_id, std::uint32_t fsModifiers,
                             std::uint32_t global_hot_key) {
    // The connection is made at the first registration; without an X server or a portal there
    // are no hot keys, silently.
    if (!hot_keys_tried_ && hot_keys_enabled_) {
        hot_keys_tried_ = true;
        open_hot_keys();
    }
    if (hot_keys_)
        hot_keys_->grab(ghk_id, fsModifiers, global_hot_key);
    else if (portal_hot_keys_)
        bind_portal_hot_key(ghk_id, fsModifiers, global_hot_key);
}

void Form1::CreateGlobalHotKeys() {
    CreateGHK(seek_up_name, seek_up_ghk_id, seek_up_fsModifiers, seek_up_global_hot_key,
              def_seek_up_fsModifiers, def_seek_up_global_hot_key);
    CreateGHK(seek_down_name, seek_down_ghk_id, seek_down_fsModifiers, seek_down_global_hot_key,
              def_seek_down_fsModifiers, def_seek_down_global_hot_key);
    CreateGHK(tune_up_name, tune_up_ghk_id, tune_up_fsModifiers, tune_up_global_hot_key,
              def_tune_up_fsModifiers, def_tune_up_global_hot_key);
    CreateGHK(tune_down_name, tune_down_ghk_id, tune_down_fsModifiers, tune_down_global_hot_key,
              def_tune_down_fsModifiers, def_tune_down_global_hot_key);
    CreateGHK(volume_up_name, volume_up_ghk_id, volume_up_fsModifiers, volume_up_global_hot_key,
              def_volume_up_fsModifiers, def_volume_up_global_hot_key);
    CreateGHK(volume_down_name, volume_down_ghk_id, volume_down_fsModifiers,
              volume_down_global_hot_key, def_volume_down_fsModifiers,
              def_volume_down_global_hot_key);
    CreateGHK(station_next_name, station_next_ghk_id, station_next_fsModifiers,
              station_next_global_hot_key, def_station_next_fsModifiers,
              def_station_next_global_hot_key);
    CreateGHK(station_prev_name, station_prev_ghk_id, station_prev_fsModifiers,
              station_prev_global_hot_key, def_station_prev_fsModifiers,
              def_station_prev_global_hot_key);
    CreateGHK(station_1_name, station_1_ghk_id, station_1_fsModifiers, station_1_global_hot_key,
              def_station_1_fsModifiers, def_station_1_global_hot_key);
    CreateGHK(station_2_name, station_2_ghk_id, station_2_fsModifiers, station_2_global_hot_key,
              def_station_2_fsModifiers, def_station_2_global_hot_key);
    CreateGHK(station_3_name, station_3_ghk_id, station_3_fsModifiers, station_3_global_hot_key,
              def_station_3_fsModifiers, def_station_3_global_hot_key);
    CreateGHK(station_4_name, station_4_ghk_id, station_4_fsModifiers, station_4_global_hot_key,
              def_station_4_fsModifiers, def_station_4_global_hot_key);
    CreateGHK(station_5_name, station_5_ghk_id, station_5_fsModifiers, station_5_global_hot_key,
              def_station_5_fsModifiers, def_station_5_global_hot_key);
    CreateGHK(station_6_name, station_6_ghk_id, station_6_fsModifiers, station_6_global_hot_key,
              def_station_6_fsModifiers, def_station_6_global_hot_key);
    CreateGHK(station_7_name, station_7_ghk_id, station_7_fsModifiers, station_7_global_hot_key,
              def_station_7_fsModifiers, def_station_7_global_hot_key);
    CreateGHK(station_8_name, station_8_ghk_id, station_8_fsModifiers, station_8_global_hot_key,
              def_station_8_fsModifiers, def_station_8_global_hot_key);
    CreateGHK(station_9_name, station_9_ghk_id, station_9_fsModifiers, station_9_global_hot_key,
              def_station_9_fsModifiers, def_station_9_global_hot_key);
    CreateGHK(station_10_name, station_10_ghk_id, station_10_fsModifiers, station_10_global_hot_key,
              def_station_10_fsModifiers, def_station_10_global_hot_key);
}

void Form1::SaveGHK(const char* name, std::uint32_t fsModifiers, std::uint32_t global_hot_key) {
    const QString section = QString::fromLatin1(ghk_ini_section_name);
    const QString base = QString::fromLatin1(name);
    sIniSetValue(section, base + QLatin1String(ghk_mod_name), QString::number(fsModifiers));
    sIniSetValue(section, base + QLatin1String(ghk_key_name), QString::number(global_hot_key));
}

void Form1::SaveGlobalHotKeys() {
    SaveGHK(seek_up_name, seek_up_fsModifiers, seek_up_global_hot_key);
    SaveGHK(seek_down_name, seek_down_fsModifiers, seek_down_global_hot_key);
    SaveGHK(tune_up_name, tune_up_fsModifiers, tune_up_global_hot_key);
    SaveGHK(tune_down_name, tune_down_fsModifiers, tune_down_global_hot_key);
    SaveGHK(volume_up_name, volume_up_fsModifiers, volume_up_global_hot_key);
    SaveGHK(volume_down_name, volume_down_fsModifiers, volume_down_global_hot_key);
    SaveGHK(station_next_name, station_next_fsModifiers, station_next_global_hot_key);
    SaveGHK(station_prev_name, station_prev_fsModifiers, station_prev_global_hot_key);
    SaveGHK(station_1_name, station_1_fsModifiers, station_1_global_hot_key);
    SaveGHK(station_2_name, station_2_fsModifiers, station_2_global_hot_key);
    SaveGHK(station_3_name, station_3_fsModifiers, station_3_global_hot_key);
    SaveGHK(station_4_name, station_4_fsModifiers, station_4_global_hot_key);
    SaveGHK(station_5_name, station_5_fsModifiers, station_5_global_hot_key);
    SaveGHK(station_6_name, station_6_fsModifiers, station_6_global_hot_key);
    SaveGHK(station_7_name, station_7_fsModifiers, station_7_global_hot_key);
    SaveGHK(station_8_name, station_8_fsModifiers, station_8_global_hot_key);
    SaveGHK(station_9_name, station_9_fsModifiers, station_9_global_hot_key);
    SaveGHK(station_10_name, station_10_fsModifiers, station_10_global_hot_key);
}

void Form1::run_hot_key(std::uintptr_t ghk_id) {
    switch (ghk_id) {
    case seek_up_ghk_id:
        radio_seek_up();
        break;
    case seek_down_ghk_id:
        radio_seek_down();
        break;
    case tune_up_ghk_id:
        radio_tune_up();
        break;
    case tune_down_ghk_id:
        radio_tune_down();
        break;
    case volume_up_ghk_id:
        change_volume(volume_change_step);
        break;
    // The negative of the most negative step is beyond 32 bits: the same limit, opposite sign.
    case volume_down_ghk_id:
        change_volume(volume_change_step == INT32_MIN ? INT32_MAX : -volume_change_step);
        break;
    case station_next_ghk_id:
        set_radio_station(curr_radio_station_index + 1);
        break;
    case station_prev_ghk_id:
        set_radio_station(curr_radio_station_index - 1);
        break;
    default:
        if (ghk_id >= station_1_ghk_id && ghk_id <= station_10_ghk_id)
            set_radio_station(static_cast<std::int32_t>(ghk_id - station_1_ghk_id));
        break;
    }
}

} // namespace kv::app
