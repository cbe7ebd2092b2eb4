#include "api/domain.h"

#include "api/operations.h"
#include "core/command_task.h"
#include "net/https.h"

#include <algorithm>
#include <cstdint>

namespace tolvex::api_client {
namespace {

Guarded<DomainState>& domain_state(const AppHandle& app) {
    return app.state<DomainState>();
}

// A copy of one field; nothing when the lock is poisoned or the field holds an empty text.
std::optional<std::string> read_field(const AppHandle& app, std::optional<std::string> DomainState::*field) {
    auto lock = domain_state(app).lock();
    if (!lock || !((**lock).*field) || ((**lock).*field)->empty())
        return std::nullopt;
    return (**lock).*field;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty())
        return;
    std::string out;
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point of the well-formed UTF-8 sequence of `length` bytes at `at`, or nothing.
std::optional<char32_t> decode_at(std::string_view text, std::size_t at, std::size_t length) {
    if (at + length > text.size())
        return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    static constexpr std::uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr std::uint8_t kLeadBits[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
    if (length < 1 || length > 4 || (byte(0) & ~kLeadMask[length]) != kLeadBits[length])
        return std::nullopt;
    char32_t c = byte(0) & kLeadMask[length];
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return c;
}

// Bytes of white space at the front of the text.
std::size_t leading_white_space(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        bool found = false;
        for (std::size_t length = 1; length <= 3 && !found; ++length) {
            auto c = decode_at(text, at, length);
            if (c && is_white_space(*c)) {
                at += length;
                found = true;
            }
        }
        if (!found)
            break;
    }
    return at;
}

// Bytes of white space at the end of the text, not reaching before `floor`.
std::size_t trailing_white_space(std::string_view text, std::size_t floor) {
    std::size_t end = text.size();
    while (end > floor) {
        bool found = false;
        for (std::size_t length = 1; length <= 3 && length <= end - floor && !found; ++length) {
            auto c = decode_at(text, end - length, length);
            if (c && is_white_space(*c)) {
                end -= length;
                found = true;
            }
        }
        if (!found)
            break;
    }
    return text.size() - end;
}

} // namespace

void remember_domain(const AppHandle& app, std::string host) {
    if (auto lock = domain_state(app).lock())
        (*lock)->resolved_domain = std::move(host);
}

void forget_domain(const AppHandle& app) {
    if (auto lock = domain_state(app).lock())
        (*lock)->resolved_domain.reset();
}

std::vector<std::string> base_domains(const AppHandle& app) {
    std::vector<std::string> hosts;
    if (auto manual = read_field(app, &DomainState::manual_domain))
        hosts.push_back(std::move(*manual));
    hosts.push_back(app.deployment().primary_api_domain);
    hosts.push_back(app.deployment().fallback_api_domain);
    return hosts;
}

std::vector<std::string> candidate_domains(const AppHandle& app) {
    std::vector<std::string> hosts;
    if (auto resolved = read_field(app, &DomainState::resolved_domain))
        hosts.push_back(std::move(*resolved));
    for (auto& host : base_domains(app)) {
        if (std::find(hosts.begin(), hosts.end(), host) == hosts.end())
            hosts.push_back(std::move(host));
    }
    return hosts;
}

std::string_view domain_label(const AppHandle& app, std::string_view host) {
    bool manual = false;
    if (auto lock = domain_state(app).lock())
        manual = (*lock)->manual_domain && *(*lock)->manual_domain == host;
    if (manual)
        return "manual";
    if (host == app.deployment().fallback_api_domain)
        return "fallback";
    if (host == app.deployment().primary_api_domain)
        return "primary";
    return "manual";
}

std::string redact_domains(const AppHandle& app, std::string_view text) {
    std::string out(text);
    if (auto manual = read_field(app, &DomainState::manual_domain))
        replace_all(out, *manual, "[api:manual]");
    const Deployment& deployment = app.deployment();
    replace_all(out, deployment.primary_api_domain, "[api:primary]");
    replace_all(out, deployment.fallback_api_domain, "[api:fallback]");
    for (const auto& server : deployment.server_domains)
        replace_all(out, server, "[server]");
    return out;
}

bool probe_domain(std::string_view host, std::chrono::milliseconds timeout) {
    if (!net::is_bare_host(host))
        return false;
    net::Request request;
    request.url = "https://" + std::string(host) + "/api/health";
    request.timeout = timeout;
    request.read_body = false;
    return net::send(request).ok();
}

std::optional<std::string> get_manual_domain(const AppHandle& app) {
    auto lock = domain_state(app).lock();
    if (!lock)
        return std::nullopt;
    return (*lock)->manual_domain;
}

void set_manual_domain(const AppHandle& app, std::string_view host) {
    std::string trimmed = trim_white_space(host);
    if (auto lock = domain_state(app).lock()) {
        (*lock)->manual_domain = trimmed.empty() ? std::nullopt : std::optional(std::move(trimmed));
        (*lock)->resolved_domain.reset();
    }
}

void clear_manual_domain(const AppHandle& app) {
    if (auto lock = domain_state(app).lock()) {
        (*lock)->manual_domain.reset();
        (*lock)->resolved_domain.reset();
    }
}

std::string trim_white_space(std::string_view text) {
    const std::size_t front = leading_white_space(text);
    const std::size_t back = trailing_white_space(text, front);
    return std::string(text.substr(front, text.size() - front - back));
}

void check_domain(IpcCall call) {
    run_command(std::move(call), [](const ArgReader& args, const AppHandle& app) -> Result<std::string> {
        auto domain = args.text("domain");
        if (!domain)
            return Err(domain.error());
        auto reachable = await_job(
            app, [host = std::move(*domain)]() mutable { return domain_check_request(std::move(host)); });
        return std::string(reachable && *reachable ? "true" : "false");
    });
}

} // namespace tolvex::api_client
