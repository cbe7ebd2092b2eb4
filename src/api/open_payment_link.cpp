/*
 * Opens the payment page. open_payment_link fetches the link through payment_link_body, and
 * payment_page_address keeps it only when is_launchable_url accepts it, falling back to the
 * product site's pricing page. The app's launcher then opens the chosen address. The URL check
 * takes off the scheme, rejects control characters anywhere, drops any user information up to the
 * last '@' and leaves the authority to is_web_host.
 */
#include "api/open_payment_link.h"

#include "api/commands.h"
#include "base/text.h"
#include "core/command_task.h"
#include "net/https.h"

#include <algorithm>

namespace tolvex::api {
namespace {

// Scans bytes. C0 controls and DEL are single bytes, while C1 controls are 0xC2 followed by
// 0x80..0x9F, so "a\xC2\x85b" is rejected and "\xC2\xA0" is not.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        // U+0080 to U+009F in UTF-8
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80)
            return true;
    }
    return false;
}

// An empty label is refused, so "a..b" fails unless is_bare_host accepts the empty label.
bool is_ascii_name_label(std::string_view label) {
    return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

// A host as the web takes it: a bare host, or a name whose labels also hold underscores (each
// label ASCII letters, digits, hyphens and underscores, or an internationalised label), with an
// optional port.
bool is_web_host(std::string_view authority) {
    if (net::is_bare_host(authority))
        return true;
    // The first colon splits off the port. "pay_site.example:8080" checks "8080" with is_port,
    // then the labels "pay_site" and "example".
    const auto colon = authority.find(':');
    if (colon != std::string_view::npos && !net::is_port(authority.substr(colon + 1)))
        return false;
    std::string_view name = authority.substr(0, colon);
    for (;;) {
        const auto dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        if (!is_ascii_name_label(label) && !net::is_bare_host(label))
            return false;
        if (dot == std::string_view::npos)
            return true;
        name.remove_prefix(dot + 1);
    }
}

} // namespace

bool is_launchable_url(std::string_view url) {
    std::string_view rest;
    if (text::starts_with_ignore_ascii_case(url, "https://"))
        rest = url.substr(8);
    else if (text::starts_with_ignore_ascii_case(url, "http://"))
        rest = url.substr(7);
    else
        return false;
    // The whole URL is checked, path and query included, not only the authority.
    if (has_control_character(url))
        return false;
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    return is_web_host(authority);
}

std::string payment_page_address(const Deployment& deployment, const Result<std::string>& link) {
    // An error, an empty link or a link that fails the check all lead to the pricing page.
    if (link && !link->empty() && is_launchable_url(*link))
        return *link;
    return "https://" + deployment.product_site_domain + "/pricing";
}

void open_payment_link(IpcCall call) {
    run_command(std::move(call), [](const ArgReader& args, const AppHandle& app) -> Result<std::string> {
        auto token = args.text("token");
        if (!token)
            return Err(token.error());
        const auto link = payment_link_body(app, std::move(*token));
        // The launcher's outcome changes nothing: the page has nothing to show for it.
        (void)app.launcher().open(payment_page_address(app.deployment(), link));
        // Null is the reply whatever the request or the launcher did, once the token has been
        // read.
        return std::string("null");
    });
}

} // namespace tolvex::api
