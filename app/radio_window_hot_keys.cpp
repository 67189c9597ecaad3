// SPDX-License-Identifier: MIT
// The 18 system-wide hot keys: their settings in "config.ini", their registration, and what each
// one does when the hot-key message arrives.

#include "app/platform/x11_hot_keys.h"
#include "app/radio_window.h"
#include "app/settings_file.h"

namespace kv::app {

namespace {

using F = Form1;

// One row per hot key, in the order they are registered and written to the file.
struct HotKeyEntry {
    // Prefix of the row's two ini keys: ghk_mod_name and ghk_key_name are appended to it. With a
    // changed prefix the values already saved in a user's file are no longer found, and the
    // defaults apply.
    const char* name;
    std::int32_t ghk_id;
    std::uint32_t def_fsModifiers;
    std::uint32_t def_global_hot_key;
    // Pointers to members, so the table can be a compile-time constant while the values live in
    // the window. They are applied with this->*, for reading when saving and as references for
    // CreateGHK to fill.
    std::uint32_t F::*fsModifiers;
    std::uint32_t F::*global_hot_key;
};

// Loading, registering and saving walk this one table, so a row added here takes part in all
// three. It also needs a row in kPortalActions, since bind_portal_hot_key drops an identifier it
// does not find there, and a case in run_hot_key.
constexpr HotKeyEntry kHotKeys[] = {
    {F::seek_up_name, F::seek_up_ghk_id, F::def_seek_up_fsModifiers, F::def_seek_up_global_hot_key,
     &F::seek_up_fsModifiers, &F::seek_up_global_hot_key},
    {F::seek_down_name, F::seek_down_ghk_id, F::def_seek_down_fsModifiers,
     F::def_seek_down_global_hot_key, &F::seek_down_fsModifiers, &F::seek_down_global_hot_key},
    {F::tune_up_name, F::tune_up_ghk_id, F::def_tune_up_fsModifiers, F::def_tune_up_global_hot_key,
     &F::tune_up_fsModifiers, &F::tune_up_global_hot_key},
    {F::tune_down_name, F::tune_down_ghk_id, F::def_tune_down_fsModifiers,
     F::def_tune_down_global_hot_key, &F::tune_down_fsModifiers, &F::tune_down_global_hot_key},
    {F::volume_up_name, F::volume_up_ghk_id, F::def_volume_up_fsModifiers,
     F::def_volume_up_global_hot_key, &F::volume_up_fsModifiers, &F::volume_up_global_hot_key},
    {F::volume_down_name, F::volume_down_ghk_id, F::def_volume_down_fsModifiers,
     F::def_volume_down_global_hot_key, &F::volume_down_fsModifiers,
     &F::volume_down_global_hot_key},
    {F::station_next_name, F::station_next_ghk_id, F::def_station_next_fsModifiers,
     F::def_station_next_global_hot_key, &F::station_next_fsModifiers,
     &F::station_next_global_hot_key},
    {F::station_prev_name, F::station_prev_ghk_id, F::def_station_prev_fsModifiers,
     F::def_station_prev_global_hot_key, &F::station_prev_fsModifiers,
     &F::station_prev_global_hot_key},
    {F::station_1_name, F::station_1_ghk_id, F::def_station_1_fsModifiers,
     F::def_station_1_global_hot_key, &F::station_1_fsModifiers, &F::station_1_global_hot_key},
    {F::station_2_name, F::station_2_ghk_id, F::def_station_2_fsModifiers,
     F::def_station_2_global_hot_key, &F::station_2_fsModifiers, &F::station_2_global_hot_key},
    {F::station_3_name, F::station_3_ghk_id, F::def_station_3_fsModifiers,
     F::def_station_3_global_hot_key, &F::station_3_fsModifiers, &F::station_3_global_hot_key},
    {F::station_4_name, F::station_4_ghk_id, F::def_station_4_fsModifiers,
     F::def_station_4_global_hot_key, &F::station_4_fsModifiers, &F::station_4_global_hot_key},
    {F::station_5_name, F::station_5_ghk_id, F::def_station_5_fsModifiers,
     F::def_station_5_global_hot_key, &F::station_5_fsModifiers, &F::station_5_global_hot_key},
    {F::station_6_name, F::station_6_ghk_id, F::def_station_6_fsModifiers,
     F::def_station_6_global_hot_key, &F::station_6_fsModifiers, &F::station_6_global_hot_key},
    {F::station_7_name, F::station_7_ghk_id, F::def_station_7_fsModifiers,
     F::def_station_7_global_hot_key, &F::station_7_fsModifiers, &F::station_7_global_hot_key},
    {F::station_8_name, F::station_8_ghk_id, F::def_station_8_fsModifiers,
     F::def_station_8_global_hot_key, &F::station_8_fsModifiers, &F::station_8_global_hot_key},
    {F::station_9_name, F::station_9_ghk_id, F::def_station_9_fsModifiers,
     F::def_station_9_global_hot_key, &F::station_9_fsModifiers, &F::station_9_global_hot_key},
    {F::station_10_name, F::station_10_ghk_id, F::def_station_10_fsModifiers,
     F::def_station_10_global_hot_key, &F::station_10_fsModifiers, &F::station_10_global_hot_key},
};

// The identifiers run from 101 to 118 in the order of the table.
constexpr bool identifiers_in_order() {
    // The expected identifier goes up by one with each row. Starting at 101, it stands at 119
    // after 18 matching rows.
    std::int32_t id = F::seek_up_ghk_id;
    for (const HotKeyEntry& h : kHotKeys)
        if (h.ghk_id != id++) return false;
    // Catches a table that is in order but too short or too long: without the station_10 row the
    // count would end at 118, not 119.
    return id == F::station_10_ghk_id + 1;
}
// run_hot_key relies on consecutive identifiers when it turns a station key into a preset index by
// subtraction, so a gap or a swapped row stops the build here.
static_assert(identifiers_in_order());

} // namespace

// Reads one key's settings, falls back where needed and registers the result. fsModifiers and
// global_hot_key are the window's own fields: they are filled even when no hot keys can be opened,
// so SaveGHK later has values to write back.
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
    // Each half falls back by itself: a bad modifier set with a good key code gives the default
    // modifiers and the user's key. The first test is whether the text parsed, so a 0 in the file
    // still reaches valid_hot_key_modifiers.
    fsModifiers = mods && valid_hot_key_modifiers(*mods) ? *mods : def_fsModifiers;
    const auto key =
        parse_unsigned_decimal(sIniGetValue(section, base + QLatin1String(ghk_key_name),
                                            QString::number(def_global_hot_key))
                                   .toStdString());
    global_hot_key = key && valid_hot_key_code(*key) ? *key : def_global_hot_key;
    // A combination the system refuses simply never fires.
    register_hot_key(ghk_id, fsModifiers, global_hot_key);
}

