// SPDX-License-Identifier: MIT
#include "host/script.h"

#include "automation/type_library.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <unistd.h>

namespace kv::host {

using namespace kv::automation;

namespace {

// Reads lines from a descriptor and turns each into one action: a ':' line goes to host_line, a
// name followed by '=' writes a plug-in member, and another name calls or reads one. run splits
// the input and keeps the message loop turning while it waits for more. execute and host_line
// share one convention: true means go on with the next line, false means end. The Screens object
// belongs to the caller, and what a line changes there is what later calls are given.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

void skip_spaces(std::string_view& s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
}

std::string_view trim(std::string_view s) {
    skip_spaces(s);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Takes the word off the front of s but leaves the blank after it, which text_argument in
// host_line counts on. The result views the caller's text and is empty when no word is left.
std::string_view next_word(std::string_view& s) {
    skip_spaces(s);
    std::size_t n = 0;
    while (n < s.size() && !is_space(s[n])) ++n;
    auto w = s.substr(0, n);
    s.remove_prefix(n);
    return w;
}

Error syntax(std::string message) {
    return make_error(ErrorCode::Failed, std::move(message));
}

// One argument at the front of `s`: a quoted string or a number.
Result<Variant> parse_value(std::string_view& s) {
    skip_spaces(s);
    if (s.empty()) return syntax("a value is missing");
    if (s.front() == '"') {
        std::string text;
        std::size_t i = 1;
        for (;; ++i) {
            if (i >= s.size()) return syntax("a string has no closing quote");
            char c = s[i];
            if (c == '"') break;
            if (c == '\\') {
                if (++i >= s.size()) return syntax("a string has no closing quote");
                switch (s[i]) {
                case 'n':
                    c = '\n';
                    break;
                case 't':
                    c = '\t';
                    break;
                case '"':
                case '\\':
                    c = s[i];
                    break;
                default:
                    return syntax(std::string("unknown escape \\") + s[i] + " in a string");
                }
            }
            text.push_back(c);
        }
        s.remove_prefix(i + 1);
        // Without this test "a"5 would pass as two arguments with no blank between them.
        if (!s.empty() && !is_space(s.front())) return syntax("a string must end its argument");
        return Variant(std::move(text));
    }
    const std::string_view word = next_word(s);
    auto number = parse_number(word);
    if (!number)
        return syntax("cannot read the argument " + std::string(word) +
                      " (give numbers, -1 or 0 for Booleans, or \"quoted text\")");
    // Gives a whole number the smallest type that holds it: 5 becomes 16-bit and 40000 becomes
    // 32-bit. A word with a point or an exponent, or one such as 3000000000 that does not fit 32
    // bits, keeps the value from parse_number.
    if (word.find_first_of(".eE") == std::string_view::npos) {
        std::string_view digits = word;
        // std::from_chars does not accept a leading '+'.
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        long long i = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), i);
        if (ec == std::errc() && end == digits.data() + digits.size()) {
            if (i >= std::numeric_limits<std::int16_t>::min() &&
                i <= std::numeric_limits<std::int16_t>::max())
                return Variant(static_cast<std::int16_t>(i));
            if (i >= std::numeric_limits<std::int32_t>::min() &&
                i <= std::numeric_limits<std::int32_t>::max())
                return Variant(static_cast<std::int32_t>(i));
        }
    }
    return Variant(*number);
}

bool is_member_name(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

} // namespace

ScriptRunner::ScriptRunner(ObjectRef<Dispatch> plugin, Screens& screens, HostObject& host,
                           MessageLoop& loop, std::ostream& out, std::ostream& err,
                           std::string source)
    : plugin_(std::move(plugin)), screens_(screens), host_(host), loop_(loop), out_(out), err_(err),
      source_(std::move(source)) {}

// Returns true so that a caller can report and go on in one statement; a faulty line does not end
// the script.
bool ScriptRunner::complain(const std::string& what) {
    err_ << source_ << ":" << line_no_ << ": " << what << std::endl;
    return true;
}

bool ScriptRunner::execute(std::string_view raw) {
    ++line_no_;
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') return true;
    if (line.front() == ':') return host_line(line);

    std::string_view rest = line;
    const std::string member(next_word(rest));
    if (!is_member_name(member)) {
        complain("expected a member name, found \"" + member + "\"");
        return true;
    }
    skip_spaces(rest);
    // The '=' must stand alone: "Name = 5" is a write, "Name =5" is taken as a call with an
    // argument, and "Name=5" has already failed as a member name. The size test keeps rest[1] in
    // range when '=' ends the line.
    if (!rest.empty() && rest.front() == '=' && (rest.size() == 1 || is_space(rest[1]))) {
        rest.remove_prefix(1);
        auto value = parse_value(rest);
        if (!value) return complain(value.error().message);
        if (!trim(rest).empty()) return complain("a write takes one value");
        put(member, std::move(*value));
        return true;
    }
    std::vector<Variant> args;
    std::string shown;
    // Every argument is parsed before the call, so a mistake in the last one means that nothing is
    // invoked.
    while (!trim(rest).empty()) {
        auto value = parse_value(rest);
        if (!value) return complain(value.error().message);
        // Rendered before the value is moved away; args.empty() also still tells here whether a
        // comma is needed.
        shown += (args.empty() ? "" : ", ") + render(*value, &screens_);
        args.push_back(std::move(*value));
    }
    call(member, std::move(args), shown);
    return true;
}

void ScriptRunner::call(const std::string& member, std::vector<Variant> given,
                        const std::string& shown) {
    const std::string head = member + "(" + shown + ")";
    auto id = plugin_->id_of_name(member);
    if (!id) {
        out_ << head << " failed: " << id.error().message << std::endl;
        return;
    }
    // Object parameters get the current screen; the written arguments fill the others in order.
    const MemberDesc* desc = nullptr;
    if (const InterfaceDesc* iface = plugin_->type_info())
        desc = find_member(*iface, *id, kCallOrGet);
    std::vector<Variant> args;
    std::size_t next = 0;
    if (desc) {
        // For parameters (Object, Integer, Object) and the single written argument 5 this builds
        // screen, 5, screen. Without a description the arguments go through just as written.
        for (const ParamDesc& p : desc->params) {
            if (p.type.type == VarType::Object)
                args.emplace_back(ObjectRef<Dispatch>(&screens_.current()));
            else if (next < given.size())
                args.push_back(given[next++]);
        }
    }
    while (next < given.size()) args.push_back(given[next++]);

    // invoke can write to its arguments, so a copy is kept to show just those that changed.
    const std::vector<Variant> before = args;
    auto result = plugin_->invoke(*id, kCallOrGet, args);
    if (!result) {
        out_ << head << " failed: " << result.error().message << std::endl;
        return;
    }
    out_ << head << " = " << render(*result, &screens_) << std::endl;
    for (std::size_t k = 0; k < args.size(); ++k) {
        if (args[k] == before[k]) continue;
        const std::string name = desc && k < desc->params.size()
                                     ? std::string(desc->params[k].name)
                                     : "argument " + std::to_string(k + 1);
        out_ << "  " << name << " = " << render(args[k], &screens_) << std::endl;
    }
}

void ScriptRunner::put(const std::string& member, Variant value) {
    const std::string head = member + " = " + render(value, &screens_);
    auto r = put_member(plugin_, member, std::move(value));
    if (!r)
        out_ << head << " failed: " << r.error().message << std::endl;
    else
        out_ << head << std::endl;
}

bool ScriptRunner::host_line(std::string_view line) {
    line.remove_prefix(1);
    std::string_view rest = line;
    const std::string command(next_word(rest));
    // Accepts the rest of the line only as one whole number in lo..hi: "12x" fails because the
    // parse stops before the end.
    auto integer = [&](long long lo, long long hi) -> std::optional<long long> {
        const std::string_view word = trim(rest);
        long long v = 0;
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
        if (word.empty() || ec != std::errc() || end != word.data() + word.size() || v < lo ||
            v > hi)
            return std::nullopt;
        return v;
    };
    // The text after the command and the one blank that separates it.
    auto text_argument = [&]() -> std::string {
        // Only one blank is dropped, so further blanks before the text are kept. Those at the end
        // are already gone, since execute trims the line.
        std::string_view t = rest;
        if (!t.empty() && is_space(t.front())) t.remove_prefix(1);
        while (!t.empty() && t.back() == '\r') t.remove_suffix(1);
        return std::string(t);
    };

    if (command == "sleep") {
        auto ms = integer(0, 24LL * 3600 * 1000);
        if (!ms) return complain(":sleep takes a number of milliseconds");
        // The message loop runs during the wait, and a quit in that time ends the script.
        return loop_.run_for(std::chrono::milliseconds(*ms)) != RunResult::Quit;
    }
    if (command == "screen") {
        const std::string skin(trim(rest));
        if (!screens_.show(skin))
            complain("unknown screen \"" + skin + "\" (radio_player.skin, menu.skin or osk.skin)");
        return true;
    }
    if (command == "select") {
        auto row = integer(std::numeric_limits<std::int16_t>::min(),
                           std::numeric_limits<std::int16_t>::max());
        if (!row) return complain(":select takes a row number");
        screens_.current().list().value = static_cast<std::int16_t>(*row);
        return true;
    }
    if (command == "type") {
        screens_.keyboard().text_field().text = text_argument();
        return true;
    }
    if (command == "var") {
        const std::string name(next_word(rest));
        if (name.empty()) return complain(":var takes a name and a value");
        // next_word stopped at the blank after the name, so the rest, inner blanks included, is
        // the value; ":var X" sets an empty one.
        host_.set_variable(name, text_argument());
        return true;
    }
    if (command == "list") {
        if (!trim(rest).empty()) return complain(":list takes nothing");
        list();
        return true;
    }
    if (command == "quit") return false;
    complain("unknown host command \":" + command + "\"");
    return true;
}

void ScriptRunner::list() const {
    Screen& s = screens_.current();
    out_ << s.skin() << " list, " << s.list().rows.size() << " rows, value " << s.list().value
         << std::endl;
    // No row gets the mark when the value lies outside the list. The cast to long lets a negative
    // value be compared without turning into a large unsigned one.
    for (std::size_t i = 0; i < s.list().rows.size(); ++i)
        out_ << (static_cast<long>(i) == s.list().value ? "> " : "  ") << i << ": "
             << s.list().rows[i] << std::endl;
}

// Gives Quit for :quit or a loop told to quit, and InputEnded at the end of the input or after a
// read error. serve relies on the difference to decide whether to go on serving.
ScriptRunner::End ScriptRunner::run(int fd) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
        // Lines already buffered are used up before the next read, since one chunk may hold
        // several lines or only part of one.
        const std::size_t eol = buffer.find('\n');
        if (eol != std::string::npos) {
            const std::string line = buffer.substr(0, eol);
            buffer.erase(0, eol + 1);
            if (!execute(line)) return End::Quit;
            loop_.run_pending();
            continue;
        }
        // Waits in the message loop and not in read, so that messages are handled while there is
        // no input.
        if (loop_.run_until_readable(fd) == RunResult::Quit) return End::Quit;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            complain(std::string("cannot read: ") + std::strerror(errno));
            return End::InputEnded;
        }
        if (n == 0) {
            // A last line without a newline is still in buffer and is run too.
            if (!buffer.empty() && !execute(buffer)) return End::Quit;
            return End::InputEnded;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace kv::host
