#pragma once
// The VPN-restore record `vpn_restore` in the application data folder: written at exit while the
// tunnel runs, deleted at exit while it does not, consumed by the next start, which reconnects.
// Written form: {"excluded_domains":[...],"url":"..."}, compact, keys sorted; an older record
// holding only the URL as plain text is read as well. Start-up and exit run these on the UI
// thread; nothing here reports a failure.

#include "core/app_handle.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

struct VpnRestore {
    std::string url; // never empty
    std::vector<std::string> excluded_domains;
    bool operator==(const VpnRestore&) const = default;
};

// The application data folder joined with "vpn_restore"; none without that folder.
std::optional<std::filesystem::path> vpn_restore_path(const AppHandle& app);

// The record's text for a URL and its excluded domains; invalid UTF-8 is replaced, not refused.
std::string vpn_restore_json(const std::string& url, const std::vector<std::string>& excluded_domains);

// What a record's text restores: the JSON form or the older plain-text form; none when the URL
// comes out empty.
std::optional<VpnRestore> parse_vpn_restore(std::string_view text);

// The string elements of a JSON array, in order, unchanged; other elements are skipped.
std::vector<std::string> excluded_domains_from_json(const nlohmann::json& items);

// Not running: deletes the record. Running with a URL: replaces it (through a temporary file).
// Running without a URL: leaves it as it is.
void save_vpn_restore(const AppHandle& app, bool running, const std::optional<std::string>& url,
                      const std::vector<std::string>& excluded_domains);

// The largest record read: far more than any URL with its excluded domains, and small enough to
// read at once at start-up.
inline constexpr std::uint64_t kVpnRestoreMaxBytes = 1024 * 1024;

// Reads and deletes the record; a record that cannot be read (or is not UTF-8, or is longer than
// kVpnRestoreMaxBytes) stays in place.
std::optional<VpnRestore> load_vpn_restore(const AppHandle& app);

} // namespace tolvex
