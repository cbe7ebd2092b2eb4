/*
 * Turns each asynchronous API command into a call of api_command. api_command hands the IPC call
 * to run_command with a task that reads the named arguments, runs the matching request job through
 * await_job and writes the job's outcome as the reply text. reply_of maps a void outcome to the
 * JSON text null and a valued outcome to write_json of the record, and passes any error text
 * through. The payment-link and domain-check commands build their tasks by hand, because their
 * replies are not records: one wraps the URL as a JSON string, the other turns a failed probe job
 * into false.
 */
#include "api/commands.h"

#include "api/operations.h"
#include "core/command_task.h"

#include <tuple>
#include <utility>

namespace tolvex::api {
namespace {

// As a non-template exact match this overload wins over the template for Result<void>, so a
// successful logout, mark-read or support report replies the literal null.
Result<std::string> reply_of(const Result<void>& outcome) {
    if (!outcome)
        return Err(outcome.error());
    return std::string("null");
}

template <class T> Result<std::string> reply_of(const Result<T>& outcome) {
    if (!outcome)
        return Err(outcome.error());
    // Needs a write_json overload for T; only the five record overloads exist, so a job returning
    // PaymentLinkResponse cannot go through api_command.
    return write_json(*outcome);
}

// One API command: reads the arguments `kinds` in order, then runs `job(app, values...)` as the
// call's one blocking job and replies with its written outcome.
template <class Job, class... Kinds> void api_command(IpcCall call, Job job, Kinds... kinds) {
    // The task captures job and the argument descriptors by value, so it can outlive this call;
    // run_command supplies the reader and the app handle.
    run_command(std::move(call), [job, kinds...](const ArgReader& args, const AppHandle& app) {
        // A tuple of the values in the order of kinds, or an error that becomes the reply, in
        // which case no job is started.
        auto values = read_args(args, kinds...);
        if (!values)
            return Result<std::string>(Err(values.error()));
        // The job owns a copy of app and the moved tuple. It is mutable so that std::apply can
        // move each value into job; for example, logout becomes job(app, refresh, access).
        return reply_of(await_job(app, [job, app, values = std::move(*values)]() mutable {
            return std::apply([&](auto&... value) { return job(std::move(app), std::move(value)...); },
                              values);
        }));
    });
}

} // namespace

void api_login_email(IpcCall call) {
    api_command(std::move(call), login_email_request, TextArg{"email"}, TextArg{"password"});
}

void api_login_account_id(IpcCall call) {
    api_command(std::move(call), login_account_id_request, TextArg{"accountId"});
}

void api_register_anon(IpcCall call) {
    // With no descriptors the tuple is empty, and job is called with app alone.
    api_command(std::move(call), register_anon_request);
}

void api_refresh(IpcCall call) {
    api_command(std::move(call), refresh_request, TextArg{"refreshToken"});
}

void api_logout(IpcCall call) {
    api_command(std::move(call), logout_request, OptionalTextArg{"refreshToken"},
                OptionalTextArg{"accessToken"});
}

void api_me(IpcCall call) {
    api_command(std::move(call), me_request, TextArg{"token"});
}

void api_subscription(IpcCall call) {
    api_command(std::move(call), subscription_request, TextArg{"token"});
}

void api_notifications(IpcCall call) {
    api_command(std::move(call), notifications_request, TextArg{"token"});
}

void api_notifications_unread(IpcCall call) {
    api_command(std::move(call), unread_count_request, TextArg{"token"});
}

void api_mark_notifications_read(IpcCall call) {
    api_command(std::move(call), mark_read_request, TextArg{"token"});
}

void api_support_report(IpcCall call) {
    api_command(std::move(call), support_report_request, TextArg{"token"}, OptionalTextArg{"message"},
                OptionalTextArg{"technicalInfo"});
}

Result<std::string> payment_link_body(const AppHandle& app, std::string token) {
    auto link = await_job(app, [app, token = std::move(token)]() mutable {
        return payment_link_request(std::move(app), std::move(token));
    });
    if (!link)
        return Err(link.error());
    // Only the url is moved out of the record; an error from the job or the join passes through as
    // Err.
    return std::move(link->url);
}

void api_payment_link(IpcCall call) {
    run_command(std::move(call), [](const ArgReader& args, const AppHandle& app) -> Result<std::string> {
        auto token = args.text("token");
        if (!token)
            return Err(token.error());
        auto url = payment_link_body(app, std::move(*token));
        if (!url)
            return Err(url.error());
        // Writes the URL as a compact JSON string (indent -1) and replaces invalid UTF-8 instead
        // of throwing.
        return nlohmann::json(*url).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    });
}

void check_domain(IpcCall call) {
    run_command(std::move(call), [](const ArgReader& args, const AppHandle& app) -> Result<std::string> {
        auto domain = args.text("domain");
        if (!domain)
            return Err(domain.error());
        auto reachable = await_job(
            app, [host = std::move(*domain)]() mutable { return domain_check_request(std::move(host)); });
        // A failed join and a false probe both reply false, so only a bad "domain" argument yields
        // an error text.
        return std::string(reachable && *reachable ? "true" : "false");
    });
}

} // namespace tolvex::api
