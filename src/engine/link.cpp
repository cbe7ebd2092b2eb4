/*
 * Turns a subscription URL and its downloaded body into the parameters of one VLESS link.
 * subscription_download_url moves the URL onto the API host, and subscription_text decodes a
 * base64 body when the result holds links. vless_lines collects the candidate lines, and
 * choose_link picks one by relay host through link_host. parse_vless_link then splits the chosen
 * link into its query parameters plus the _uuid, _server and _port entries that the configuration
 * builder requires, while redacted_url shortens addresses for logs and errors.
 */
#include "engine/link.h"

#include "base/text.h"
#include "base/utf8.h"

#include <sodium.h>

namespace tolvex::engine {
namespace {

std::optional<std::string> decode_base64(std::string_view text, int variant) {
    // Four base64 characters decode to at most three bytes; the extra three bytes cover a final
    // partial block, and length reports the size actually written.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    // No characters are ignored and the whole text must be consumed, padding included.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, nullptr, variant) != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

bool has_vless_line(std::string_view text) {
    for (std::string_view line : text::split_lines(text))
        if (line.starts_with(kVlessPrefix))
            return true;
    return false;
}

} // namespace

std::string subscription_download_url(std::string_view url, std::string_view api_host) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos)
        return std::string(url);
    const std::string_view rest = url.substr(sep + 3);
    const auto slash = rest.find('/');
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    return "https://" + std::string(api_host) + std::string(path);
}

std::string redacted_url(std::string_view url) {
    const auto sep = url.find("://");
    const std::size_t start = sep == std::string_view::npos ? 0 : sep + 3;
    // The authority ends at the first "/", "?" or "#", and the user information up to the last "@"
    // is dropped, so only scheme and host reach the output.
    std::string_view authority = url.substr(start);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    return text::shortened(url.substr(0, start)) + text::shortened(authority) + "/…";
}

std::string subscription_text(std::string_view body) {
    const std::string trimmed = text::trim_white_space(body);
    // A decoding counts only when it is valid UTF-8 holding a vless line; bytes that decode but
    // hold no link fall through to the trimmed text.
    for (int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_URLSAFE}) {
        auto decoded = decode_base64(trimmed, variant);
        if (decoded && text::is_valid_utf8(*decoded) && has_vless_line(*decoded))
            return std::move(*decoded);
    }
    return std::string(trimmed);
}

std::vector<std::string> vless_lines(std::string_view text) {
    std::vector<std::string> links;
    for (std::string_view line : text::split_lines(text)) {
        const std::string trimmed = text::trim_white_space(line);
        if (trimmed.starts_with(kVlessPrefix))
            links.emplace_back(trimmed);
    }
    return links;
}

std::optional<std::string_view> link_host(std::string_view link) {
    const auto at = link.find('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view host = link.substr(at + 1);
    host = host.substr(0, host.find('?'));
    host = host.substr(0, host.find('#'));
    const auto colon = host.rfind(':');
    if (colon != std::string_view::npos)
        host = host.substr(0, colon);
    return host;
}

// An absent or empty preferred host gives index 0, unmatched; links without "@" are passed over in
// the search.
LinkChoice choose_link(const std::vector<std::string>& links, const std::optional<std::string>& preferred) {
    if (!preferred || preferred->empty())
        return {};
    for (std::size_t i = 0; i < links.size(); ++i) {
        const auto host = link_host(links[i]);
        if (host && text::equals_ignore_ascii_case(*host, *preferred))
            return {i, true};
    }
    return {};
}

Result<LinkParams> parse_vless_link(std::string_view link) {
    const std::string trimmed_link = text::trim_white_space(link);
    std::string_view rest = trimmed_link;
    if (!rest.starts_with(kVlessPrefix))
        return Err("not vless://");
    rest.remove_prefix(kVlessPrefix.size());
    // The fragment is cut before the query is looked for, so a "?" inside the link's name is
    // ignored.
    rest = rest.substr(0, rest.find('#'));

    const auto question = rest.find('?');
    if (question == std::string_view::npos)
        return Err("no params");
    const std::string_view address = rest.substr(0, question);
    std::string_view query = rest.substr(question + 1);

    const auto at = address.find('@');
    if (at == std::string_view::npos)
        return Err("no @");
    const std::string_view uuid = address.substr(0, at);
    const std::string_view host_port = address.substr(at + 1);
    // The last colon separates host from port, so an IPv6 host keeps its inner colons; the port
    // text is not checked here.
    const auto colon = host_port.rfind(':');
    if (colon == std::string_view::npos)
        return Err("no port");

    LinkParams params;
    // Pieces without "=" are skipped and a repeated name keeps its last value; values are
    // form-decoded, while names are kept as written.
    while (true) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        const auto eq = piece.find('=');
        if (eq != std::string_view::npos)
            params[std::string(piece.substr(0, eq))] = text::form_decode(piece.substr(eq + 1));
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    // These entries are written after the query, so they overwrite any query parameter with the
    // same name.
    params["_uuid"] = std::string(uuid);
    params["_server"] = std::string(host_port.substr(0, colon));
    params["_port"] = std::string(host_port.substr(colon + 1));
    return params;
}

} // namespace tolvex::engine
