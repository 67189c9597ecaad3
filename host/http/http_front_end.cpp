// SPDX-License-Identifier: MIT
#include "host/http/http_front_end.h"

#include "host/http/commands.h"

#include <chrono>
#include <fstream>
#include <future>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <sys/socket.h>

namespace kv::host::http {

using kv::automation::ErrorCode;
using kv::automation::make_error;
using kv::automation::Result;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// How long a request waits for the plug-in's thread before it gets 503.
constexpr auto kPluginTimeout = 5s;
// A comment line keeps an idle event stream (and the page's watch on it) alive.
constexpr auto kKeepAlive = 10s;
// The page's threads: event streams each hold one while open.
constexpr std::size_t kThreads = HttpFrontEnd::kMaxEventStreams + 6;

// The defaults make `Answer{}` a 200 with an empty JSON object, which the POST routes send when
// there is nothing to report. For those routes an Answer is made on the plug-in's thread and
// carried back to the server's thread, so it holds plain values and no reference to the request or
// response.
struct Answer {
    int status = 200;
    std::string body = "{}";
};

// The message goes through the JSON library, which escapes the quotes that many of these messages
// hold around a member's name.
Answer error_answer(int status, const std::string& message) {
    return {status, json{{"error", message}}.dump()};
}

void send(httplib::Response& res, const Answer& a) {
    res.status = a.status;
    res.set_content(a.body, "application/json");
}

// The body of a POST as a JSON object, or the 400 that says why not.
std::optional<json> body_object(const httplib::Request& req, Answer& refusal) {
    // A missing header reads as an empty text and gets the 415 below, like a wrong type. Only the
    // first 16 characters are compared, the length of "application/json", so that
    // "application/json; charset=utf-8" passes too.
    const std::string type = req.get_header_value("Content-Type");
    if (type.substr(0, 16) != "application/json") {
        refusal = error_answer(415, "the body must be application/json");
        return std::nullopt;
    }
    // With the last argument false the parser does not throw on bad input but returns a discarded
    // value, which the next test turns into a 400.
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
        refusal = error_answer(400, "the body is not valid JSON");
        return std::nullopt;
    }
    if (!body.is_object()) {
        refusal = error_answer(400, "the body must be a JSON object");
        return std::nullopt;
    }
    return body;
}

// An integer member in [lo, hi], or the 400 that says why not.
std::optional<int> integer_member(const json& body, const char* key, int lo, int hi,
                                  Answer& refusal) {
    auto it = body.find(key);
    // The order of the tests matters: the number is read only once the member is known to exist
    // and to be an integer. 3.0 counts as a floating-point number and is refused. The range is
    // tested on the long long, before narrowing, as 4294967297 cut to an int would pass for 1.
    if (it == body.end() || !it->is_number_integer() || it->get<long long>() < lo ||
        it->get<long long>() > hi) {
        refusal = error_answer(400, std::string("\"") + key + "\" must be a whole number from " +
                                        std::to_string(lo) + " to " + std::to_string(hi));
        return std::nullopt;
    }
    return static_cast<int>(it->get<long long>());
}

