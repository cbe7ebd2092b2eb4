#pragma once
// A blocking HTTPS client over libcurl. Every call builds a fresh connection; certificates are
// always verified (system roots, plus the build's extra CA in test and demo builds). Every request
// carries the User-Agent "Tolvex/{version}".
// Thread-safe: any number of calls may run at once, each on its own thread.
//
// What never leaves the machine: a URL whose host is not a bare host (is_bare_host), a header with
// CR, LF or NUL in it, a plain-http request or redirect, and the Authorization header on a
// redirect to another host. Redirects (at most five) keep the method and the body; a request with
// a body follows none to another host, so that what it carries (a password, say) goes only where
// it was sent. Nothing here logs.

#include "base/result.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::net {

inline constexpr std::size_t kMaxBodyBytes = 10 * 1024 * 1024;

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method = "GET"; // "GET" or "POST"
    std::string url{};
    std::vector<Header> headers{};            // sent in this order; the client adds only its standard ones
    std::optional<std::string> body{};        // POST body
    std::chrono::milliseconds timeout{12000}; // overall, for the whole exchange
    std::size_t max_body = kMaxBodyBytes;
    bool read_body = true; // false: the answer's status is enough, the body is not read
    // How failure texts name an address (the request's and each redirect's): as it is when unset.
    // A caller whose address carries a secret passes its redaction.
    std::function<std::string(std::string_view url)> shown_url{};
    // Told, on the calling thread, of a successful (2xx) answer's body as it arrives: first the
    // length its head announces (nothing when it announces none), then the size of each piece.
    std::function<void(std::optional<std::uint64_t> length)> on_body_start{};
    std::function<void(std::size_t size)> on_body_piece{};
    // Takes a successful (2xx) answer's body a piece at a time as it arrives, in place of the
    // response's body, which then stays empty; max_body still bounds the whole. A false return
    // ends the exchange, and the body holds the failure "response body not taken". Any other
    // answer's body is not read: its status is all such a caller needs.
    std::function<bool(std::string_view piece)> body_sink{};
};

struct Response {
    long status = 0;
    std::string url; // the address that answered: the request's, or where its redirects led
    // The raw body bytes, or the text of a failure to read it (for example one over max_body).
    Result<std::string> body = std::string();
    // The answer is a redirect to another host that a request with a body did not follow: its
    // status is the redirect's, its body empty.
    bool redirect_not_followed = false;
};

// An answer of any status, or the transport failure's description
// ("{url}: {Kind}: {detail}: {cause}", parts left out when unknown; the url as shown_url names it,
// cut to its head when long). Kinds: "Bad URL",
// "Unknown Scheme", "Insecure request attempted with https_only set", "Dns Failed",
// "Connection Failed", "Too Many Redirects", "Bad Status", "Bad Header", "Network Error".
// A failure after the answer's head arrived (a cut body, one over max_body, a timeout while
// reading it) is an answer whose body holds the failure's text.
Result<Response> send(const Request& request);

// True for a bare host name (letters of any script, digits and hyphens in dot-joined labels)
// or an IP literal (IPv6 in brackets), each with an optional ":port". Anything else, a "@", "/",
// "?", "#", "%", a blank or a control character for one, never reaches a URL.
bool is_bare_host(std::string_view host);
// True for the port of a bare host: decimal digits naming 1 to 65535.
bool is_port(std::string_view text);

// "https://{host}{path}" for a bare host. Any other host text never goes into an address: the
// error is the failure's description naming the host alone
// ("https://{host}: Bad URL: not a bare host name or IP address").
Result<std::string> https_url(std::string_view host, std::string_view path);

} // namespace tolvex::net
