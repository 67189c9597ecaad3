// SPDX-License-Identifier: MIT
#pragma once
// Serves one emulated tuner on the virtual bus (see proto/virtual_bus.h): its report socket, one
// client at a time, and a control socket that takes one text command a line. A tuner whose reports
// travel elsewhere (a USB gadget: sim/usb_gadget.h) keeps only the control socket here, and its
// unplug and replug go through the plug switch it is given.
//
// Control commands, each answered by one line starting with "ok" or "error":
//   status                 ok freq=F seek=0|1 antenna=0|1 powered=0|1 volume=V client=0|1
//                          plugged=0|1 hung=0|1 reports=N slow=MS pi=PPPP|- deemphasis=50|75
//   unplug | replug        the tuner vanishes from the bus (its client is cut off) or comes back;
//                          through the plug switch when there is one ("error WHY" when it fails)
//   hang | unhang          stop answering reports, or answer again
//   slow MS                hold each answer MS milliseconds (0..600000), in order; slow 0 ends it
//   wrong-echo [N]         the next N answers (default 1) echo the wrong code in byte 1
//   audio-lost             the next antenna query reports a lost audio path
//   rds-error-rate X       each RDS block is received in error with probability X (0..1)
//   signal FREQ RSSI SNR   from the next measurement on, the station on FREQ (10 kHz units) is
//                          received at RSSI dBuV and SNR dB (0..127 each), over its band entry
//                          and route
//   ta FREQ 0|1            the station on FREQ clears or sets its traffic announcement flag (TA),
//                          in its own groups and in the 14B groups of the stations naming it
//   pty FREQ N             the station on FREQ sends programme type N (0..31) from now on
// Anything else answers "error unknown command".

#include "sim/tuner_model.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kv::sim {

// Where the tuner's reports travel.
enum class Reports : std::uint8_t {
    OnBus,     // the report socket on the bus folder
    Elsewhere, // another transport's: no report socket is made
};

// Unplugs the tuner (`plugged` false) or plugs it in again; false, with why in `error` when that
// is not null, when it could not be plugged in.
using PlugSwitch = std::function<bool(bool plugged, std::string* error)>;

class BusServer {
  public:
    BusServer(TunerModel& model, std::string bus_dir, std::string label,
              Reports reports = Reports::OnBus);
    ~BusServer();
    BusServer(const BusServer&) = delete;
    BusServer& operator=(const BusServer&) = delete;

    // Creates the sockets and starts serving. False, with a message, when it cannot.
    bool start(std::string* error);
    // Stops serving and removes the sockets.
    void stop();

    std::string report_socket_path() const;
    std::string control_socket_path() const;

    void unplug();
    void replug();
    // Runs one control command, as the control socket would.
    std::string control(std::string_view line);

    // With Reports::Elsewhere: what unplug and replug do besides telling the model. Called on the
    // serving thread.
    void set_plug_switch(PlugSwitch plug);
    // Called on the serving thread after the tuner was unplugged or plugged back in.
    void on_plug_change(std::function<void(bool plugged)> callback);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Sends one control command to the control socket at `path` and reads its answer line (without
// the line end); nullopt, with the reason in `error`, when the socket cannot be reached or the
// command not sent.
std::optional<std::string> send_control(const std::string& path, const std::string& command,
                                        std::string* error);

} // namespace kv::sim
