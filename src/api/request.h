#pragma once
// The request loop of the service API: tries the candidate API hosts in order, moves on only
// when a host cannot be reached (or, for the typed forms, when its success body cannot be read),
// and turns every other outcome into the decoded answer or the one error text the user sees.
//
// Blocking: call from a job on the blocking pool. Any number of requests may run at once; they
// share only the DomainState (remember_domain / forget_domain, the last write wins).
// Log lines carry host labels only, never a host, a token, a password or a body.

#include "api/models.h"
#include "base/result.h"
#include "core/app_handle.h"

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::api {

inline constexpr std::string_view NETWORK_ERROR_MESSAGE =
    "Сеть недоступна или TLS заблокирован (проверьте интернет, VPN, антивирус)";

// Each attempt on one host is bounded by this overall timeout.
inline constexpr std::chrono::milliseconds kAttemptTimeout{12000};

// The HTTP client's description of a transport failure, or NETWORK_ERROR_MESSAGE when empty.
std::string network_error_text(std::string_view failure);

// The "detail" of a JSON error object (a text as itself, any other value as compact JSON), else
// (an empty detail text included) "HTTP {status}: {body}" for a body of at most 200 bytes, else
// "HTTP {status}". Never empty.
std::string http_error_text(long status, std::string_view body);

// POST with a JSON body; the answer's body is discarded.
Result<void> post_json(const AppHandle& app, std::string_view path, const nlohmann::json& body,
                       const std::optional<std::string>& token,
                       std::chrono::milliseconds attempt_timeout = kAttemptTimeout);

namespace detail {

// Decodes a successful answer's body text; the error is the reader's description.
using Decode = std::function<Result<void>(const std::string& body)>;

// Renewal is PostTyped whose 401 answer is marked like Get's.
enum class Form { Post, PostTyped, Renewal, Get };

Result<void> request(const AppHandle& app, Form form, std::string_view path, const nlohmann::json* body,
                     const std::optional<std::string>& token, const Decode& decode,
                     std::chrono::milliseconds attempt_timeout);

template <class T>
Result<T> typed_request(const AppHandle& app, Form form, std::string_view path, const nlohmann::json* body,
                        const std::optional<std::string>& token, std::chrono::milliseconds attempt_timeout) {
    std::optional<T> reply;
    auto outcome = request(
        app, form, path, body, token,
        [&reply](const std::string& text) -> Result<void> {
            auto decoded = decode<T>(text);
            if (!decoded)
                return Err(decoded.error());
            reply = std::move(*decoded);
            return {};
        },
        attempt_timeout);
    if (!outcome)
        return Err(outcome.error());
    return std::move(*reply);
}

} // namespace detail

// POST with a JSON body; the answer is decoded into T.
template <class T>
Result<T> post_json_typed(const AppHandle& app, std::string_view path, const nlohmann::json& body,
                          const std::optional<std::string>& token,
                          std::chrono::milliseconds attempt_timeout = kAttemptTimeout) {
    return detail::typed_request<T>(app, detail::Form::PostTyped, path, &body, token, attempt_timeout);
}

// The token renewal: as post_json_typed, but a 401 answer's text begins with "AUTH401|" as a
// reading request's does, for a refused renewal means that the session is over.
template <class T>
Result<T> post_json_renewal(const AppHandle& app, std::string_view path, const nlohmann::json& body,
                            std::chrono::milliseconds attempt_timeout = kAttemptTimeout) {
    return detail::typed_request<T>(app, detail::Form::Renewal, path, &body, std::nullopt, attempt_timeout);
}

// GET with the bearer token; the answer is decoded into T. A 401 answer's text begins with
// "AUTH401|", which tells the web interface to refresh the session.
template <class T>
Result<T> get_json(const AppHandle& app, std::string_view path, const std::string& token,
                   std::chrono::milliseconds attempt_timeout = kAttemptTimeout) {
    return detail::typed_request<T>(app, detail::Form::Get, path, nullptr, token, attempt_timeout);
}

} // namespace tolvex::api
