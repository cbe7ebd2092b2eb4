#include "app/vpn_restore.h"

#include "base/text.h"
#include "base/utf8.h"
#include "platform/fs.h"

#include <system_error>

namespace tolvex {
namespace {

constexpr std::string_view kRecordName = "vpn_restore";

} // namespace

std::optional<std::filesystem::path> vpn_restore_path(const AppHandle& app) {
    const auto& folder = app.paths().app_data;
    if (folder.empty())
        return std::nullopt;
    return folder / kRecordName;
}

std::string vpn_restore_json(const std::string& url, const std::vector<std::string>& excluded_domains) {
    nlohmann::json record = nlohmann::json::object();
    record["url"] = url;
    record["excluded_domains"] = excluded_domains;
    // A text that is not valid UTF-8 comes out with U+FFFD in its place: the exit handler must
    // not fail on a stored value.
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> excluded_domains_from_json(const nlohmann::json& items) {
    std::vector<std::string> domains;
    if (!items.is_array())
        return domains;
    for (const auto& item : items)
        if (item.is_string())
            domains.push_back(item.get<std::string>());
    return domains;
}

std::optional<VpnRestore> parse_vpn_restore(std::string_view text) {
    const std::string trimmed = text::trim_white_space(text);
    if (trimmed.empty())
        return std::nullopt;
    const auto value = nlohmann::json::parse(trimmed, nullptr, false);
    if (!value.is_discarded() && value.is_object()) {
        const auto url = value.find("url");
        if (url != value.end() && url->is_string()) {
            VpnRestore restore;
            restore.url = text::trim_white_space(url->get_ref<const std::string&>());
            if (restore.url.empty())
                return std::nullopt;
            const auto domains = value.find("excluded_domains");
            if (domains != value.end())
                restore.excluded_domains = excluded_domains_from_json(*domains);
            return restore;
        }
    }
    return VpnRestore{trimmed, {}};
}

void save_vpn_restore(const AppHandle& app, bool running, const std::optional<std::string>& url,
                      const std::vector<std::string>& excluded_domains) {
    const auto path = vpn_restore_path(app);
    if (!path)
        return;
    if (!running) {
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
        return;
    }
    if (!url)
        return;
    (void)platform::write_file_atomically(*path, vpn_restore_json(*url, excluded_domains));
}

std::optional<VpnRestore> load_vpn_restore(const AppHandle& app) {
    const auto path = vpn_restore_path(app);
    if (!path)
        return std::nullopt;
    const auto text = platform::read_own_file(*path, kVpnRestoreMaxBytes);
    if (!text || !text::is_valid_utf8(*text))
        return std::nullopt;
    // Consumed before it is judged: a record is tried at most once.
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    return parse_vpn_restore(*text);
}

} // namespace tolvex
