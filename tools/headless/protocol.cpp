#include "protocol.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace tolvex::headless {
namespace {

constexpr std::string_view kDeliverPrefix = "window.__TOLVEX_IPC__.deliver(";
constexpr std::string_view kDeliverSuffix = ");";

std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string refusal(const nlohmann::json& id, const std::string& error) {
    return compact(nlohmann::json{{"id", id}, {"ok", false}, {"error", error}});
}

} // namespace

Result<std::string> bridge_call(std::string_view line) {
    const auto input = nlohmann::json::parse(line, nullptr, false);
    if (input.is_discarded() || !input.is_object())
        return Err(refusal(nullptr, "input line is not a JSON object"));
    const auto id = input.find("id");
    if (id == input.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() == 0)
        return Err(refusal(nullptr, "input line needs a positive integer id"));
    const auto cmd = input.find("cmd");
    const auto facility = input.find("facility");
    const bool is_cmd = cmd != input.end() && cmd->is_string();
    const bool is_facility = facility != input.end() && facility->is_string() &&
                             facility->get_ref<const std::string&>().starts_with("plugin:");
    if (is_cmd == is_facility)
        return Err(refusal(*id, "input line needs either \"cmd\" or a \"facility\" beginning with plugin:"));
    if (is_cmd && cmd->get_ref<const std::string&>().starts_with("plugin:"))
        return Err(refusal(*id, "facility commands go under \"facility\""));
    nlohmann::json args = nlohmann::json::object();
    if (const auto given = input.find("args"); given != input.end()) {
        if (!given->is_object())
            return Err(refusal(*id, "\"args\" must be an object"));
        args = *given;
    }
    return compact(nlohmann::json{{"id", *id}, {"cmd", is_cmd ? *cmd : *facility}, {"args", args}});
}

std::string ready_line(const platform::Paths& paths) {
    return compact(nlohmann::json{{"ready", true},
                                  {"paths",
                                   {{"app_data", paths.app_data.string()},
                                    {"temp", paths.temp.string()},
                                    {"machine_temp", paths.machine_temp.string()},
                                    {"local_app_data", paths.local_app_data.string()},
                                    {"desktop", paths.desktop.string()},
                                    {"exe_dir", paths.exe_dir.string()}}}});
}

std::string tray_line(bool connected, const std::string& tooltip) {
    return compact(nlohmann::json{{"tray", {{"connected", connected}, {"tooltip", tooltip}}}});
}

std::optional<std::string> delivered_message(std::string_view script) {
    if (!script.starts_with(kDeliverPrefix) || !script.ends_with(kDeliverSuffix))
        return std::nullopt;
    script.remove_prefix(kDeliverPrefix.size());
    script.remove_suffix(kDeliverSuffix.size());
    const auto message = nlohmann::json::parse(script, nullptr, false);
    if (message.is_discarded())
        return std::nullopt;
    return compact(message);
}

Result<DriverOptions> parse_arguments(int argc, const char* const* argv) {
    DriverOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--quick-waits") {
            options.quick_waits = true;
            continue;
        }
        if (arg != "--clock")
            return Err("unknown argument: " + std::string(arg));
        if (i + 1 >= argc)
            return Err("--clock needs UNIX_SECONDS");
        const std::string_view value = argv[++i];
        long long seconds = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (ec != std::errc() || end != value.data() + value.size())
            return Err("--clock needs UNIX_SECONDS, not " + std::string(value));
        options.clock = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
    }
    return options;
}

} // namespace tolvex::headless
