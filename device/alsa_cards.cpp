// SPDX-License-Identifier: MIT
#include "device/alsa_cards.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace kv {
namespace {

// Walks the sound cards in ALSA's own order, opens each card's control handle and turns every PCM
// device with a capture stream into a candidate. A card that cannot be opened or queried is
// skipped, so the listing goes on with the next one. Each candidate answers property queries with
// the card's sysfs path alone, the fact by which choose_capture_device can tell one tuner's card
// from another's.
struct CtlClose {
    void operator()(snd_ctl_t* ctl) const { snd_ctl_close(ctl); }
};
using CtlPtr = std::unique_ptr<snd_ctl_t, CtlClose>;

// A text that ALSA allocated with malloc, taken over.
std::string take(char* text) {
    // A name query that fails leaves the caller's pointer null; that reads as an empty text, and
    // free accepts null.
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// The card's device in sysfs below the root (`root`, its canonical path),
// "/devices/.../1-1:1.1"; empty when not known.
std::string card_sysfs_path(int card, const std::string& sysfs_root, const std::string& root) {
    if (root.empty()) return {};
    std::error_code ec;
    // The card's "device" entry is a symlink, so it is resolved before the root is cut off; this
    // works only because `root` is canonical too.
    const auto device =
        std::filesystem::canonical(std::filesystem::path(sysfs_root) / "class/sound" /
                                       ("card" + std::to_string(card)) / "device",
                                   ec);
    return ec ? std::string() : path_below(device.string(), root);
}

} // namespace

std::vector<CaptureCandidate> alsa_capture_candidates(const std::string& sysfs_root) {
    std::vector<CaptureCandidate> found;
    snd_pcm_info_t* info = nullptr;
    if (snd_pcm_info_malloc(&info) < 0) return found;
    std::unique_ptr<snd_pcm_info_t, void (*)(snd_pcm_info_t*)> owned(info, snd_pcm_info_free);
    snd_ctl_card_info_t* card_info = nullptr;
    snd_ctl_card_info_alloca(&card_info);
    std::error_code ec; // a root that cannot be resolved leaves every card's path unknown
    const std::string root = std::filesystem::canonical(sysfs_root, ec).string();
    int card = -1;
    // Starting from -1 asks for the first card, and ALSA sets -1 again after the last.
    while (snd_card_next(&card) == 0 && card >= 0) {
        char* name = nullptr;
        char* longname = nullptr;
        snd_card_get_name(card, &name);
        snd_card_get_longname(card, &longname);
        // Both texts are taken over before the first `continue` below, so a skipped card leaks
        // neither.
        const std::string short_name = take(name), long_name = take(longname);
        snd_ctl_t* raw = nullptr;
        if (snd_ctl_open(&raw, ("hw:" + std::to_string(card)).c_str(), 0) < 0) continue;
        CtlPtr ctl(raw);
        if (snd_ctl_card_info(ctl.get(), card_info) < 0) continue;
        const std::string id = snd_ctl_card_info_get_id(card_info);
        const std::string sysfs = card_sysfs_path(card, sysfs_root, root);
        for (int device = -1; snd_ctl_pcm_next_device(ctl.get(), &device) == 0 && device >= 0;) {
            snd_pcm_info_set_device(info, static_cast<unsigned>(device));
            snd_pcm_info_set_subdevice(info, 0);
            snd_pcm_info_set_stream(info, SND_PCM_STREAM_CAPTURE);
            if (snd_ctl_pcm_info(ctl.get(), info) < 0) continue; // no capture on this device
            CaptureCandidate c;
            // The short name has to stay findable in the result: a long name that already holds it
            // is used alone, otherwise "A" and "B" become "A (B)".
            c.name = long_name.find(short_name) != std::string::npos
                         ? long_name
                         : short_name + " (" + long_name + ")";
            c.where = "hw:CARD=" + id + ",DEV=" + std::to_string(device);
            // The path is captured by value because the candidate outlives this pass of the loop.
            c.property = [sysfs](const char* key) -> std::optional<std::string> {
                if (std::string_view(key) == "sysfs.path" && !sysfs.empty()) return sysfs;
                return std::nullopt;
            };
            found.push_back(std::move(c));
        }
    }
    return found;
}

} // namespace kv
