// SPDX-License-Identifier: MIT
// rrhost: a stand-in car-PC front end. It offers "RideRunner.SDK" and the screen objects,
// creates the radio module "Kelvo.RRRadio", and drives it from a script or the console while its
// message loop runs. It also registers, unregisters and describes automation servers.

#include "automation/create_object.h"
#include "automation/registry.h"
#include "base/unique_fd.h"
#include "base/version.h"
#include "host/host_object.h"
#include "host/http/access.h"
#include "host/http/http_front_end.h"
#include "host/http/radio_screen.h"
#include "host/http/skin.h"
#include "host/http/state_feed.h"
#include "host/script.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace kv::automation;
using namespace kv::host;

// Turns the command line into Options, then does one registry or type library job, or runs the
// host on the current message loop. The host registers its SDK object, creates the plug-in, sets
// its folders and feeds it lines through a ScriptRunner. With --http, serve puts a RadioScreen and
// an HttpFrontEnd beside that runner, all on the same Screens, and keeps the loop running after
// the input ends. In both forms a StopSignals thread ends the work by calling quit on the loop.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The class identifier under which rrhost offers its host object.
constexpr Guid kHostClass{
    0x5E2B7C10, 0x4A1D, 0x4C3E, {0x9F, 0x60, 0x2D, 0x8B, 0x31, 0xA4, 0x7E, 0x52}};

const char* const kUsage =
    R"(usage: rrhost [OPTION ...]          creates "Kelvo.RRRadio" and runs a script or the console
       rrhost --register LIB         calls DllRegisterServer of the server library LIB
       rrhost --unregister LIB       calls DllUnregisterServer of the server library LIB
       rrhost --describe PROGID      prints the type library of the class PROGID

options:
  --var NAME=VALUE   the host variable NAME, which the plug-in reads as "=$NAME$" (repeatable)
  --vars FILE        host variables from FILE, one NAME=VALUE a line; '#' starts a comment
  --log FILE         appends the plug-in's "RRLOG" lines to FILE
  --verbose          also writes the "RRLOG" lines to standard error
  --config DIR       sets ConfigPath to DIR with a trailing /
  --cache DIR        sets CachePath to DIR with a trailing /
  --script FILE      reads the lines from FILE instead of standard input; SIGINT (Ctrl-C),
                     SIGTERM and SIGHUP end them as :quit does
  --http [ADDR:]PORT also serves the radio screen as a web page on ADDR (default 127.0.0.1) and
                     PORT (0: any free port), and prints its address with the token; rrhost then
                     starts the radio and makes it active, and serves until SIGINT or SIGTERM
                     (or :quit) even after its input ends
  --http-token TOKEN the token every request of the page must carry (default: a random one)
  --skin FILE        the page's skin (default: the one installed with rrhost)
  --help             prints this text
  --version          prints the version

The class registry is $KELVO_AUTOMATION_REGISTRY, else $XDG_DATA_HOME/kelvo/automation-registry,
else ~/.local/share/kelvo/automation-registry.
)";

enum class Mode { Run, Register, Unregister, Describe };

// An empty optional means the option was not given. The variables keep the order in which --var
// and --vars gave them, and run_host sets them in that order.
struct Options {
    Mode mode = Mode::Run;
    std::string target; // LIB or PROGID
    std::vector<std::pair<std::string, std::string>> variables;
    std::optional<std::string> log, config, cache, script;
    bool verbose = false;
    std::optional<std::string> http, http_token, skin;
};

int usage_error(const std::string& what) {
    std::cerr << "rrhost: " << what << "\n" << kUsage;
    return kExitUsage;
}

