// SPDX-License-Identifier: MIT
#pragma once
// Serves one emulated tuner on the virtual bus (see proto/virtual_bus.h): its report socket, one
// client at a time, and a control socket that takes one text command a line.
//
// Control commands, each answered by one line starting with "ok" or "error":
//   status                 ok freq=F seek=0|1 antenna=0|1 powered=0|1 volume=V client=0|1
//                          plugged=0|1 hung=0|1 reports=N slow=MS
//   unplug | replug        the tuner vanishes from the bus (its client is cut off) or comes back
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

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kv::sim {

class BusServer {
  public:
    BusServer(TunerModel& model, std::string bus_dir, std::string label);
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

    // Called on the serving thread after the tuner was unplugged or plugged back in.
    void on_plug_change(std::function<void(bool plugged)> callback);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kv::sim
