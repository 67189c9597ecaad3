// SPDX-License-Identifier: MIT
// Command strings and host actions from the input, one a line, through the plug-in's dispatch:
//   >N      shows screen N (0 the radio screen, 1 the menu, 2 the keyboard)
//   #TEXT   types TEXT on the keyboard
//   @N      selects row N of the shown screen's list
//   $N=V    sets the host variable N to V
//   ~N      lets N milliseconds pass (the timers tick), a minute at most in all per input
//   ?NAME   asks for the label, the indicator and the slider NAME
//   else    the line goes to ProcessCommand
// Nothing may crash, no failure may escape the dispatch, and the store stays whole.

#include "plugin_harness.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

using namespace kv::plugin;
using namespace kv::automation;
namespace fs = std::filesystem;

namespace {

long number(std::string_view s) {
    long v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Calls `member` through the dispatch; a failure is fine, an escaping exception is not (the
// dispatch would abort the process then).
Result<Variant> call(RRRadio& radio, const char* member, std::vector<Variant>& args) {
    auto id = radio.id_of_name(member);
    kv::fuzz::check(id.ok(), "the member exists");
    return radio.invoke(*id, InvokeKind::Method, args);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kv::fuzz::PluginHarness::get().reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& h = kv::fuzz::PluginHarness::get();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    int lines = 0;
    // Time for the timers: beyond a minute an input only repeats the ticks it has seen.
    long time_left_ms = 60000;
    while (!input.empty() && ++lines <= 64) {
        const std::size_t eol = input.find('\n');
        const std::string_view line = input.substr(0, eol);
        input.remove_prefix(eol == std::string_view::npos ? input.size() : eol + 1);
        const std::string_view rest = line.empty() ? line : line.substr(1);
        const char kind = line.empty() ? '\0' : line.front();

        if (kind == '>') {
            const char* skins[] = {"radio_player.skin", "menu.skin", "osk.skin"};
            h.screens->show(skins[static_cast<unsigned long>(number(rest)) % 3]);
        } else if (kind == '#') {
            h.screens->keyboard().text_field().text = std::string(rest);
        } else if (kind == '@') {
            h.screens->current().list().value = static_cast<std::int16_t>(number(rest));
        } else if (kind == '$') {
            const std::size_t eq = rest.find('=');
            h.host->set_variable(std::string(rest.substr(0, eq)),
                                 eq == std::string_view::npos ? ""
                                                              : std::string(rest.substr(eq + 1)));
        } else if (kind == '~') {
            const long ms = std::min(std::abs(number(rest) % 60001), time_left_ms);
            time_left_ms -= ms;
            MessageLoop::current().run_for(std::chrono::milliseconds(ms));
        } else if (kind == '?') {
            for (const char* member : {"ReturnLabel", "ReturnIndicatorEx", "ReturnSlider"}) {
                std::vector<Variant> args{Variant(rest)};
                if (std::string_view(member) == "ReturnLabel") args.emplace_back("");
                (void)call(*h.radio, member, args);
            }
        } else {
            std::vector<Variant> args{Variant(line),
                                      Variant(ObjectRef<Dispatch>(&h.screens->current()))};
            auto r = call(*h.radio, "ProcessCommand", args);
            if (r) {
                auto code = to_i2(*r);
                kv::fuzz::check(code.ok() && (*code == 0 || *code == 2), "a result of 0 or 2");
            }
            kv::fuzz::check(args[0] == Variant(line), "CMD is not changed");
        }
        h.check_store();
    }
    h.reset();
    return 0;
}
