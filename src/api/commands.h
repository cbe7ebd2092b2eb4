#pragma once
// The asynchronous API commands. Each takes the whole IPC call, starts its task on the app's
// runtime and returns at once; the task reads the arguments (camelCase keys, in the order shown),
// runs exactly one blocking job and replies once: the record's JSON text, "null", a JSON string or
// boolean, or the error text (the invalid-argument text, the request loop's text, or the
// join-failure text). The commands keep no state and write no log line of their own.

#include "base/result.h"
#include "core/app_handle.h"
#include "core/ipc.h"

#include <string>

namespace tolvex::api {

void api_login_email(IpcCall call);             // "email", "password" -> AuthResponse
void api_login_account_id(IpcCall call);        // "accountId" -> AuthResponse
void api_register_anon(IpcCall call);           // no keys -> AuthResponse
void api_refresh(IpcCall call);                 // "refreshToken" -> AuthResponse
void api_logout(IpcCall call);                  // "refreshToken"?, "accessToken"? -> null
void api_me(IpcCall call);                      // "token" -> MeResponse
void api_subscription(IpcCall call);            // "token" -> SubscriptionInfo
void api_notifications(IpcCall call);           // "token" -> NotificationsResponse
void api_notifications_unread(IpcCall call);    // "token" -> UnreadCountResponse
void api_mark_notifications_read(IpcCall call); // "token" -> null
void api_support_report(IpcCall call);          // "token", "message"?, "technicalInfo"? -> null
void api_payment_link(IpcCall call);            // "token" -> the payment URL as a JSON string
// "domain" -> true or false from the health probe of the trimmed host (false also when the probe
// job fails); an error text only when "domain" is missing or not a text.
void check_domain(IpcCall call);

// The body shared by the two payment-link commands, run inside the calling command's task:
// the service's URL exactly as sent (possibly empty), the job's error text or the join-failure
// text.
Result<std::string> payment_link_body(const AppHandle& app, std::string token);

} // namespace tolvex::api
