/*
 * Describes each API record to the generic JSON reader and writer by specialising json::Record.
 * Each specialisation gives the record's name and an array of descriptors, each pairing a member
 * pointer with its snake_case key. The order of each fields array is the key order that write
 * produces. The read_ and write_json functions are thin wrappers that instantiate json::read or
 * json::write for one record each, so the template work stays in this translation unit. Records
 * whose keys may all be missing, such as SubscriptionPlan, list every entry with defaulted rather
 * than field.
 */
#include "api/models.h"

#include "json/record.h"

namespace tolvex::json {

using api::AuthResponse;
using api::MeResponse;
using api::NotificationItem;
using api::NotificationsResponse;
using api::PaymentLinkResponse;
using api::ServerInfo;
using api::SubscriptionInfo;
using api::SubscriptionPlan;
using api::UnreadCountResponse;

// backup_host is the only defaulted entry here; every other key is listed with field.
template <> struct Record<ServerInfo> {
    static constexpr std::string_view name = "ServerInfo";
    static constexpr std::array fields{
        field<&ServerInfo::id>("id"),
        field<&ServerInfo::flag>("flag"),
        field<&ServerInfo::country>("country"),
        field<&ServerInfo::city>("city"),
        field<&ServerInfo::input_host>("input_host"),
        defaulted<&ServerInfo::backup_host>("backup_host"),
        field<&ServerInfo::enabled>("enabled"),
    };
};

// Every entry is defaulted, and the whole plan object sits in SubscriptionInfo as an optional
// member.
template <> struct Record<SubscriptionPlan> {
    static constexpr std::string_view name = "SubscriptionPlan";
    static constexpr std::array fields{
        defaulted<&SubscriptionPlan::id>("id"),
        defaulted<&SubscriptionPlan::plan>("plan"),
        defaulted<&SubscriptionPlan::status>("status"),
        defaulted<&SubscriptionPlan::expires_at>("expires_at"),
        defaulted<&SubscriptionPlan::created_at>("created_at"),
    };
};

// Of the six keys only servers is defaulted, so a missing servers key leaves the list as a
// default-constructed, empty vector.
template <> struct Record<SubscriptionInfo> {
    static constexpr std::string_view name = "SubscriptionInfo";
    static constexpr std::array fields{
        field<&SubscriptionInfo::is_active>("is_active"),
        field<&SubscriptionInfo::subscription_url>("subscription_url"),
        field<&SubscriptionInfo::subscription>("subscription"),
        defaulted<&SubscriptionInfo::servers>("servers"),
        field<&SubscriptionInfo::data_limit>("data_limit"),
        field<&SubscriptionInfo::data_used>("data_used"),
    };
};

// The order access_token, refresh_token, account_id, is_anonymous is the key order write_json
// emits for the reply to the web interface.
template <> struct Record<AuthResponse> {
    static constexpr std::string_view name = "AuthResponse";
    static constexpr std::array fields{
        field<&AuthResponse::access_token>("access_token"),
        field<&AuthResponse::refresh_token>("refresh_token"),
        field<&AuthResponse::account_id>("account_id"),
        field<&AuthResponse::is_anonymous>("is_anonymous"),
    };
};

// email is defaulted, so a missing key leaves it as nullopt, which stays distinct from a present
// empty text.
template <> struct Record<MeResponse> {
    static constexpr std::string_view name = "MeResponse";
    static constexpr std::array fields{
        field<&MeResponse::account_id>("account_id"),
        field<&MeResponse::is_anonymous>("is_anonymous"),
        field<&MeResponse::is_active>("is_active"),
        defaulted<&MeResponse::email>("email"),
    };
};

// No write_json overload names this record; the command layer takes only its url.
template <> struct Record<PaymentLinkResponse> {
    static constexpr std::string_view name = "PaymentLinkResponse";
    static constexpr std::array fields{
        field<&PaymentLinkResponse::url>("url"),
    };
};

template <> struct Record<NotificationItem> {
    static constexpr std::string_view name = "NotificationItem";
    static constexpr std::array fields{
        field<&NotificationItem::id>("id"),
        field<&NotificationItem::title>("title"),
        field<&NotificationItem::body>("body"),
        field<&NotificationItem::is_read>("is_read"),
        field<&NotificationItem::created_at>("created_at"),
    };
};

template <> struct Record<NotificationsResponse> {
    static constexpr std::string_view name = "NotificationsResponse";
    static constexpr std::array fields{
        field<&NotificationsResponse::items>("items"),
        field<&NotificationsResponse::unread_count>("unread_count"),
    };
};

// count is listed first, as in the struct, so the written object begins with count, while
// NotificationsResponse begins with items.
template <> struct Record<UnreadCountResponse> {
    static constexpr std::string_view name = "UnreadCountResponse";
    static constexpr std::array fields{
        field<&UnreadCountResponse::count>("count"),
        field<&UnreadCountResponse::items>("items"),
    };
};

} // namespace tolvex::json

namespace tolvex::api {

// Each reader takes the body only as a view and returns a record that owns its data, so the body
// may be freed right after the call.
Result<SubscriptionInfo> read_subscription_info(std::string_view body) {
    return json::read<SubscriptionInfo>(body);
}
Result<AuthResponse> read_auth_response(std::string_view body) {
    return json::read<AuthResponse>(body);
}
Result<MeResponse> read_me_response(std::string_view body) {
    return json::read<MeResponse>(body);
}
Result<PaymentLinkResponse> read_payment_link_response(std::string_view body) {
    return json::read<PaymentLinkResponse>(body);
}
Result<NotificationsResponse> read_notifications_response(std::string_view body) {
    return json::read<NotificationsResponse>(body);
}
Result<UnreadCountResponse> read_unread_count_response(std::string_view body) {
    return json::read<UnreadCountResponse>(body);
}

// There are five writers; PaymentLinkResponse has none.
std::string write_json(const SubscriptionInfo& value) {
    return json::write(value);
}
std::string write_json(const AuthResponse& value) {
    return json::write(value);
}
std::string write_json(const MeResponse& value) {
    return json::write(value);
}
std::string write_json(const NotificationsResponse& value) {
    return json::write(value);
}
std::string write_json(const UnreadCountResponse& value) {
    return json::write(value);
}

} // namespace tolvex::api
