/*
 * Maps IPC command names to handlers through one constant table. dispatch_command finds the entry
 * by its exact name and hands the call to its run function, which then owns the reply. Handlers
 * with arguments read them with read_or_reject, which has already replied when reading fails, so
 * the handler just returns. Results go out as JSON text, and failures go out as their error text.
 */
#include "app/dispatcher.h"

#include "api/commands.h"
#include "api/domain.h"
#include "api/open_payment_link.h"
#include "app/app_list.h"
#include "app/autostart.h"
#include "app/support_archive.h"
#include "app/technical_info.h"
#include "core/args.h"
#include "engine/vpn_commands.h"

#include <array>
#include <nlohmann/json.hpp>

namespace tolvex {
namespace {

// The reply's JSON text; a text that is not UTF-8 comes out repaired rather than failing.
std::string json_text(const nlohmann::json& value) {
    // An indent of -1 gives compact text, and the replace handler substitutes invalid UTF-8 bytes
    // instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void reply(const IpcCall& call, const nlohmann::json& value) {
    call.reply(json_text(value));
}

void reply(const IpcCall& call, const Result<void>& outcome) {
    // Success replies JSON null, so a command without a result still answers with a value.
    if (outcome.ok())
        call.reply(json_text(nullptr));
    else
        call.reply(Err(outcome.error()));
}

// Reads the keys in order; on the first failure replies its text and gives nothing.
template <class... Specs> auto read_or_reject(const IpcCall& call, const Specs&... specs) {
    // On a failed result the error reply is already sent, so callers must return without replying
    // again.
    auto args = read_args(ArgReader(call), specs...);
    if (!args.ok())
        call.reply(Err(args.error()));
    return args;
}

void list_apps_command(IpcCall call) {
    nlohmann::json apps = nlohmann::json::array();
    for (const auto& app : list_apps())
        apps.push_back(to_json(app));
    reply(call, apps);
}

void collect_logs_command(IpcCall call) {
    // Success replies the archive's path as a JSON string, and failure replies the error text.
    auto path = collect_logs(call.app);
    if (path.ok())
        reply(call, *path);
    else
        call.reply(Err(path.error()));
}

void get_technical_info_command(IpcCall call) {
    reply(call, get_technical_info(call.app));
}

void autostart_enabled_command(IpcCall call) {
    // Builds a fresh Autostart over the system's scheduler and registry for each call, since it
    // keeps no state between calls.
    reply(call, Autostart::for_system().autostart_enabled());
}

void autostart_set_command(IpcCall call) {
    auto args = read_or_reject(call, BoolArg{"enable"});
    if (args.ok())
        reply(call, Autostart::for_system().autostart_set(std::get<0>(*args)));
}

void update_vpn_state_command(IpcCall call) {
    auto args = read_or_reject(call, BoolArg{"connected"});
    if (!args.ok())
        return;
    call.app.shell().update_tray(std::get<0>(*args));
    reply(call, nullptr);
}

void set_manual_domain_command(IpcCall call) {
    auto args = read_or_reject(call, TextArg{"domain"});
    if (!args.ok())
        return;
    reply(call, api::set_manual_domain(call.app, std::get<0>(*args)));
}

void get_manual_domain_command(IpcCall call) {
    const auto domain = api::get_manual_domain(call.app);
    // An unset domain replies JSON null rather than an empty string.
    reply(call, domain ? nlohmann::json(*domain) : nlohmann::json(nullptr));
}

void clear_manual_domain_command(IpcCall call) {
    api::clear_manual_domain(call.app);
    reply(call, nullptr);
}

constexpr auto kCommands = std::to_array<CommandEntry>({
    {"list_apps", true, list_apps_command},
    {"collect_logs", true, collect_logs_command},
    {"get_technical_info", true, get_technical_info_command},
    {"autostart_enabled", true, autostart_enabled_command},
    {"autostart_set", true, autostart_set_command},
    {"update_vpn_state", true, update_vpn_state_command},
    {"set_manual_domain", true, set_manual_domain_command},
    {"get_manual_domain", true, get_manual_domain_command},
    {"clear_manual_domain", true, clear_manual_domain_command},
    {"check_domain", false, api::check_domain},
    {"api_login_email", false, api::api_login_email},
    {"api_login_account_id", false, api::api_login_account_id},
    {"api_register_anon", false, api::api_register_anon},
    {"api_refresh", false, api::api_refresh},
    {"api_logout", false, api::api_logout},
    {"api_me", false, api::api_me},
    {"api_subscription", false, api::api_subscription},
    {"api_notifications", false, api::api_notifications},
    {"api_notifications_unread", false, api::api_notifications_unread},
    {"api_mark_notifications_read", false, api::api_mark_notifications_read},
    {"api_support_report", false, api::api_support_report},
    {"api_payment_link", false, api::api_payment_link},
    {"open_payment_link", false, api::open_payment_link},
    {"vpn_connect", false, engine::vpn_connect},
    {"vpn_disconnect", false, engine::vpn_disconnect},
    {"vpn_status", false, engine::vpn_status},
});
// Pins the count, so adding or removing an entry without updating it fails to compile.
static_assert(kCommands.size() == 26);

} // namespace

std::span<const CommandEntry> command_table() {
    return kCommands;
}

const CommandEntry* find_command(std::string_view name) {
    // A linear search over the entries; the match is exact and case-sensitive.
    for (const auto& entry : kCommands)
        if (entry.name.size() == name.size() && entry.name == name)
            return &entry;
    return nullptr;
}

bool dispatch_command(IpcCall call) {
    const CommandEntry* entry = find_command(call.name);
    if (!entry)
        return false;
    // The call is moved into the handler, which sends the reply from here on. True means only that
    // the name was known, not that the command succeeded.
    entry->run(std::move(call));
    return true;
}

} // namespace tolvex