std::string with_separator(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// NAME=VALUE; false when there is no '=' or no name.
bool split_assignment(const std::string& text, std::pair<std::string, std::string>& out) {
    // Splits at the first '=', so "A=b=c" gives the name "A" and the value "b=c". "A=" is accepted
    // with an empty value, while "=x" is refused because its name is empty.
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    out = {text.substr(0, eq), text.substr(eq + 1)};
    return true;
}

// Reads a variables file into `options`; an error names the file and line.
std::optional<std::string> read_variables(const std::string& path, Options& options) {
    std::ifstream in(path);
    if (!in) return "cannot read " + path;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // getline removes only the newline, so a file with CRLF line ends would otherwise leave a
        // '\r' at the end of each value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        // Skipped lines still count in n, so the number in an error matches the file. A '#' starts
        // a comment only as the first character after any indent.
        if (first == std::string::npos || line[first] == '#') continue;
        std::pair<std::string, std::string> var;
        if (!split_assignment(line.substr(first), var))
            return path + ":" + std::to_string(n) + ": expected NAME=VALUE";
        options.variables.push_back(std::move(var));
    }
    return std::nullopt;
}

// Parses the command line into `o`; returns an exit code when the program is to end at once.
std::optional<int> parse(int argc, char** argv, Options& o) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool mode_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // This refers to the option itself: value() moves i on to the argument, but a keeps naming
        // the option, which the error messages rely on.
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like, so "--log --verbose" logs to a file
        // named "--verbose". Moving i makes the outer loop skip what was taken.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        // Gives nothing on success and the usage exit code on failure, which ends the parse
        // through stop. A second mode option is refused even when it repeats the first.
        auto set_mode = [&](Mode m) -> std::optional<int> {
            if (mode_given)
                return usage_error("give only one of --register, --unregister, --describe");
            auto v = value();
            if (!v) return usage_error(a + " needs an argument");
            o.mode = m;
            o.target = *v;
            mode_given = true;
            return std::nullopt;
        };
        std::optional<int> stop;
        if (a == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--version") {
            std::cout << kv::version_line("rrhost");
            return 0;
        } else if (a == "--register") {
            stop = set_mode(Mode::Register);
        } else if (a == "--unregister") {
            stop = set_mode(Mode::Unregister);
        } else if (a == "--describe") {
            stop = set_mode(Mode::Describe);
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--var" || a == "--vars" || a == "--log" || a == "--config" ||
                   a == "--cache" || a == "--script" || a == "--http" || a == "--http-token" ||
                   a == "--skin") {
            auto v = value();
            if (!v) return usage_error(a + " needs an argument");
            if (a == "--http") {
                o.http = *v;
            } else if (a == "--http-token") {
                if (v->empty() || v->find_first_of(" \t\r\n") != std::string::npos)
                    return usage_error("--http-token takes a token without blanks");
                o.http_token = *v;
            } else if (a == "--skin") {
                o.skin = *v;
            } else if (a == "--var") {
                std::pair<std::string, std::string> var;
                if (!split_assignment(*v, var)) return usage_error("--var takes NAME=VALUE");
                o.variables.push_back(std::move(var));
            } else if (a == "--vars") {
                // The file is read here and not after the parse, so its variables take their place
                // among the --var options before and after it.
                if (auto error = read_variables(*v, o)) return usage_error(*error);
            } else if (a == "--log") {
                o.log = *v;
            } else if (a == "--config") {
                o.config = with_separator(*v);
            } else if (a == "--cache") {
                o.cache = with_separator(*v);
            } else {
                o.script = *v;
            }
        } else {
            return usage_error("unknown argument \"" + a + "\"");
        }
        if (stop) return stop;
    }
    if ((o.http_token || o.skin) && !o.http)
        return usage_error("--http-token and --skin need --http");
    return std::nullopt;
}

// [ADDR:]PORT; ADDR may be a bracketed IPv6 address.
bool split_listen(const std::string& text, std::string& address, int& port) {
    std::string digits = text;
    address = "127.0.0.1";
    // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and "8080", and the
    // brackets are then removed. An address left empty, as in ":8080", is refused and does not
    // fall back to the default.
    if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        address = text.substr(0, colon);
        digits = text.substr(colon + 1);
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
            address = address.substr(1, address.size() - 2);
        if (address.empty()) return false;
    }
    // Allowing only digits, and at most five, keeps std::stoi from throwing: the largest value it
    // can meet is 99999, which the range check then refuses.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(digits);
    return port <= 65535;
}

