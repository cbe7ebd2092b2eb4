#include "net/domain_name.h"

#include "base/text.h"
#include "net/https.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <idn2.h>

namespace tolvex::net {
namespace {

constexpr std::array<std::string_view, 3> kFullStopLookAlikes{"\u3002", "\uFF0E", "\uFF61"};
constexpr std::size_t kMaxLabelBytes = 63;
constexpr std::size_t kMaxNameBytes = 253;

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_host_label(std::string_view label) {
    return !label.empty() && label.size() <= kMaxLabelBytes && label.front() != '-' && label.back() != '-' &&
           std::all_of(label.begin(), label.end(), is_name_character);
}

// IDNA's ASCII form of one label, or nothing when IDNA refuses it.
std::optional<std::string> idna_label(const std::string& label) {
    char* output = nullptr;
    // Without the STD3 rules: they would drop a blank or a "_" from the label instead of refusing it.
    if (idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(label.c_str()),
                       reinterpret_cast<std::uint8_t**>(&output),
                       IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK)
        return std::nullopt;
    std::string ascii(output);
    idn2_free(output);
    return ascii;
}

std::optional<std::string> label_ascii_form(std::string_view label) {
    if (is_ascii(label)) {
        std::string lower = text::ascii_lowercase(label);
        if (!is_host_label(lower))
            return std::nullopt;
        // An A-label stands for a name only when it decodes to one that encodes back to it.
        if (lower.starts_with("xn--") && idna_label(lower) != lower)
            return std::nullopt;
        return lower;
    }
    auto ascii = idna_label(std::string(label));
    // The mapping keeps what is no letter of a name (a blank, a "/"), and may map a label to nothing.
    return ascii && is_host_label(*ascii) ? ascii : std::nullopt;
}

} // namespace

std::optional<std::string> domain_ascii_form(std::string_view name) {
    // The conversion reads a label up to its first NUL and would drop the rest unseen.
    if (name.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string stops(name);
    for (const auto look_alike : kFullStopLookAlikes)
        stops = text::replace_all(stops, look_alike, ".");
    std::string ascii;
    for (std::size_t start = 0;;) {
        const auto end = stops.find('.', start);
        const auto label = label_ascii_form(std::string_view(stops).substr(start, end - start));
        if (!label)
            return std::nullopt;
        ascii += *label;
        if (end == std::string::npos)
            break;
        ascii += '.';
        start = end + 1;
    }
    if (ascii.size() > kMaxNameBytes)
        return std::nullopt;
    return ascii;
}

std::optional<std::string> host_ascii_form(std::string_view host) {
    // An IPv6 address has no name to convert: it is valid in brackets as a URL holds it.
    if (host.starts_with('['))
        return is_bare_host(host) ? std::optional<std::string>(host) : std::nullopt;
    const auto colon = host.find(':');
    const std::string_view port = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
    if (!port.empty() && !is_port(port.substr(1)))
        return std::nullopt;
    auto name = domain_ascii_form(host.substr(0, colon));
    if (!name)
        return std::nullopt;
    return *name + std::string(port);
}

} // namespace tolvex::net
