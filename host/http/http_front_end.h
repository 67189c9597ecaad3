// SPDX-License-Identifier: MIT
#pragma once
// The web front end of rrhost: serves the radio screen's page and its JSON API, and pushes each
// new state of the screen to the open pages as Server-Sent Events. The server runs on threads of
// its own; everything that reaches the plug-in is posted to the plug-in's message loop and
// carried out there by the RadioScreen.
//
// API (every /api/ request needs "Authorization: Bearer TOKEN"; POST bodies are JSON objects):
//   GET  /api/skin      the skin
//   GET  /api/state     the screen's latest state
//   GET  /api/events    the states as they change (text/event-stream, "event: state")
//   POST /api/command   {"command": "seekup"}      -> {"result": 2}
//   POST /api/preset    {"preset": 3}              PresetRecall
//   POST /api/select    {"row": 2}                 selects a row of the shown list
//   POST /api/type      {"text": "Home"}           the keyboard's entry field
//   POST /api/dismiss   {}                         closes the error screen

#include "automation/message_loop.h"
#include "automation/result.h"
#include "host/http/access.h"
#include "host/http/radio_screen.h"
#include "host/http/state_feed.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace kv::host::http {

struct HttpOptions {
    std::string address = "127.0.0.1";
    int port = 8765; // 0: any free port
    std::string token;
    std::filesystem::path page_folder; // index.html, texts.js, app.js, style.css
    std::string skin_json;
};

class HttpFrontEnd {
  public:
    // Bodies larger than this get 413.
    static constexpr std::size_t kMaxBody = 4096;
    // Pages that may follow the events at once; more get 503.
    static constexpr int kMaxEventStreams = 6;

    HttpFrontEnd(HttpOptions options, RadioScreen& screen, StateFeed& feed,
                 kv::automation::MessageLoop& loop);
    HttpFrontEnd(const HttpFrontEnd&) = delete;
    HttpFrontEnd& operator=(const HttpFrontEnd&) = delete;
    ~HttpFrontEnd();

    // Reads the page's files, binds the address and starts serving; a failure says why.
    kv::automation::Result<void> start();
    // Ends the event streams and the server, and waits for its threads.
    void stop();
    int port() const { return port_; }
    // http://ADDRESS:PORT/#token=TOKEN
    std::string address_line() const;

  private:
    void routes();

    HttpOptions options_;
    RadioScreen& screen_;
    StateFeed& feed_;
    kv::automation::MessageLoop& loop_;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<HostCheck> host_check_;
    std::map<std::string, std::pair<std::string, std::string>> files_; // path -> (type, body)
    std::thread thread_;
    std::atomic<int> streams_{0};
    int port_ = 0;
};

} // namespace kv::host::http