// A missing member and one of another type get the same 400. An empty string is accepted here;
// callers with further rules test the text themselves.
std::optional<std::string> text_member(const json& body, const char* key, Answer& refusal) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) {
        refusal = error_answer(400, std::string("\"") + key + "\" must be a string");
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Gives nothing only when the file cannot be opened; an empty file gives an empty string. Binary
// mode keeps the bytes as they are on disk.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Only keeps what it is given; files, port and thread come with start(). The screen, the feed and
// the loop are held by reference and must outlive this object.
HttpFrontEnd::HttpFrontEnd(HttpOptions options, RadioScreen& screen, StateFeed& feed,
                           kv::automation::MessageLoop& loop)
    : options_(std::move(options)), screen_(screen), feed_(feed), loop_(loop) {}

// The listening thread and the route handlers use `this`, so they have to be over before the
// members go. Destroying a std::thread that is still joinable would also end the program.
HttpFrontEnd::~HttpFrontEnd() {
    stop();
}

// Useful only after start() has succeeded, as port_ is 0 until then; with option port 0 it shows
// the port the system chose. An IPv6 address has colons of its own, so brackets keep it apart from
// the port. The token stands after the '#', a part that browsers keep to themselves and do not
// send with the request.
std::string HttpFrontEnd::address_line() const {
    const bool v6 = options_.address.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + options_.address + "]" : options_.address;
    return "http://" + host + ":" + std::to_string(port_) + "/#token=" + options_.token;
}

Result<void> HttpFrontEnd::start() {
    // The whole set of files the server can hand out. They are read into memory once, so no
    // request path ever reaches the disk, and a changed file shows only after the next start.
    const std::pair<const char*, const char*> files[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"texts.js", "text/javascript; charset=utf-8"},
        {"app.js", "text/javascript; charset=utf-8"},
        {"style.css", "text/css; charset=utf-8"},
        {"icon.svg", "image/svg+xml"},
    };
    for (const auto& [name, type] : files) {
        // A file that cannot be read ends start() here, before any port is bound.
        auto body = read_file(options_.page_folder / name);
        if (!body)
            return make_error(ErrorCode::Failed, "cannot read the page's file " +
                                                     (options_.page_folder / name).string());
        files_[std::string("/") + name] = {type, std::move(*body)};
    }
    files_["/"] = files_["/index.html"];
    // Browsers ask for it whether or not the page names an icon.
    files_["/favicon.ico"] = files_["/icon.svg"];

    server_ = std::make_unique<httplib::Server>();
    // The server owns the pool this returns. With kMaxEventStreams at 6 it has 12 threads, so six
    // are left for ordinary requests while every stream is open.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server_->set_payload_max_length(kMaxBody);
    // In seconds. An idle connection holds one of the pool's threads until this runs out, so a
    // long time here would starve other requests.
    server_->set_keep_alive_timeout(5);
    // The library's default adds SO_REUSEPORT, with which a second rrhost (or any program of the
    // same user) could listen on the same port and take part of the pages' requests. A restart
    // still binds at once: SO_REUSEADDR lets it past the old connections' TIME_WAIT.
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Needs files_ filled, as it registers one route for each entry, and must come before the
    // thread below starts serving.
    routes();

    int port = options_.port;
    // bind_to_any_port returns the port it got, bind_to_port only whether it worked; both kinds of
    // failure become -1 for the one test below.
    if (port == 0) {
        port = server_->bind_to_any_port(options_.address);
        if (port <= 0) port = -1;
    } else if (!server_->bind_to_port(options_.address, port)) {
        port = -1;
    }
    if (port < 0)
        return make_error(ErrorCode::Failed, "cannot listen on " + options_.address + ":" +
                                                 std::to_string(options_.port) +
                                                 " (in use, or not an address of this machine)");
    // port_ and host_check_ must be set before the thread starts, because the pre-routing handler
    // reads host_check_ on the first request. The check gets the port really bound, not
    // options_.port, which may be 0.
    port_ = port;
    host_check_ = std::make_unique<HostCheck>(options_.address, port_);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return {};
}

