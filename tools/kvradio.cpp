// SPDX-License-Identifier: MIT
// kvradio: the tuner from the command line, on the same driver as the window program.
//
//   kvradio [--no-audio] info              firmware version and tuned frequency
//   kvradio [--no-audio] tune FREQ         FREQ in MHz (101.5) or 10 kHz units (10150)
//   kvradio [--no-audio] seek up|down      the next station up or down the band
//   kvradio [--no-audio] step up|down      100 kHz up or down, wrapping at the band edges
//   kvradio [--no-audio] watch [--json] [--seconds N]
//                                          a line whenever the status changes, for N seconds
//                                          (or until Ctrl-C); with --json, a JSON object a line
//                                          for each RDS group that changed the station record
//   kvradio --help | --version             the usage, or the version, on standard output
//
// RDS texts are printed in UTF-8, read by the RDS character table or the system's code page as
// KELVO_RDS_CHARSET says (auto, rds, codepage; auto: the code page when it is Cyrillic or Greek).
// KELVO_RDS_REGION (auto, rds, rbds) sets the region: the programme type table until the station's
// ECC names its country, and the receiver's de-emphasis; auto takes it from the time zone.
//
// While the radio is open it follows the tuned programme to its alternative frequencies when the
// signal weakens (KELVO_AF_FOLLOW=0 turns that off); watch prints "af switch: F MHz -> G MHz"
// when it moves. Watch also tells of traffic announcements: "traffic: on air" when the tuned
// station starts one (TA set while TP is set), "traffic: F MHz (NAME)" when an other network it
// names does (with the frequency to hear it on, and its name in UTF-8, or its PI while the name has
// not come), and "traffic: over" once none is on air any more.
//
// Each call opens the radio, does its work, prints "frequency: F MHz" and closes the radio, which
// stores the station in the tuner. Exit codes: 0 done, 2 bad arguments (the usage on the error
// stream), 3 the audio path could not be built, 4 no tuner found; a failed open prints its
// reason first.

#include "base/version.h"
#include "device/kv_radio_device.h"
#include "proto/si47xx.h"
#include "rds/pi_code.h"
#include "rds/station_json.h"
#include "rds/traffic.h"
#include "text/code_page.h"
#include "text/rds_charset.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kExitBadArgs = 2;

constexpr const char* kUsage =
    "usage: kvradio [--no-audio] info\n"
    "       kvradio [--no-audio] tune FREQ   (MHz such as 101.5, or 10 kHz units such as 10150)\n"
    "       kvradio [--no-audio] seek up|down\n"
    "       kvradio [--no-audio] step up|down\n"
    "       kvradio [--no-audio] watch [--json] [--seconds N]\n"
    "       kvradio --help | --version\n";

int usage() {
    std::cerr << kUsage;
    return kExitBadArgs;
}

std::string mhz(std::int32_t freq) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%02d MHz", freq / 100, freq % 100);
    return buf;
}

// Parses "101.5" (MHz) or "10150" (10 kHz units) into 10 kHz units within the tuning range.
// False, with why in `why` when it is a number that cannot be tuned.
bool parse_freq(const std::string& text, std::uint32_t& out, std::string& why) {
    double v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || !std::isfinite(v)) return false;
    double units = v < 1000 ? std::nearbyint(v * 100) : v;
    if (units < kv::si47::kMinFreq || units > kv::si47::kMaxFreq) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%.2f MHz is outside %d.%02d..%d.%02d", units / 100,
                      kv::si47::kMinFreq / 100, kv::si47::kMinFreq % 100, kv::si47::kMaxFreq / 100,
                      kv::si47::kMaxFreq % 100);
        why = buf;
        return false;
    }
    if (units != std::floor(units)) return false;
    out = static_cast<std::uint32_t>(units);
    return true;
}

