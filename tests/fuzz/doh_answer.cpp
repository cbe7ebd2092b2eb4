// The DNS-over-HTTPS answer: whatever the resolver sends, an address taken from it is an IPv4
// dotted quad; and any host name makes a query address without blanks or controls.
#include "engine/config.h"
#include "engine/resolve.h"
#include "fuzz.h"

#include <algorithm>

using namespace tolvex;

// NOLINTNEXTLINE(readability-identifier-naming): the entry libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body = fuzz::text_of(data, size);
    if (const auto address = engine::first_doh_ipv4(body))
        fuzz::require(engine::is_ipv4_literal(*address), "the answer's address is a dotted quad");

    const auto url = engine::doh_query_url("127.0.0.1:47305", body);
    fuzz::require(std::none_of(url.begin(), url.end(),
                               [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; }),
                  "the query address has no blank or control character");
    return 0;
}
