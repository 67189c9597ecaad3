// SPDX-License-Identifier: MIT
// The stand-in radio library (see fake_radio_library.h).

#include "fake_radio_library.h"

namespace {

// Holds the one state that the exports below share with the test. Most exports record their call
// and then answer from a field the test has set, so the library decides nothing about reception
// itself. The static object is created on first use and lives as long as the library is loaded.
FakeRadioState& state() {
    static FakeRadioState s;
    return s;
}

// Builds the text the tests compare, such as "kv_FMTune(8810)", or "kv_radio_init()" without an
// argument.
void record(const char* name, const std::string& argument = "") {
    state().calls.push_back(std::string(name) + "(" + argument + ")");
}

// An unset text becomes a null pointer, distinct from an empty string. The pointer is valid only
// until the test changes the field.
const char* text(const std::optional<std::string>& t) {
    return t ? t->c_str() : nullptr;
}

} // namespace

// C linkage keeps the plain name for lookup at run time, and default visibility exports it even
// from a build that hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT FakeRadioState* fake_radio_state() {
    return &state();
}

// A variant built with FAKE_RADIO_WITHOUT_<export> lacks that export.
#if !defined(FAKE_RADIO_WITHOUT_kv_radio_init)
FAKE_EXPORT std::int32_t kv_radio_init() {
    record("kv_radio_init");
    return state().init_result;
}
#endif

FAKE_EXPORT std::int32_t kv_radio_deinit() {
    record("kv_radio_deinit");
    return 1;
}

FAKE_EXPORT std::int32_t kv_SetMute(std::int32_t value) {
    record("kv_SetMute", std::to_string(value));
    return 1;
}

#if !defined(FAKE_RADIO_WITHOUT_kv_FMTune)
FAKE_EXPORT std::int32_t kv_FMTune(std::int32_t freq) {
    record("kv_FMTune", std::to_string(freq));
    // A tune arrives at once and ends any seek, so the next query sees the new station.
    state().station = freq;
    state().seeking = 0;
    return 1;
}
#endif

// Only recorded: the test sets `station` and `seeking` to play the seek's outcome.
FAKE_EXPORT std::int32_t kv_async_SeekStation(std::int32_t direction) {
    record("kv_async_SeekStation", std::to_string(direction));
    return 1;
}

FAKE_EXPORT std::int32_t kv_GetCurrStation() {
    record("kv_GetCurrStation");
    return state().station;
}

FAKE_EXPORT std::int32_t kv_GetSNR() {
    record("kv_GetSNR");
    return state().snr;
}

FAKE_EXPORT std::int32_t kv_IsStereo() {
    record("kv_IsStereo");
    return state().stereo;
}

FAKE_EXPORT const char* kv_GetRDS_ps() {
    record("kv_GetRDS_ps");
    return text(state().ps);
}

FAKE_EXPORT const char* kv_GetRDSText() {
    record("kv_GetRDSText");
    return text(state().rt);
}

#if !defined(FAKE_RADIO_OLDER)
// An older library lacks this export and the ones after it, so callers must manage without them.
FAKE_EXPORT std::int32_t kv_IsSeeking() {
    record("kv_IsSeeking");
    return state().seeking;
}

FAKE_EXPORT std::int32_t kv_GetRDS_PTY() {
    record("kv_GetRDS_PTY");
    return state().pty;
}

FAKE_EXPORT const char* kv_GetRDS_PTYName() {
    record("kv_GetRDS_PTYName");
    return state().pty_name.c_str();
}

FAKE_EXPORT const char* kv_GetRDS_PI() {
    record("kv_GetRDS_PI");
    return state().pi.c_str();
}

FAKE_EXPORT const char* kv_GetRDS_Clock() {
    record("kv_GetRDS_Clock");
    return state().clock.c_str();
}

FAKE_EXPORT std::int32_t kv_GetRDS_TA() {
    record("kv_GetRDS_TA");
    return state().ta;
}

FAKE_EXPORT std::int32_t kv_GetRDS_TP() {
    record("kv_GetRDS_TP");
    return state().tp;
}

FAKE_EXPORT std::int32_t kv_GetRDS_MS() {
    record("kv_GetRDS_MS");
    return state().ms;
}

FAKE_EXPORT const char* kv_GetRDS_ItemTitle() {
    record("kv_GetRDS_ItemTitle");
    return state().item_title.c_str();
}

FAKE_EXPORT const char* kv_GetRDS_ItemArtist() {
    record("kv_GetRDS_ItemArtist");
    return state().item_artist.c_str();
}
#endif
