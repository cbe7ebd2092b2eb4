// The VPN-restore record as the next start finds it: any text restores nothing or a connection
// with a URL, and what it restores is written and read back unchanged.
#include "app/vpn_restore.h"
#include "base/utf8.h"
#include "fuzz.h"

#include <algorithm>

using namespace tolvex;

// NOLINTNEXTLINE(readability-identifier-naming): the entry libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto restore = parse_vpn_restore(fuzz::text_of(data, size));
    if (!restore)
        return 0;
    fuzz::require(!restore->url.empty(), "a restored URL is never empty");
    const auto all_utf8 = [](const std::vector<std::string>& texts) {
        return std::all_of(texts.begin(), texts.end(),
                           [](const std::string& t) { return text::is_valid_utf8(t); });
    };
    const bool utf8 = text::is_valid_utf8(restore->url) && all_utf8(restore->excluded_apps) &&
                      all_utf8(restore->excluded_domains) &&
                      text::is_valid_utf8(restore->preferred_relay_host.value_or(""));
    if (utf8)
        fuzz::require(parse_vpn_restore(vpn_restore_json(*restore)) == restore,
                      "a record written restores the same");
    return 0;
}
