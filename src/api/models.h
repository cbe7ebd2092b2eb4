#pragma once
// The records of the service API: what the service answers, read from a successful answer's
// body, and what the API commands reply to the web interface, written as compact JSON with the
// same snake_case keys in declared order (absent optional values as null).
//
// Reading: read_<record>(body) takes the whole body text and gives the record or one
// description, "{message} at line {line} column {column}"; the request engine puts
// "Ответ API: " in front of it. The generic form for the request engine is decode<T>(body),
// defined for exactly the six reply models below (any other T does not compile):
//
//     Result<SubscriptionInfo> info = decode<SubscriptionInfo>(body);
//
// Writing: write_json(record) cannot fail. Records are plain values that own all their data
// and refer to no body; reading and writing use no shared state, so any thread may call them.

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::api {

// One relay server, an element of SubscriptionInfo::servers.
struct ServerInfo {
    std::string id;
    std::string flag;
    std::string country;
    std::string city;
    std::string input_host; // entry host; the chosen server's value steers the connect routine
    std::optional<std::string> backup_host;
    bool enabled = false;

    bool operator==(const ServerInfo&) const = default;
};

// The paid plan, SubscriptionInfo::subscription. No field of it is required.
struct SubscriptionPlan {
    std::optional<std::int64_t> id;
    std::string plan;
    std::string status;
    std::optional<std::string> expires_at; // as the service writes it, not parsed
    std::optional<std::string> created_at;

    bool operator==(const SubscriptionPlan&) const = default;
};

// The answer to GET "/subscriptions/me".
struct SubscriptionInfo {
    bool is_active = false;
    std::optional<std::string> subscription_url;
    std::optional<SubscriptionPlan> subscription;
    std::vector<ServerInfo> servers;        // in the order the service sent them
    std::optional<std::int64_t> data_limit; // bytes
    std::optional<std::int64_t> data_used;  // bytes

    bool operator==(const SubscriptionInfo&) const = default;
};

// The answer to "/auth/login", "/auth/register" and "/auth/refresh".
struct AuthResponse {
    std::string access_token;
    std::string refresh_token;
    std::string account_id;
    bool is_anonymous = false;

    bool operator==(const AuthResponse&) const = default;
};

// The answer to GET "/auth/me".
struct MeResponse {
    std::string account_id;
    bool is_anonymous = false;
    bool is_active = false;
    std::optional<std::string> email; // an empty text is a present, empty address

    bool operator==(const MeResponse&) const = default;
};

// The answer to POST "/auth/payment-link"; only read, never written.
struct PaymentLinkResponse {
    std::string url; // exactly as sent, possibly empty

    bool operator==(const PaymentLinkResponse&) const = default;
};

// One notification, an element of the two notification lists.
struct NotificationItem {
    std::int64_t id = 0;
    std::string title;
    std::string body;
    bool is_read = false;
    std::string created_at; // as the service writes it, not parsed

    bool operator==(const NotificationItem&) const = default;
};

// The answer to GET "/notifications".
struct NotificationsResponse {
    std::vector<NotificationItem> items;
    std::uint32_t unread_count = 0;

    bool operator==(const NotificationsResponse&) const = default;
};

// The answer to GET "/notifications/unread"; its fields come in the opposite order.
struct UnreadCountResponse {
    std::uint32_t count = 0;
    std::vector<NotificationItem> items;

    bool operator==(const UnreadCountResponse&) const = default;
};

Result<SubscriptionInfo> read_subscription_info(std::string_view body);
Result<AuthResponse> read_auth_response(std::string_view body);
Result<MeResponse> read_me_response(std::string_view body);
Result<PaymentLinkResponse> read_payment_link_response(std::string_view body);
Result<NotificationsResponse> read_notifications_response(std::string_view body);
Result<UnreadCountResponse> read_unread_count_response(std::string_view body);

template <class T> Result<T> decode(std::string_view body) = delete;
template <> inline Result<SubscriptionInfo> decode(std::string_view body) {
    return read_subscription_info(body);
}
template <> inline Result<AuthResponse> decode(std::string_view body) {
    return read_auth_response(body);
}
template <> inline Result<MeResponse> decode(std::string_view body) {
    return read_me_response(body);
}
template <> inline Result<PaymentLinkResponse> decode(std::string_view body) {
    return read_payment_link_response(body);
}
template <> inline Result<NotificationsResponse> decode(std::string_view body) {
    return read_notifications_response(body);
}
template <> inline Result<UnreadCountResponse> decode(std::string_view body) {
    return read_unread_count_response(body);
}

std::string write_json(const SubscriptionInfo& value);
std::string write_json(const AuthResponse& value);
std::string write_json(const MeResponse& value);
std::string write_json(const NotificationsResponse& value);
std::string write_json(const UnreadCountResponse& value);

} // namespace tolvex::api
