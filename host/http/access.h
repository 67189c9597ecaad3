// SPDX-License-Identifier: MIT
#pragma once
// Who may use the page's API: the token, and requests that name this server as their host.

#include <optional>
#include <string>
#include <string_view>

namespace kv::host::http {

// 32 hexadecimal digits from the kernel's random source; empty when it cannot be read.
std::string random_token();

// Compares in a time that depends only on the length of `expected`, not on where `given` differs.
bool same_token(std::string_view given, std::string_view expected);

// The token of an "Authorization: Bearer TOKEN" header; nothing for any other form.
std::optional<std::string_view> bearer_token(std::string_view authorization);

// Which Host and Origin headers name this server: "localhost", the loopback addresses and the
// address it listens on, each with its port; when it listens on every address (0.0.0.0 or ::),
// any IP address literal with the port, but never another name, so a page of another site that
// a name resolves to this machine (DNS rebinding) is refused.
class HostCheck {
  public:
    HostCheck(std::string listen_address, int port);
    bool host_allowed(std::string_view host) const;
    // `origin` is "scheme://host[:port]"; only http with an allowed host.
    bool origin_allowed(std::string_view origin) const;

  private:
    std::string address_;
    int port_;
    bool wildcard_;
};

} // namespace kv::host::http
