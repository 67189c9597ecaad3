// SPDX-License-Identifier: MIT
#pragma once
// rrhost's script and console language, one line at a time.
//
//   MEMBER [ARG ...]     calls the plug-in's member by name (a method or a property read)
//   MEMBER = VALUE       writes the property MEMBER
//   :sleep MS            runs the message loop for MS milliseconds
//   :screen SKIN         radio_player.skin, menu.skin or osk.skin goes as `frm` from now on
//   :select ROW          selects ROW (0-based) in the current screen's list
//   :type TEXT           puts TEXT (the rest of the line) in the keyboard's entry field
//   :var NAME VALUE      sets the host variable NAME to VALUE (the rest of the line)
//   :list                prints the current screen's list rows
//   :quit                ends
//   # ...                a comment; empty lines are skipped too
//
// Arguments are numbers (-1 and 0 for Booleans) and "quoted strings" (with \" \\ \n \t).
// A parameter that takes an object, such as `frm`, is given the current screen without being
// written. A call prints `MEMBER(args) = result`, then `  NAME = VALUE` for every by-reference
// argument the call changed; a failed call prints `MEMBER(args) failed: MESSAGE`. A write
// prints `MEMBER = VALUE` or `MEMBER = VALUE failed: MESSAGE`. A line that cannot be read is
// reported on the error stream as `SOURCE:LINE: what is wrong`; the script goes on either way.

#include "automation/message_loop.h"
#include "host/host_object.h"

#include <ostream>
#include <string>
#include <string_view>

namespace kv::host {

class ScriptRunner {
  public:
    ScriptRunner(ObjectRef<kv::automation::Dispatch> plugin, Screens& screens, HostObject& host,
                 kv::automation::MessageLoop& loop, std::ostream& out, std::ostream& err,
                 std::string source);

    // Runs one line; false when the script is to end (":quit", or the loop was told to quit).
    bool execute(std::string_view line);
    enum class End { InputEnded, Quit };
    // Runs the lines read from `fd` until its end or the script ends (":quit", or the loop was
    // told to quit), running the message loop while it waits for input.
    End run(int fd);

  private:
    void call(const std::string& member, std::vector<Variant> args, const std::string& shown);
    void put(const std::string& member, Variant value);
    bool host_line(std::string_view line);
    void list() const;
    // Reports a line that cannot be run; true, for the script goes on.
    bool complain(const std::string& what);

    ObjectRef<kv::automation::Dispatch> plugin_;
    Screens& screens_;
    HostObject& host_;
    kv::automation::MessageLoop& loop_;
    std::ostream& out_;
    std::ostream& err_;
    std::string source_;
    std::size_t line_no_ = 0;
};

} // namespace kv::host
