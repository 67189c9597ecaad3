// SPDX-License-Identifier: MIT
#pragma once
// The capture devices of the machine's sound cards, as ALSA lists them: where the tuner's sound is
// looked for when no sound server plays it.

#include "device/capture_owner.h"

#include <vector>

namespace kv {

// One candidate for each capture device of each card, in card order: named by the card's name
// and its long name ("KELVO Radio" and "KELVO Radio at usb-0000:00:14.0-1, full speed" for
// snd-usb-audio, which names the card from the USB product string), opened as "hw:CARD=ID,DEV=N",
// with the card's sysfs path ("sysfs.path") to tell which USB device it is on. Empty when ALSA
// lists no card.
std::vector<CaptureCandidate> alsa_capture_candidates(const std::string& sysfs_root = "/sys");

} // namespace kv
