#pragma once
// Host names in the ASCII form that resolvers, TLS and the tunnel engine compare: every
// internationalised label as its "xn--" A-label, every letter in lower case, as a browser sends
// the name it was given. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tolvex::net {

// The name in ASCII form: labels split at the full stop and at the stops IDNA reads as one
// ("。", "．", "｡"); an ASCII label lower-cased and kept when it holds only letters, digits, "-"
// and "_" (as real host names do, "r3---sn" and "_dmarc" among them), an "xn--" one only when it
// is a valid A-label; any other label mapped and converted by IDNA (UTS #46, non-transitional,
// through libidn2). Nothing unless the result is a host name (labels of 1 to 63 bytes with no "-"
// at either end, 253 bytes in all), and nothing for a name with a NUL in it, so that no name comes
// out half converted.
std::optional<std::string> domain_ascii_form(std::string_view name);

// A host as a request names it, with its name in that ASCII form: a host name (an IPv4 address is
// one) or an IPv6 address in brackets, either with an optional ":port" (1 to 65535), which is kept
// as given. Nothing for any other text.
std::optional<std::string> host_ascii_form(std::string_view host);

} // namespace tolvex::net
