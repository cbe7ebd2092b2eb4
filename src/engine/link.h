#pragma once
// From the subscription to one VLESS link: the download address, the decoding of the body,
// the links it holds, the choice by relay host and the link's parameters. Pure functions.

#include "base/result.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::engine {

inline constexpr std::string_view kVlessPrefix = "vless://";

// Every query parameter of a link under its own name, plus "_uuid", "_server" and "_port".
using LinkParams = std::map<std::string, std::string>;

// The subscription URL with its host replaced by the API host and its scheme by https: the
// subscription's own host, port, user information and a query that no "/" precedes are
// dropped. A URL without "://" is returned unchanged.
std::string subscription_download_url(std::string_view url, std::string_view api_host);

// The URL as log lines and error texts may show it: scheme, host and "/…" (the path and the
// query carry the user's secret); a long scheme or host by its head only. A URL without "://"
// shows its text up to the first "/", "?" or "#".
std::string redacted_url(std::string_view url);

// The body trimmed, then decoded as canonical base64 (standard alphabet first, then URL-safe)
// when that gives UTF-8 text with a line that starts with "vless://"; else the trimmed body.
std::string subscription_text(std::string_view body);

// The trimmed lines of the text that begin with "vless://", in order.
std::vector<std::string> vless_lines(std::string_view text);

// The relay host a link names: after its first "@", cut at "?", then "#", then before the last
// ":". Nothing for a link without "@".
std::optional<std::string_view> link_host(std::string_view link);

struct LinkChoice {
    std::size_t index = 0;
    bool matched = false; // the preferred host was found (false also when none was given)
};

// The first link whose host equals the preferred one ignoring ASCII case, else the first link.
// The list must not be empty.
LinkChoice choose_link(const std::vector<std::string>& links, const std::optional<std::string>& preferred);

// Errors: "not vless://", "no params", "no @", "no port".
Result<LinkParams> parse_vless_link(std::string_view link);

} // namespace tolvex::engine
