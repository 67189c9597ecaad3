// SPDX-License-Identifier: MIT
#pragma once
// libkelvoradio.so: the radio library that the KelvoRR plug-in loads from
// "RadioModules/Kelvo/libkelvoradio.so" and calls by export name. It drives the tuner through
// the device driver (KVRadioDevice); frequencies are in the plug-in's units: 6400 and above FM in
// 10 kHz, below 6400 AM in kHz (this tuner is FM only).
//
// Every export may be called from any thread; the library serialises them. Results are 32-bit.
//
// The audio path is the GStreamer graph from the tuner's capture device to the default output.
// With KELVO_RADIO_AUDIO=silent in the environment when kv_radio_init runs, the library plays
// nothing instead (for tests and tools that are not about sound). KELVO_RDS_REGION (auto, rds,
// rbds) at that moment sets the region (device/radio_region.h): the programme type table until the
// station's ECC names its country, and the receiver's de-emphasis; auto takes it from the system's
// time zone.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opens the tuner (found afresh: real tuners first, then the virtual bus). 1 when the radio is
// open afterwards (also when it already was), 0 when no tuner was found or its audio path could
// not be built. On 1 the tuned frequency can be read at once.
int32_t kv_radio_init(void);
// Closes the tuner, which keeps the tuned station for the next time. 1 when it was open.
int32_t kv_radio_deinit(void);
// Only the low 16 bits count: 0 unmutes, any other value (the plug-in passes -1) mutes.
// 1 when the radio is open.
int32_t kv_SetMute(int32_t value);
// Tunes an FM frequency (6400 and above, 10 kHz units; above 10800 tunes 10800). AM values
// (below 6400) are ignored. 1 when a tune was started.
int32_t kv_FMTune(int32_t freq);
// Starts a seek (-1 up, 0 down; any other non-zero value up) and returns at once; the seek wraps
// at the band edges. 1 when a seek was started.
int32_t kv_async_SeekStation(int32_t direction);
// The tuned frequency (10 kHz units); 0 while the radio is closed. While a seek runs, a channel
// it is passing.
int32_t kv_GetCurrStation(void);
// 1 from the moment a seek was started until the receiver has stopped it (on a station, or back
// where it began after a turn of the band with nothing found); kv_GetCurrStation then gives where
// it stopped. 0 otherwise, and while the radio is closed.
int32_t kv_IsSeeking(void);
// Signal-to-noise ratio in dB; 0 while the radio is closed.
int32_t kv_GetSNR(void);
// 1 while the tuner receives a stereo pilot, else 0.
int32_t kv_IsStereo(void);
// The RDS programme service name and radio text, not trimmed ("" when none or the radio is
// closed), in 8-bit characters of the system's code page (text/code_page.h): read by the RDS
// character table or taken as the code page's bytes as KELVO_RDS_CHARSET said when kv_radio_init
// ran (text/rds_charset.h; a letter the code page cannot hold reads "?"). Each returns a
// NUL-terminated copy that stays valid until the next call of the same export on the same thread.
const char* kv_GetRDS_ps(void);
const char* kv_GetRDSText(void);

// What else the station sends, decoded from the same groups; read like the texts above (each text
// a copy valid until the next call of the same export on the same thread). Every one gives its
// "none" value while the radio is closed and until the station has sent the field.
// The programme type code 0..31; -1 when none.
int32_t kv_GetRDS_PTY(void);
// The programme type's name in the station's table ("Pop Music"; RBDS names for North American
// stations); "" when none.
const char* kv_GetRDS_PTYName(void);
// The programme identification as four upper-case hex digits ("D3A1"); "" when none.
const char* kv_GetRDS_PI(void);
// The station's clock as hours and minutes of its local time ("09:31"): the time of its last
// clock-time group, moved on by the time since the group came; "" when none.
const char* kv_GetRDS_Clock(void);
// 1 when the flag is set, 0 when it is clear or not known: traffic announcement, traffic
// programme, and the music/speech switch (1 music, 0 speech).
int32_t kv_GetRDS_TA(void);
int32_t kv_GetRDS_TP(void);
int32_t kv_GetRDS_MS(void);
// The RadioText Plus item on air: its title and artist (8-bit characters of the code page, as the
// texts above), "" unless the station says an item runs and tags a title.
const char* kv_GetRDS_ItemTitle(void);
const char* kv_GetRDS_ItemArtist(void);

#ifdef __cplusplus
}
#endif
