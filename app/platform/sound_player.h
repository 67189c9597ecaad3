// SPDX-License-Identifier: MIT
#pragma once
// Plays a short sound file on the default output without waiting for it, through GStreamer's
// playbin. A new play stops the one before. Failures are silent: the sound is a courtesy.

#include <string>

typedef struct _GstElement GstElement;

namespace kv::app::platform {

class SoundPlayer {
  public:
    SoundPlayer();
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Starts playing the file at the absolute `path`.
    void play(const std::string& path);

  private:
    GstElement* playbin_ = nullptr; // owned; null when GStreamer has no playbin
    unsigned bus_watch_ = 0;
};

} // namespace kv::app::platform