// The order counts: the feed closes so that waiting streams wake, then they get time to finish,
// then the server stops and its thread is joined. It also works when start() failed or never ran,
// as server_ and thread_ are tested first. Called on the loop's own thread, it may have to wait
// until a handler in on_plugin_thread gives up after kPluginTimeout, since the loop cannot run
// that handler's job meanwhile.
void HttpFrontEnd::stop() {
    feed_.close();
    // Each event stream ends whole (its last chunk) at its next turn, but only while the server
    // runs: a stream that had just sent a state when the server stopped would be cut off without
    // it. The streams are given up to two seconds, as a page that no longer reads may hold one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (streams_.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

void HttpFrontEnd::routes() {
    httplib::Server& s = *server_;

    // Every answer: nothing cached, nothing framed, no scripts or styles from elsewhere.
    s.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
    });

    // Runs before every route, the page's files included. Handled sends the response as it stands
    // and skips the routes; Unhandled lets the request go on to them.
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        using R = httplib::Server::HandlerResponse;
        // A foreign host name can be made to resolve to this machine, and a browser would then
        // treat the server as part of that site. The Host header still carries the foreign name,
        // which is what gives it away.
        const std::string host = req.get_header_value("Host");
        if (!host_check_->host_allowed(host)) {
            send(res, error_answer(403, "refused: the Host \"" + host + "\" is not this server"));
            return R::Handled;
        }
        // Browsers leave Origin out of many same-origin requests, and other programs seldom send
        // it, so its absence is no reason to refuse; /api/ requests still need the token.
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (!host_check_->origin_allowed(origin)) {
                send(res, error_answer(403, "refused: a page of \"" + origin +
                                                "\" may not use this radio"));
                return R::Handled;
            }
        }
        // The page's own files hold no state and no secret: the page must load before it can
        // present the token it took from the address.
        if (req.path.rfind("/api/", 0) == 0) {
            // A browser's EventSource cannot send this header, so a page has to read /api/events
            // with fetch or something like it.
            const std::string authorization = req.get_header_value("Authorization");
            const auto token = bearer_token(authorization);
            // The first test guards the dereference in the second, and it is also what lets the
            // 401 tell a missing token from a wrong one.
            if (!token || !same_token(*token, options_.token)) {
                // HTTP asks for this header with every 401.
                res.set_header("WWW-Authenticate", "Bearer");
                send(res, error_answer(401, token ? "the token is wrong" : "a token is needed"));
                return R::Handled;
            }
        }
        return R::Unhandled;
    });

    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // The library calls this for its own refusals and also for error statuses set by the
        // handlers here. Those already have a JSON body from send(), which must not be replaced.
        if (!res.body.empty()) return;
        if (res.status == 413)
            send(res, error_answer(413, "the body is larger than " + std::to_string(kMaxBody) +
                                            " bytes"));
        else if (res.status == 404)
            send(res, error_answer(404, "no such page"));
        else
            send(res, error_answer(res.status, "the request was refused"));
    });

    for (const auto& [path, file] : files_) {
        // The handler keeps references into files_ instead of copies. Entries of a std::map stay
        // where they are, but files_ must not lose or change any while the server runs.
        s.Get(path, [&type = file.first, &body = file.second](const httplib::Request&,
                                                              httplib::Response& res) {
            res.set_content(body, type.c_str());
        });
    }

    s.Get("/api/skin", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(options_.skin_json, "application/json");
    });
    s.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
        auto latest = feed_.latest();
        // Version 0 means that no state has been published yet.
        if (latest.version == 0) return send(res, error_answer(503, "the screen is not ready"));
        res.set_content(latest.state, "application/json");
    });
    s.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
        // fetch_add returns the count before this stream: the sixth page sees 5 and gets in, the
        // seventh sees 6, takes its count back and gets 503. Adding before testing keeps two
        // requests at the same moment from both taking the last place.
        if (streams_.fetch_add(1) >= kMaxEventStreams) {
            streams_.fetch_sub(1);
            return send(res, error_answer(503, "too many pages are open"));
        }
        // Asks a reverse proxy that knows this header to pass each event on at once instead of
        // collecting them.
        res.set_header("X-Accel-Buffering", "no");
        // The stream's connection ends with it, so a stopping server waits for no idle reuse.
        res.set_header("Connection", "close");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, seen = std::uint64_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                StateFeed::Snapshot next;
                std::string chunk;
                // The library calls this provider again and again until done() is called or a
                // write fails. Each call waits on one of the pool's threads, for up to kKeepAlive,
                // and sends at most one chunk. `seen` belongs to this stream alone and starts at
                // 0, so a new page is first sent the state that already exists.
                switch (feed_.wait_newer(seen, kKeepAlive, next)) {
                case StateFeed::Wait::Closed: // rrhost ends: the stream ends whole
                    sink.done();
                    return true;
                case StateFeed::Wait::TimedOut:
                    // The leading colon makes this a comment, which readers of event streams skip.
                    // The write also finds out whether the page is still there, so a closed one
                    // gives its place back even when the screen does not change.
                    chunk = ": idle\n\n";
                    break;
                case StateFeed::Wait::Newer:
                    seen = next.version;
                    // The state has to be a single line, as a line break would end the data field.
                    // dump() without indentation writes none, and it escapes those inside strings.
                    // The blank line ends the event.
                    chunk = "event: state\ndata: " + next.state + "\n\n";
                    break;
                }
                // False tells the library that the connection is gone; it then ends the stream and
                // runs the function below, which frees the place.
                return sink.write(chunk.data(), chunk.size());
            },
            [this](bool) { streams_.fetch_sub(1); });
    });

    // Runs `work` on the plug-in's thread and answers with what it returns.
    auto on_plugin_thread = [this](httplib::Response& res, std::function<Answer()> work) {
        // Shared, because the job may outlive this request: after a timeout the handler returns,
        // while the job still waits in the loop and sets its value later, with nobody reading it.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        // `work` must own all it needs and must not refer to the request or the response, as it
        // may run after both are gone.
        loop_.post([promise, work = std::move(work)] { promise->set_value(work()); });
        // The 503 does not mean that nothing happened: the job stays posted and may still be
        // carried out. A client that repeats the request can have it done twice.
        if (future.wait_for(kPluginTimeout) != std::future_status::ready)
            return send(res, error_answer(503, "the radio did not answer in time"));
        send(res, future.get());
    };

    s.Post("/api/command",
           [this, on_plugin_thread](const httplib::Request& req, httplib::Response& res) {
               Answer refusal;
               auto body = body_object(req, refusal);
               if (!body) return send(res, refusal);
               auto command = text_member(*body, "command", refusal);
               if (!command) return send(res, refusal);
               // Checked on the server's thread, so a refused command never takes up the
               // plug-in's.
               if (auto why = check_command(*command)) return send(res, error_answer(400, *why));
               on_plugin_thread(res, [this, c = *command] {
                   auto r = screen_.command(c);
                   // The 500 sets a failed plug-in call apart from the 400s, which are the
                   // client's mistakes. A result code, whatever its value, is a 200.
                   if (!r) return error_answer(500, "the plug-in failed: " + r.error().message);
                   return Answer{200, json{{"result", *r}}.dump()};
               });
           });
    s.Post("/api/preset",
           [this, on_plugin_thread](const httplib::Request& req, httplib::Response& res) {
               Answer refusal;
               auto body = body_object(req, refusal);
               if (!body) return send(res, refusal);
               // The upper bound is the largest std::int16_t, so the cast below loses nothing.
               auto preset = integer_member(*body, "preset", 1, 32767, refusal);
               if (!preset) return send(res, refusal);
               on_plugin_thread(res, [this, p = static_cast<std::int16_t>(*preset)] {
                   auto r = screen_.recall(p);
                   if (!r) return error_answer(500, "the plug-in failed: " + r.error().message);
                   return Answer{};
               });
           });
    s.Post("/api/select",
           [this, on_plugin_thread](const httplib::Request& req, httplib::Response& res) {
               Answer refusal;
               auto body = body_object(req, refusal);
               if (!body) return send(res, refusal);
               // Negative rows down to -2 are let through on purpose of the range; both bounds fit
               // the std::int16_t of the cast below.
               auto row = integer_member(*body, "row", -2, 32766, refusal);
               if (!row) return send(res, refusal);
               on_plugin_thread(res, [this, r = static_cast<std::int16_t>(*row)] {
                   screen_.select(r);
                   return Answer{};
               });
           });
    s.Post("/api/type",
           [this, on_plugin_thread](const httplib::Request& req, httplib::Response& res) {
               Answer refusal;
               auto body = body_object(req, refusal);
               if (!body) return send(res, refusal);
               auto text = text_member(*body, "text", refusal);
               if (!text) return send(res, refusal);
               // size() counts bytes of UTF-8, not characters: 200 plain letters fit, but only 100
               // that take two bytes each.
               if (text->size() > 200)
                   return send(res, error_answer(400, "the text is longer than 200 bytes"));
               // Unsigned, as the bytes of a multi-byte character are 0x80 or more; as signed
               // chars they would be negative and pass for control characters.
               for (unsigned char c : *text)
                   if (c < 0x20 || c == 0x7F)
                       return send(res, error_answer(400, "the text holds a control character"));
               on_plugin_thread(res, [this, t = *text] {
                   screen_.type(t);
                   return Answer{};
               });
           });
    s.Post("/api/dismiss",
           [this, on_plugin_thread](const httplib::Request& req, httplib::Response& res) {
               Answer refusal;
               // Nothing in the body is used, but it must still be a JSON object with the right
               // content type, as for the other POSTs.
               if (!body_object(req, refusal)) return send(res, refusal);
               on_plugin_thread(res, [this] {
                   screen_.dismiss_error();
                   return Answer{};
               });
           });
}

} // namespace kv::host::http