// Hands the combination to whichever source open_hot_keys set up. With neither one present the
// call does nothing, and the combination stays in the window's fields.
void Form1::register_hot_key(std::int32_t ghk_id, std::uint32_t fsModifiers,
                             std::uint32_t global_hot_key) {
    // The connection is made at the first registration; without an X server or a portal there
    // are no hot keys, silently.
    if (!hot_keys_tried_ && hot_keys_enabled_) {
        // Set before the attempt, so a failed opening is not repeated for the other keys of the
        // table. While hot keys are disabled it stays false, which leaves the opening to a
        // registration made after they are enabled.
        hot_keys_tried_ = true;
        open_hot_keys();
    }
    // open_hot_keys returns as soon as the X11 grabs work, so the portal is started only when they
    // are not used.
    if (hot_keys_)
        hot_keys_->grab(ghk_id, fsModifiers, global_hot_key);
    else if (portal_hot_keys_)
        bind_portal_hot_key(ghk_id, fsModifiers, global_hot_key);
}

// The values come from ini_file in memory, so the settings file has to be loaded before this runs;
// otherwise the keys take their defaults and the user's choices are not registered.
void Form1::CreateGlobalHotKeys() {
    for (const HotKeyEntry& h : kHotKeys)
        CreateGHK(h.name, h.ghk_id, this->*h.fsModifiers, this->*h.global_hot_key,
                  h.def_fsModifiers, h.def_global_hot_key);
}

// Changes ini_file in memory only. The values reach the disk when sIniSaveFile runs, which
// save_radio_stations does, so a call after that save would miss it.
void Form1::SaveGHK(const char* name, std::uint32_t fsModifiers, std::uint32_t global_hot_key) {
    const QString section = QString::fromLatin1(ghk_ini_section_name);
    const QString base = QString::fromLatin1(name);
    // Plain decimal, because CreateGHK accepts nothing else: a number written in hexadecimal would
    // come back as the default at the next start.
    sIniSetValue(section, base + QLatin1String(ghk_mod_name), QString::number(fsModifiers));
    sIniSetValue(section, base + QLatin1String(ghk_key_name), QString::number(global_hot_key));
}

// Writes the values in use, not the text that was read: an entry CreateGHK rejected is replaced by
// its default.
void Form1::SaveGlobalHotKeys() {
    for (const HotKeyEntry& h : kHotKeys)
        SaveGHK(h.name, this->*h.fsModifiers, this->*h.global_hot_key);
}

// Carries out the action of one key. The media controls' next and previous come through here too,
// so they behave exactly as the hot keys do. An identifier outside the table is ignored.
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
        // set_radio_station wraps the index: from the tenth preset 9 + 1 = 10 becomes 0. After a
        // seek or a step the index is -1, so this key then goes to the first preset.
        set_radio_station(curr_radio_station_index + 1);
        break;
    case station_prev_ghk_id:
        // From the first preset 0 - 1 = -1 wraps to 9. After a seek or a step the index is -1, and
        // the resulting -2 also gives the tenth preset.
        set_radio_station(curr_radio_station_index - 1);
        break;
    default:
        // The ten station keys share one branch. With station_1 at 109, identifier 111 gives index
        // 2, the third preset, and 118 gives index 9.
        if (ghk_id >= station_1_ghk_id && ghk_id <= station_10_ghk_id)
            set_radio_station(static_cast<std::int32_t>(ghk_id - station_1_ghk_id));
        break;
    }
}

} // namespace kv::app