// The page's files: beside rrhost in the build tree, else where an install puts them.
std::filesystem::path page_folder() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto dir = program.parent_path();
    if (std::filesystem::exists(dir / "http" / "index.html", ec)) return dir / "http";
    return (dir / KV_INSTALLED_PAGE).lexically_normal();
}

// SIGINT, SIGTERM and SIGHUP end the lines being run, and the web front end's loop. They are
// blocked in every thread and taken by one thread of their own, so the loop is told on a thread of
// its own choosing.
class StopSignals {
  public:
    // Create this before any thread that should inherit the blocked mask: pthread_sigmask changes
    // only the calling thread, and new threads copy its mask. serve therefore makes it before the
    // web front end. The loop must outlive this object, because the thread keeps a reference to
    // it.
    explicit StopSignals(MessageLoop& loop) {
        sigemptyset(&set_);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, s);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        // Writing to a socket or pipe whose reader has gone then returns an error instead of
        // ending the process.
        std::signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread([this, &loop] {
            // The wait is cut into 200 ms pieces so that the thread looks at done_ again; the
            // destructor's join therefore takes about that long at most.
            const timespec wait{0, 200'000'000};
            while (!done_) {
                if (sigtimedwait(&set_, nullptr, &wait) > 0) {
                    // Set before quit, so that whoever sees the loop end because of it can already
                    // read received() as true. The thread takes one signal and then ends.
                    received_ = true;
                    loop.quit();
                    return;
                }
            }
        });
    }
    ~StopSignals() {
        // Must be set before the join, which would otherwise wait for a signal that may never
        // come.
        done_ = true;
        thread_.join();
    }
    bool received() const { return received_; }

  private:
    sigset_t set_;
    std::atomic<bool> done_{false}, received_{false};
    std::thread thread_;
};

// Makes a bare name absolute when such a file exists in the current directory. A name with a
// slash, or one not found there, is passed on unchanged.
std::string library_argument(const std::string& lib) {
    std::error_code ec;
    if (lib.find('/') == std::string::npos && std::filesystem::exists(lib, ec))
        return std::filesystem::absolute(lib, ec).string();
    return lib;
}

int fail(const std::string& message) {
    std::cerr << "rrhost: " << message << std::endl;
    return kExitFailure;
}

int describe_class(const std::string& progid) {
    auto factory = get_class_object(progid);
    if (!factory) return fail(factory.error().message);
    const TypeLibraryDesc* lib = (*factory)->type_library();
    if (!lib) return fail("the class \"" + progid + "\" has no type library");
    std::cout << describe(*lib);
    return 0;
}

// The script or console with the web front end beside it; its radio screen is the one the script's
// `:screen` and `:select` act on too.
int serve(const Options& o, const ObjectRef<Dispatch>& plugin, HostObject& host, MessageLoop& loop,
          int fd, const std::string& source) {
    namespace web = kv::host::http;
    web::HttpOptions http;
    if (!split_listen(*o.http, http.address, http.port))
        return fail("--http takes [ADDR:]PORT, not \"" + *o.http + "\"");
    http.page_folder = page_folder();
    http.token = o.http_token ? *o.http_token : web::random_token();
    if (http.token.empty()) return fail("cannot make a random token");
    auto skin =
        web::load_skin(o.skin ? *o.skin : (http.page_folder / "default-skin.json").string());
    if (!skin) return fail(skin.error().message);
    // Must come before the skin is moved into the RadioScreen below.
    http.skin_json = skin->to_json();

    // The checks above can simply return. From here on the locals depend on each other and are
    // destroyed in reverse: the front end goes before the screen and the feed it was given, and
    // the signal thread goes last.
    StopSignals signals(loop);
    Screens screens;
    web::StateFeed feed;
    int status = 0;
    {
        web::RadioScreen screen(plugin, screens, host, std::move(*skin), feed, loop);
        web::HttpFrontEnd front_end(std::move(http), screen, feed, loop);
        // Listening comes first: a port in use ends rrhost before it takes the tuner.
        if (auto r = front_end.start(); !r) {
            // No line is run in this case, and the non-zero status also skips screen.stop below,
            // since screen.start was not called.
            status = fail(r.error().message);
        } else {
            screen.start(std::cerr);
            std::cout << front_end.address_line() << std::endl;
            ScriptRunner runner(plugin, screens, host, loop, std::cout, std::cerr, source);
            // Only the end of the input goes on to serve; :quit does not. A signal already
            // received must skip loop.run, because the signal thread calls quit once and nothing
            // would repeat it.
            if (runner.run(fd) == ScriptRunner::End::InputEnded && !signals.received()) loop.run();
        }
        front_end.stop();
        loop.run_pending(); // what the page asked for before the server stopped
        if (status == 0) screen.stop(std::cerr);
    }
    return status;
}

