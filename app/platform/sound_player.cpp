// SPDX-License-Identifier: MIT
#include "app/platform/sound_player.h"

#include <gst/gst.h>

namespace kv::app::platform {

namespace {

// At the end of the sound, or on an error, the output is given back.
gboolean on_bus_message(GstBus*, GstMessage* message, gpointer data) {
    auto* playbin = static_cast<GstElement*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS ||
        GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_element_set_state(playbin, GST_STATE_NULL);
    // TRUE keeps the watch installed, so one watch serves every later sound.
    return TRUE;
}

} // namespace

SoundPlayer::SoundPlayer() {
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) return;
    playbin_ = gst_element_factory_make("playbin", "added_sound");
    if (!playbin_) return;
    // Turns the factory's floating reference into one this object owns; the destructor's unref
    // matches it.
    gst_object_ref_sink(playbin_);
    GstBus* bus = gst_element_get_bus(playbin_);
    // The callback gets the bare playbin pointer, so the destructor removes the watch before it
    // gives up the element.
    bus_watch_ = gst_bus_add_watch(bus, on_bus_message, playbin_);
    gst_object_unref(bus);
}

SoundPlayer::~SoundPlayer() {
    if (!playbin_) return;
    if (bus_watch_) g_source_remove(bus_watch_);
    gst_element_set_state(playbin_, GST_STATE_NULL);
    gst_object_unref(playbin_);
}

void SoundPlayer::play(const std::string& path) {
    if (!playbin_) return;
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    if (!uri) return;
    // Going to NULL ends the running sound and flushes its bus messages, so a late end-of-stream
    // cannot stop the new one.
    gst_element_set_state(playbin_, GST_STATE_NULL);
    g_object_set(playbin_, "uri", uri, nullptr);
    g_free(uri);
    gst_element_set_state(playbin_, GST_STATE_PLAYING);
}

} // namespace kv::app::platform
