#include "app/vpn_restore.h"

#include "base/io_error.h"
#include "base/logging.h"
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

std::string vpn_restore_json(const engine::ConnectParams& connection) {
    nlohmann::json record = nlohmann::json::object();
    record["url"] = connection.url;
    record["bypass_ru"] = connection.bypass_ru;
    record["excluded_apps"] = connection.excluded_apps;
    record["excluded_domains"] = connection.excluded_domains;
    if (connection.preferred_relay_host)
        record["preferred_relay_host"] = *connection.preferred_relay_host;
    // A text that is not valid UTF-8 comes out with U+FFFD in its place: the exit handler must
    // not fail on a stored value.
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> text_list_from_json(const nlohmann::json& items) {
    std::vector<std::string> texts;
    if (!items.is_array())
        return texts;
    for (const auto& item : items)
        if (item.is_string())
            texts.push_back(item.get<std::string>());
    return texts;
}

std::optional<engine::ConnectParams> parse_vpn_restore(std::string_view text) {
    const std::string trimmed = text::trim_white_space(text);
    if (trimmed.empty())
        return std::nullopt;
    const auto value = nlohmann::json::parse(trimmed, nullptr, false);
    if (!value.is_discarded() && value.is_object()) {
        const auto url = value.find("url");
        if (url != value.end() && url->is_string()) {
            engine::ConnectParams restore;
            restore.url = text::trim_white_space(url->get_ref<const std::string&>());
            if (restore.url.empty())
                return std::nullopt;
            // A key of another type counts as missing: the older record's connection.
            const nlohmann::json absent;
            if (const auto bypass = value.value("bypass_ru", absent); bypass.is_boolean())
                restore.bypass_ru = bypass.get<bool>();
            restore.excluded_apps = text_list_from_json(value.value("excluded_apps", absent));
            restore.excluded_domains = text_list_from_json(value.value("excluded_domains", absent));
            if (const auto relay = value.value("preferred_relay_host", absent); relay.is_string())
                restore.preferred_relay_host = relay.get<std::string>();
            return restore;
        }
    }
    return engine::ConnectParams{trimmed};
}

void save_vpn_restore(const AppHandle& app, bool running, const std::optional<engine::ConnectParams>& last) {
    const auto path = vpn_restore_path(app);
    if (!path)
        return;
    // The exit goes on to the engine stop whatever happens here; the log keeps why the next start
    // restores nothing, or restores a tunnel the user had ended.
    if (!running) {
        std::error_code ec;
        if (!std::filesystem::remove(*path, ec) && ec)
            logging::warn(logging::kLibTarget, "vpn_restore not deleted: " + io_error_text(ec));
        return;
    }
    if (!last)
        return;
    if (auto written = platform::write_file_atomically(*path, vpn_restore_json(*last)); !written)
        logging::warn(logging::kLibTarget, "vpn_restore not written: " + written.error());
}

std::optional<engine::ConnectParams> load_vpn_restore(const AppHandle& app) {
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
