/*
 * Builds each request job from a path and a JSON body, passed to post_json_typed,
 * post_json_renewal, post_json or get_json. The bearer token is the one given, or std::nullopt for
 * the login and register calls. Nothing is inspected on the way back, so the request loop's result
 * or error text reaches the command unchanged. domain_check_request alone skips the request loop
 * and probes the trimmed host directly.
 */
#include "api/operations.h"

#include "api/domain.h"
#include "api/request.h"
#include "base/text.h"

namespace tolvex::api {

using nlohmann::json;

Result<AuthResponse> login_email_request(AppHandle app, std::string email, std::string password) {
    const json body = {{"email", std::move(email)}, {"password", std::move(password)}};
    // Both login forms post to this path and differ only in the keys of their bodies.
    return post_json_typed<AuthResponse>(app, "/auth/login", body, std::nullopt);
}

Result<AuthResponse> login_account_id_request(AppHandle app, std::string account_id) {
    const json body = {{"account_id", std::move(account_id)}};
    return post_json_typed<AuthResponse>(app, "/auth/login", body, std::nullopt);
}

Result<AuthResponse> register_anon_request(AppHandle app) {
    const json body = {{"anonymous", true}};
    return post_json_typed<AuthResponse>(app, "/auth/register", body, std::nullopt);
}

Result<AuthResponse> refresh_request(AppHandle app, std::string refresh_token) {
    const json body = {{"refresh_token", std::move(refresh_token)}};
    // Refresh uses the renewal form and sends no bearer token; the refresh token goes in the body.
    return post_json_renewal<AuthResponse>(app, "/auth/refresh", body);
}

Result<void> logout_request(AppHandle app, std::optional<std::string> refresh_token,
                            std::optional<std::string> access_token) {
    // Starts as an empty object, so without a refresh token the body sent is {} rather than null.
    json body = json::object();
    if (refresh_token)
        body["refresh_token"] = std::move(*refresh_token);
    return post_json(app, "/auth/logout", body, access_token);
}

Result<MeResponse> me_request(AppHandle app, std::string token) {
    return get_json<MeResponse>(app, "/auth/me", token);
}

Result<SubscriptionInfo> subscription_request(AppHandle app, std::string token) {
    return get_json<SubscriptionInfo>(app, "/subscriptions/me", token);
}

Result<NotificationsResponse> notifications_request(AppHandle app, std::string token) {
    return get_json<NotificationsResponse>(app, "/notifications", token);
}

Result<UnreadCountResponse> unread_count_request(AppHandle app, std::string token) {
    return get_json<UnreadCountResponse>(app, "/notifications/unread", token);
}

Result<void> mark_read_request(AppHandle app, std::string token) {
    // The body is an empty JSON object; only the bearer token varies between calls.
    return post_json(app, "/notifications/read", json::object(), token);
}

Result<void> support_report_request(AppHandle app, std::string token, std::optional<std::string> message,
                                    std::optional<std::string> technical_info) {
    // For example, message "hi" with no technical information gives
    // {"message":"hi","technical_info":null}.
    const json body = {{"message", message.value_or("")},
                       {"technical_info", technical_info ? json(std::move(*technical_info)) : json(nullptr)}};
    return post_json(app, "/support/report", body, token);
}

Result<PaymentLinkResponse> payment_link_request(AppHandle app, std::string token) {
    // Posts an empty object with the token and returns the decoded record whole; payment_link_body
    // later takes its url.
    return post_json_typed<PaymentLinkResponse>(app, "/auth/payment-link", json::object(), token);
}

bool domain_check_request(std::string host) {
    // Trims before probing, so " api.example.org " is probed as "api.example.org".
    return probe_domain(text::trim_white_space(host));
}

} // namespace tolvex::api
