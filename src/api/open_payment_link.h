#pragma once
// The payment-page command: asks the service for the payment link and opens it in the default
// browser, or the product site's pricing page when the link cannot be had, is empty or is not a
// plain web address. Replies null once its argument is read.

#include "base/result.h"
#include "core/deployment.h"
#include "core/ipc.h"

#include <string>
#include <string_view>

namespace tolvex::api {

// {"token": text} -> null; an error text only when "token" is missing or not a text.
void open_payment_link(IpcCall call);

// The address to launch for the outcome of the payment-link request.
std::string payment_page_address(const Deployment& deployment, const Result<std::string>& link);

// True for an absolute http or https address with a valid host name (underscores allowed) or IP
// address, an optional port, and no control characters.
bool is_launchable_url(std::string_view url);

} // namespace tolvex::api
