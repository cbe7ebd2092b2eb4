#include "protocol.h"

#include "base/path_text.h"
#include "shell/bridge.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace tolvex::headless {
namespace {

constexpr std::string_view kDeliverPrefix = "window.__TOLVEX_IPC__.deliver(";
constexpr std::string_view kDeliverSuffix = ");";

std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A refusal in the shape of a reply, with a null id when none could be read.
std::string refusal(std::optional<std::uint64_t> id, const std::string& error) {
    const nlohmann::ordered_json reply{
        {"id", id ? nlohmann::ordered_json(*id) : nlohmann::ordered_json()}, {"ok", false}, {"error", error}};
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> text_value(const shell::MessageScan& scan, std::string_view key) {
    const auto value = scan.value(key);
    if (!value)
        return std::nullopt;
    auto text = nlohmann::json::parse(*value, nullptr, false);
    if (!text.is_string())
        return std::nullopt;
    return std::move(text.get_ref<std::string&>());
}

} // namespace

Result<std::string> bridge_call(std::string_view line) {
    // The call is spliced from the line's own texts: the arguments reach the shell as written,
    // and the shell's reader is the one that reads them.
    const std::string text = shell::repair_message_text(line);
    const shell::MessageScan scan = shell::scan_message(text);
    const auto positive_id = scan.id && *scan.id != 0 ? scan.id : std::nullopt;
    if (scan.fault)
        return Err(refusal(positive_id, "invalid input line: " + *scan.fault));
    if (!positive_id)
        return Err(refusal(std::nullopt, "input line needs a positive integer id"));
    const auto cmd = text_value(scan, "cmd");
    const auto facility = text_value(scan, "facility");
    const bool is_facility = facility && facility->starts_with("plugin:");
    if (cmd.has_value() == is_facility)
        return Err(
            refusal(positive_id, "input line needs either \"cmd\" or a \"facility\" beginning with plugin:"));
    if (cmd && cmd->starts_with("plugin:"))
        return Err(refusal(positive_id, "facility commands go under \"facility\""));
    const auto args = scan.value("args");
    if (args && !args->starts_with('{'))
        return Err(refusal(positive_id, "\"args\" must be an object"));
    return R"({"id":)" + std::to_string(*positive_id) + R"(,"cmd":)" +
           std::string(*scan.value(cmd ? "cmd" : "facility")) + R"(,"args":)" +
           std::string(args.value_or("{}")) + "}";
}

std::optional<Result<platform::PowerEvent>> power_line(std::string_view line) {
    const std::string text = shell::repair_message_text(line);
    const shell::MessageScan scan = shell::scan_message(text);
    if (scan.fault || !scan.value("power"))
        return std::nullopt;
    const auto event = text_value(scan, "power");
    if (event == "resumed")
        return platform::PowerEvent::Resumed;
    if (event == "about_to_sleep")
        return platform::PowerEvent::AboutToSleep;
    return Err(refusal(std::nullopt, R"("power" must be "about_to_sleep" or "resumed")"));
}

std::string ready_line(const platform::Paths& paths) {
    return compact(nlohmann::json{{"ready", true},
                                  {"paths",
                                   {{"app_data", path_text(paths.app_data)},
                                    {"temp", path_text(paths.temp)},
                                    {"logs", path_text(paths.logs)},
                                    {"machine_temp", path_text(paths.machine_temp)},
                                    {"local_app_data", path_text(paths.local_app_data)},
                                    {"desktop", path_text(paths.desktop)},
                                    {"exe_dir", path_text(paths.exe_dir)}}}});
}

std::string tray_line(bool connected, const std::string& tooltip) {
    return compact(nlohmann::json{{"tray", {{"connected", connected}, {"tooltip", tooltip}}}});
}

std::optional<std::string> delivered_message(std::string_view script) {
    if (!script.starts_with(kDeliverPrefix) || !script.ends_with(kDeliverSuffix))
        return std::nullopt;
    script.remove_prefix(kDeliverPrefix.size());
    script.remove_suffix(kDeliverSuffix.size());
    return std::string(script);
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
