#pragma once
// The jobs of the API commands: each calls one form of the request loop with its method, path,
// body and bearer token and returns the loop's outcome unchanged. Blocking: run them as jobs on
// the blocking pool. They keep no state and own what they are given.

#include "api/models.h"
#include "base/result.h"
#include "core/app_handle.h"

#include <optional>
#include <string>

namespace tolvex::api {

Result<AuthResponse> login_email_request(AppHandle app, std::string email, std::string password);
Result<AuthResponse> login_account_id_request(AppHandle app, std::string account_id);
Result<AuthResponse> register_anon_request(AppHandle app);
Result<AuthResponse> refresh_request(AppHandle app, std::string refresh_token);
// The refresh token goes into the body and the access token into the bearer header, each only
// when given (an empty text is given).
Result<void> logout_request(AppHandle app, std::optional<std::string> refresh_token,
                            std::optional<std::string> access_token);
Result<MeResponse> me_request(AppHandle app, std::string token);
Result<SubscriptionInfo> subscription_request(AppHandle app, std::string token);
Result<NotificationsResponse> notifications_request(AppHandle app, std::string token);
Result<UnreadCountResponse> unread_count_request(AppHandle app, std::string token);
Result<void> mark_read_request(AppHandle app, std::string token);
// An absent message is sent as the empty text, absent technical information as null.
Result<void> support_report_request(AppHandle app, std::string token, std::optional<std::string> message,
                                    std::optional<std::string> technical_info);
Result<PaymentLinkResponse> payment_link_request(AppHandle app, std::string token);

// The health probe of the host trimmed of Unicode white space; touches no state.
bool domain_check_request(std::string host);

} // namespace tolvex::api
