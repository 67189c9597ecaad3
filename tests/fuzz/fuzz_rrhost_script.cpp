// SPDX-License-Identifier: MIT
// rrhost script lines from the input, one a line, run by the host's script runner against the
// plug-in on the stand-in radio library: member calls and writes with any arguments, and the
// host's own ":" commands. Nothing may crash or escape the runner, and the preset store stays
// whole. The plug-in, the library and the host are made once (see plugin_harness.h).

#include "host/script.h"
#include "plugin_harness.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace {

// The milliseconds a ":sleep" line asks for; 0 for other lines.
long long sleep_ms(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, 6) != ":sleep") return 0;
    const std::string rest(line.substr(6, 32));
    return std::max(0LL, std::strtoll(rest.c_str(), nullptr, 10));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kv::fuzz::PluginHarness::get().reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& h = kv::fuzz::PluginHarness::get();
    std::ostringstream out, err;
    kv::host::ScriptRunner runner(kv::automation::ObjectRef<kv::automation::Dispatch>(h.radio),
                                  *h.screens, *h.host, kv::automation::MessageLoop::current(), out,
                                  err, "fuzz");
    std::string_view input(reinterpret_cast<const char*>(data), size);
    int lines = 0;
    // Time for the timers: beyond a minute in all an input only repeats the ticks it has seen,
    // so a ":sleep" past that is skipped.
    long long time_left_ms = 60000;
    while (!input.empty() && ++lines <= 64) {
        const std::size_t eol = input.find('\n');
        const std::string_view line = input.substr(0, eol);
        input.remove_prefix(eol == std::string_view::npos ? input.size() : eol + 1);
        const long long ms = sleep_ms(line);
        if (ms > time_left_ms) continue;
        time_left_ms -= ms;
        const bool go_on = runner.execute(line);
        h.check_store();
        if (!go_on) break;
    }
    h.reset();
    return 0;
}
