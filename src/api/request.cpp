#include "api/request.h"

#include "api/domain.h"
#include "base/logging.h"
#include "base/text.h"
#include "base/utf8.h"
#include "net/https.h"

namespace tolvex::api {
namespace {

// Deeper values are refused before they are built: printing or freeing them recurses.
constexpr int kMaxNesting = 128;

constexpr std::size_t kShortBodyBytes = 200;

// The body as one free-form JSON value, or nothing when it is not JSON or nests too deep.
std::optional<nlohmann::json> parse_free_form(std::string_view body) {
    bool too_deep = false;
    auto value = nlohmann::json::parse(
        body,
        [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                               event == nlohmann::json::parse_event_t::array_start;
            if (opens && depth >= kMaxNesting)
                too_deep = true;
            return !too_deep;
        },
        false);
    if (too_deep || value.is_discarded())
        return std::nullopt;
    return value;
}

std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string body_text(const net::Response& response) {
    return response.body ? text::to_utf8_lossy(*response.body) : std::string();
}

std::vector<net::Header> headers_for(detail::Form form, const std::optional<std::string>& token) {
    if (form == detail::Form::Get)
        return {{"Authorization", "Bearer " + token.value_or("")}, {"Accept", "application/json"}};
    std::vector<net::Header> headers{{"Content-Type", "application/json"}};
    if (token)
        headers.push_back({"Authorization", "Bearer " + *token});
    return headers;
}

// One attempt on one host. A host that is no bare host goes into no address: it fails like one
// that cannot be reached.
Result<net::Response> send_to(net::Request& attempt, const std::string& host, std::string_view path) {
    auto url = net::https_url(host, "/api" + std::string(path));
    if (!url)
        return Err(url.error());
    attempt.url = std::move(*url);
    return net::send(attempt);
}

void log_failed_attempt(const AppHandle& app, const std::string& host) {
    logging::warn(logging::kApiClientTarget, "api probe failed → " + std::string(domain_label(app, host)));
}

} // namespace

std::string network_error_text(std::string_view failure) {
    return failure.empty() ? std::string(NETWORK_ERROR_MESSAGE) : std::string(failure);
}

std::string http_error_text(long status, std::string_view body) {
    if (auto value = parse_free_form(body); value && value->is_object()) {
        if (auto detail = value->find("detail"); detail != value->end()) {
            const std::string text = detail->is_string() ? detail->get<std::string>() : compact(*detail);
            // An empty detail says nothing: the answer is shown as one without it.
            if (!text.empty())
                return text::shortened(text);
        }
    }
    const std::string head = "HTTP " + std::to_string(status);
    return body.size() <= kShortBodyBytes ? head + ": " + std::string(body) : head;
}

Result<void> post_json(const AppHandle& app, std::string_view path, const nlohmann::json& body,
                       const std::optional<std::string>& token, std::chrono::milliseconds attempt_timeout) {
    return detail::request(app, detail::Form::Post, path, &body, token, nullptr, attempt_timeout);
}

namespace detail {

Result<void> request(const AppHandle& app, Form form, std::string_view path, const nlohmann::json* body,
                     const std::optional<std::string>& token, const Decode& decode,
                     std::chrono::milliseconds attempt_timeout) {
    net::Request attempt;
    attempt.method = form == Form::Get ? "GET" : "POST";
    attempt.headers = headers_for(form, token);
    if (body)
        attempt.body = compact(*body);
    attempt.timeout = attempt_timeout;

    std::string last_error(NETWORK_ERROR_MESSAGE);
    for (const std::string& host : candidate_domains(app)) {
        auto answer = send_to(attempt, host, path);
        if (!answer) {
            last_error = network_error_text(answer.error());
            log_failed_attempt(app, host);
            forget_domain(app);
            continue;
        }
        // A redirect elsewhere that the request did not follow is no answer of the service's.
        if (answer->status >= 400 || answer->redirect_not_followed) {
            const std::string text = http_error_text(answer->status, body_text(*answer));
            const bool marked = (form == Form::Get || form == Form::Renewal) && answer->status == 401;
            return Err(marked ? "AUTH401|" + text : text);
        }
        if (form != Form::Post) {
            if (!answer->body) {
                last_error = answer->body.error();
                log_failed_attempt(app, host);
                forget_domain(app);
                continue;
            }
            if (auto decoded = decode(text::to_utf8_lossy(*answer->body)); !decoded)
                return Err("Ответ API: " + decoded.error());
        }
        remember_domain(app, host);
        logging::info(logging::kApiClientTarget, "api resolved → " + std::string(domain_label(app, host)));
        return {};
    }
    return Err(last_error);
}

} // namespace detail
} // namespace tolvex::api
