// SPDX-License-Identifier: MIT
#include "host/http/access.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <sys/random.h>

namespace kv::host::http {

// Makes the token a caller must present, and decides whether a request carries it and names this
// server. random_token draws 16 bytes from the kernel and writes two hexadecimal digits for each;
// bearer_token cuts the presented token out of an Authorization value, and same_token compares it
// with the expected one. HostCheck works apart from the tokens: origin_allowed strips the scheme
// and leaves the rest to host_allowed, which splits name from port and checks both.
std::string random_token() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        // getrandom may deliver fewer bytes than asked, hence the loop; a failure gives an empty
        // token, which same_token never accepts as the expected one.
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    std::string out;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

bool same_token(std::string_view given, std::string_view expected) {
    // Every byte of `expected` is compared, against a byte of `given` or a stand-in, so the time
    // does not tell how much of a guess was right.
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference |= g ^ static_cast<unsigned char>(expected[i]);
    }
    // Without the second test, an empty expected token would match an empty given one.
    return difference == 0 && !expected.empty();
}

std::optional<std::string_view> bearer_token(std::string_view authorization) {
    constexpr std::string_view kScheme = "Bearer ";
    // Equal length means the scheme with no token after it, which is refused too.
    if (authorization.size() <= kScheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        char c = authorization[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        char k = kScheme[i];
        if (k >= 'A' && k <= 'Z') k = static_cast<char>(k - 'A' + 'a');
        if (c != k) return std::nullopt;
    }
    return authorization.substr(kScheme.size());
}

namespace {

bool is_ip_literal(const std::string& host) {
    unsigned char buf[16];
    if (::inet_pton(AF_INET, host.c_str(), buf) == 1) return true;
    return ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// "name:port" or "[v6]:port" into the name (without brackets) and the port; false when malformed.
bool split_host(std::string_view text, std::string& name, int& port) {
    std::size_t colon;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        name = std::string(text.substr(1, close - 1));
        if (close + 1 == text.size()) {
            // With no port given, HTTP's default applies.
            port = 80;
            return true;
        }
        if (text[close + 1] != ':') return false;
        colon = close + 1;
    } else {
        // The last colon starts the port, so an IPv6 address has to come in brackets: [::1]:8080
        // gives ::1 and 8080.
        colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            name = std::string(text);
            port = 80;
            return !name.empty();
        }
        name = std::string(text.substr(0, colon));
    }
    const std::string_view digits = text.substr(colon + 1);
    // Five digits keep p at 99999 or less, so it cannot overflow; a number beyond the port range
    // simply fails to equal port_ in host_allowed.
    if (digits.empty() || digits.size() > 5) return false;
    int p = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        p = p * 10 + (c - '0');
    }
    port = p;
    return !name.empty();
}

} // namespace

HostCheck::HostCheck(std::string listen_address, int port)
    : address_(std::move(listen_address)), port_(port),
      wildcard_(address_ == "0.0.0.0" || address_ == "::") {}

bool HostCheck::host_allowed(std::string_view host) const {
    std::string name;
    int port = 0;
    if (!split_host(host, name, port) || port != port_) return false;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name == "localhost" || name == "127.0.0.1" || name == "::1" || name == address_)
        return true;
    // Listening on every address, the server does not know which one a client used, so any literal
    // passes, but no other name.
    return wildcard_ && is_ip_literal(name);
}

bool HostCheck::origin_allowed(std::string_view origin) const {
    constexpr std::string_view kScheme = "http://";
    if (origin.substr(0, kScheme.size()) != kScheme) return false;
    const std::string_view host = origin.substr(kScheme.size());
    // An origin has no path, so a slash after the scheme marks it as malformed.
    if (host.find('/') != std::string_view::npos) return false;
    return host_allowed(host);
}

} // namespace kv::host::http