// Waits until the receiver has settled after a tune or seek, and takes its frequency into the
// status record, so that closing stores what is really tuned.
void wait_settled(kv::KVRadioDevice& dev, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::uint8_t resp[16];
    while (std::chrono::steady_clock::now() < deadline) {
        if (!dev.Si47_send_command(resp, kv::si47::FM_TUNE_STATUS, 0x00)) return;
        std::int32_t f = resp[2] << 8 | resp[3];
        if (resp[0] & kv::si47::STATUS_STCINT) {
            dev.Si47_send_command(resp, kv::si47::FM_TUNE_STATUS, kv::si47::TUNE_STATUS_INTACK);
            if (f != 0) dev.radio_data.freq = f;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::atomic<bool> interrupted{false};

// One status line: frequency, RSSI, SNR, stereo, blend, and both RDS texts quoted (in UTF-8).
std::string status_line(const kv::KVRadioDevice& dev, const kv::text::RdsTextReader& rds_text) {
    auto texts = dev.radio_data.texts();
    char buf[96];
    std::int32_t f = dev.radio_data.freq;
    std::snprintf(buf, sizeof buf, "freq=%d.%02d rssi=%d snr=%d stereo=%d blend=%d ", f / 100,
                  f % 100, dev.radio_data.rssi.load(), dev.radio_data.snr.load(),
                  dev.radio_data.stereo ? 1 : 0, dev.radio_data.stereo_blend.load());
    return std::string(buf) + "ps=\"" + rds_text.to_utf8(texts.ps) + "\" rt=\"" +
           rds_text.to_utf8(texts.rt) + "\"";
}

enum class WatchOutput : std::uint8_t { Status, Json };

// The traffic lines of watch, from the station record each time it changed. A flag not received
// yet (after a tune or a move to an alternative frequency) changes nothing.
class TrafficLines {
  public:
    std::vector<std::string> update(const kv::rds::StationRecord& record, std::uint32_t freq,
                                    const kv::text::RdsTextReader& rds_text) {
        std::vector<std::string> out;
        const bool before = tuned_ || !others_.empty();
        if (const auto tuned = kv::rds::announcement_on_air(record.tp, record.ta);
            tuned && *tuned != tuned_) {
            tuned_ = *tuned;
            if (tuned_) out.push_back("traffic: on air");
        }
        for (const auto& on : kv::rds::other_network_traffic(record, freq)) {
            const auto on_air = kv::rds::announcement_on_air(on.tp, on.ta);
            if (on_air == false) others_.erase(on.pi);
            // Told once there is somewhere to hear it.
            if (on_air != true || !on.freq || !others_.insert(on.pi).second) continue;
            std::string name = rds_text.to_utf8(on.ps.substr(0, on.ps.find_last_not_of(' ') + 1));
            if (name.empty()) name = kv::rds::pi_code_text(on.pi);
            out.push_back("traffic: " + mhz(static_cast<std::int32_t>(*on.freq)) + " (" + name +
                          ")");
        }
        if (before && !tuned_ && others_.empty()) out.push_back("traffic: over");
        return out;
    }

  private:
    bool tuned_ = false;
    std::set<std::uint16_t> others_; // the other networks told of as on air
};

int watch(kv::KVRadioDevice& dev, long seconds, WatchOutput output,
          const kv::text::RdsTextReader& rds_text) {
    std::signal(SIGINT, [](int) { interrupted = true; });
    std::signal(SIGTERM, [](int) { interrupted = true; });
    // JSON lines are made on the status thread, for each group that changed the station record,
    // and written here, so that a slow reader never holds up the status thread.
    std::mutex lines_mutex;
    std::deque<std::string> lines;
    if (output == WatchOutput::Json) {
        dev.set_rds_group_observer([&](const kv::rds::Group& group,
                                       const kv::rds::StationRecord& record) {
            const auto freq = static_cast<std::uint32_t>(std::max(0, dev.radio_data.freq.load()));
            std::string line = kv::rds::station_json(
                group, record, freq, [&](std::string_view s) { return rds_text.to_utf8(s); });
            std::lock_guard lock(lines_mutex);
            if (lines.size() < 10000) lines.push_back(std::move(line));
        });
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string last;
    std::uint32_t switches = dev.radio_data.af_switches;
    TrafficLines traffic;
    std::uint64_t station_changes = dev.radio_data.station_changes() - 1;
    auto flush_lines = [&] {
        std::deque<std::string> out;
        {
            std::lock_guard lock(lines_mutex);
            out.swap(lines);
        }
        for (const auto& l : out) std::cout << l << '\n';
        std::cout.flush();
    };
    while (!interrupted && (seconds < 0 || std::chrono::steady_clock::now() < end) && dev.opened) {
        // A move to an alternative frequency of the same programme gets a line of its own (not
        // among the JSON lines), before the status line that shows the new frequency.
        if (const std::uint32_t now = dev.radio_data.af_switches; now != switches) {
            switches = now;
            if (output == WatchOutput::Status)
                std::cout << "af switch: " << mhz(dev.radio_data.af_switched_from) << " -> "
                          << mhz(dev.radio_data.freq) << std::endl;
        }
        if (output == WatchOutput::Status && dev.radio_data.station_changes() != station_changes) {
            station_changes = dev.radio_data.station_changes();
            const auto freq = static_cast<std::uint32_t>(std::max(0, dev.radio_data.freq.load()));
            for (const auto& l : traffic.update(dev.radio_data.station(), freq, rds_text))
                std::cout << l << std::endl;
        }
        if (output == WatchOutput::Json) {
            flush_lines();
        } else if (std::string line = status_line(dev, rds_text); line != last) {
            std::cout << line << std::endl;
            last = line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (output == WatchOutput::Json) {
        dev.set_rds_group_observer({});
        flush_lines();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool audio = true;
    if (!args.empty() && args[0] == "--no-audio") {
        audio = false;
        args.erase(args.begin());
    }
    if (args.empty()) return usage();
    const std::string& cmd = args[0];
    if (cmd == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (cmd == "--version") {
        std::cout << kv::version_line("kvradio");
        return 0;
    }
    std::uint32_t freq = 0;
    bool up = false;
    long watch_seconds = -1;
    WatchOutput watch_output = WatchOutput::Status;
    if (cmd == "info") {
        if (args.size() != 1) return usage();
    } else if (cmd == "tune") {
        std::string why;
        if (args.size() != 2) return usage();
        if (!parse_freq(args[1], freq, why)) {
            if (!why.empty()) std::cerr << "kvradio: " << why << "\n";
            return usage();
        }
    } else if (cmd == "watch") {
        std::size_t at = 1;
        if (at < args.size() && args[at] == "--json") {
            watch_output = WatchOutput::Json;
            ++at;
        }
        if (args.size() == at + 2 && args[at] == "--seconds") {
            const std::string& n = args[at + 1];
            auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), watch_seconds);
            if (ec != std::errc() || p != n.data() + n.size() || watch_seconds < 0) return usage();
        } else if (args.size() != at) {
            return usage();
        }
    } else if (cmd == "seek" || cmd == "step") {
        if (args.size() != 2 || (args[1] != "up" && args[1] != "down")) return usage();
        up = args[1] == "up";
    } else {
        return usage();
    }

    // KELVO_RADIO_AUDIO chooses the audio path, KELVO_CAPTURE_DEVICE the capture device in place of
    // the tuner's own.
    kv::KVRadioDevice dev(kv::default_hid_backends(), audio
                                                          ? kv::make_audio_graph_from_environment()
                                                          : kv::make_silent_audio_graph());
    dev.set_capture_device(kv::capture_device_from_environment());
    dev.af_follow = kv::af_follow_from_environment();
    dev.af_settings.regional = kv::af_regional_from_environment();
    // The region (programme type table and de-emphasis) and the letters of the RDS texts, as
    // KELVO_RDS_REGION and KELVO_RDS_CHARSET set them (else the time zone and the code page).
    dev.rds_region = kv::region_setting_from_environment();
    const kv::text::RdsTextReader rds_text(kv::text::rds_charset_from_environment(),
                                           kv::text::CodePage::system());
    const kv::OpenResult result = dev.OpenFMRadio();
    if (result != kv::OpenResult::Ok) {
        // The reason names what is missing: "no tuner found", "the audio path could not be
        // built: no capture device named KELVO Radio", ...
        std::cerr << "kvradio: " << dev.last_failure() << "\n";
        return static_cast<int>(result);
    }

    using namespace std::chrono_literals;
    if (cmd == "watch") {
        watch(dev, watch_seconds, watch_output, rds_text);
        // The status thread closes the radio itself once the tuner stops answering.
        if (!dev.opened) std::cerr << "kvradio: the radio closed: " << dev.last_failure() << "\n";
        dev.CloseFMRadio();
        return 0;
    }
    if (cmd == "info") {
        wait_settled(dev, 1s);
        std::cout << "firmware version: " << dev.firmware_version << "\n";
    } else if (cmd == "tune") {
        wait_settled(dev, 1s);
        dev.tune(freq);
        wait_settled(dev, 1s);
    } else if (cmd == "seek") {
        wait_settled(dev, 1s);
        up ? dev.seek_up() : dev.seek_down();
        // A seek that goes all the way round the band takes about 12 s.
        wait_settled(dev, 20s);
    } else {
        wait_settled(dev, 1s);
        up ? dev.tune_up(10) : dev.tune_down(10);
        wait_settled(dev, 1s);
    }
    std::cout << "frequency: " << mhz(dev.radio_data.freq) << std::endl;
    dev.CloseFMRadio();
    return 0;
}