int run_host(const Options& o) {
    int fd = STDIN_FILENO;
    std::string source = "stdin";
    kv::base::UniqueFd script;
    if (o.script) {
        script.reset(::open(o.script->c_str(), O_RDONLY | O_CLOEXEC));
        if (!script.valid()) return fail("cannot read the script " + *o.script);
        fd = script.get();
        source = *o.script;
    }

    std::ofstream log;
    if (o.log) {
        log.open(*o.log, std::ios::app);
        if (!log) return fail("cannot open the log file " + *o.log);
    }

    MessageLoop& loop = MessageLoop::current();
    const WindowHandle main_window = loop.create_window();

    auto host = make_object<HostObject>(std::cout, o.log ? &log : nullptr,
                                        o.verbose ? &std::cerr : nullptr);
    for (const auto& [name, value] : o.variables) host->set_variable(name, value);
    ClassRegistration sdk = register_class_object(
        "RideRunner.SDK", kHostClass, make_object<SingletonFactory>(ObjectRef<Dispatch>(host)));

    int status = 0;
    {
        auto plugin = CreateObject("Kelvo.RRRadio");
        if (!plugin) {
            status = fail(plugin.error().message);
        } else {
            // Keeps the first error: when ConfigPath cannot be set, CachePath is not tried.
            std::optional<Error> error;
            if (o.config)
                if (auto r = put_member(*plugin, "ConfigPath", *o.config); !r) error = r.error();
            if (o.cache && !error)
                if (auto r = put_member(*plugin, "CachePath", *o.cache); !r) error = r.error();
            if (error) {
                status = fail("cannot set the plug-in's folders: " + error->message);
            } else if (o.http) {
                status = serve(o, *plugin, *host, loop, fd, source);
            } else {
                // A stop signal ends the lines as :quit does.
                StopSignals signals(loop);
                Screens screens;
                ScriptRunner runner(*plugin, screens, *host, loop, std::cout, std::cerr, source);
                // The reason for the end is ignored, as :quit, a signal and the end of the input
                // all lead to the same exit. Failed lines are printed but leave the status at 0.
                runner.run(fd);
            }
        }
    }
    // The block above has let go of the plug-in by now, on its failure paths too, since those set
    // status instead of returning. The host object thus stays registered for as long as rrhost
    // holds the plug-in.
    sdk.revoke();
    loop.destroy_window(main_window);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    // The test is for having a value, not for the value itself, so the 0 from --help ends the
    // program here too.
    if (auto exit_code = parse(argc, argv, options)) return *exit_code;
    switch (options.mode) {
    case Mode::Register: {
        const std::string lib = library_argument(options.target);
        auto r = register_server_library(lib);
        if (!r) return fail(r.error().message);
        std::cout << "registered " << lib << std::endl;
        return 0;
    }
    case Mode::Unregister: {
        const std::string lib = library_argument(options.target);
        auto r = unregister_server_library(lib);
        if (!r) return fail(r.error().message);
        std::cout << "unregistered " << lib << std::endl;
        return 0;
    }
    case Mode::Describe:
        return describe_class(options.target);
    case Mode::Run:
        return run_host(options);
    }
    return 0;
}
