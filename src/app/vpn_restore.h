#pragma once
// The VPN-restore record `vpn_restore` in the application data folder: written at exit while the
// tunnel runs, deleted at exit while it does not, consumed by the next start, which makes the
// same connection again. Written form, compact, keys sorted:
//   {"bypass_ru":B,"excluded_apps":[...],"excluded_domains":[...],"preferred_relay_host":"H","url":"U"}
// with "preferred_relay_host" only when the connect named one. Every key but "url" may be
// missing: a record of an older version ({"excluded_domains","url"}, or the URL alone as plain
// text) reads as a connect with the bypass on, no excluded applications and no preferred relay
// host. Start-up and exit run these on the UI thread; nothing here reports a failure to its
// caller.

#include "core/app_handle.h"
#include "engine/connect.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

// The application data folder joined with "vpn_restore"; none without that folder.
std::optional<std::filesystem::path> vpn_restore_path(const AppHandle& app);

// The record's text for a connection; invalid UTF-8 is replaced, not refused.
std::string vpn_restore_json(const engine::ConnectParams& connection);

// The connection a record's text restores: the JSON form or the older plain-text form; none
// when the URL comes out empty.
std::optional<engine::ConnectParams> parse_vpn_restore(std::string_view text);

// The string elements of a JSON array, in order, unchanged; other elements are skipped, and
// anything but an array gives none.
std::vector<std::string> text_list_from_json(const nlohmann::json& items);

// Not running: deletes the record. Running with a last connect: replaces it (through a temporary
// file). Running without one: leaves it as it is. A record that cannot be written or deleted is
// logged (Warn, "vpn_restore not written: " or "vpn_restore not deleted: " and the error).
void save_vpn_restore(const AppHandle& app, bool running, const std::optional<engine::ConnectParams>& last);

// The largest record read: far more than any connection with its excluded sites and applications, and small
// enough to read at once at start-up.
inline constexpr std::uint64_t kVpnRestoreMaxBytes = 1024 * 1024;

// Reads and deletes the record; a record that cannot be read (or is not UTF-8, or is longer than
// kVpnRestoreMaxBytes) stays in place.
std::optional<engine::ConnectParams> load_vpn_restore(const AppHandle& app);

} // namespace tolvex
