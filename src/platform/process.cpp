#include "platform/process.h"

#include "base/text.h"

namespace tolvex::platform {
namespace {

constexpr std::string_view kWintunMarker = "SWD\\WINTUN\\";

} // namespace

bool same_path(std::string_view a, std::string_view b, PathStyle style) {
    if (style == PathStyle::Posix)
        return a == b;
    const auto folded = [](std::string_view path) {
        return text::unicode_lowercase(text::replace_all(path, "/", "\\"));
    };
    return folded(a) == folded(b);
}

std::optional<std::string> parse_wintun_ids(std::string_view line) {
    // Lower-casing keeps every byte in place, so the position holds for the line itself.
    const auto start = text::ascii_lowercase(line).find(text::ascii_lowercase(kWintunMarker));
    if (start == std::string::npos)
        return std::nullopt;
    return text::trim_white_space(line.substr(start));
}

std::string windows_system_tool(std::string_view system_dir, std::string_view tool) {
    std::string path(system_dir);
    while (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path + "\\" + std::string(tool);
}

std::vector<std::string> taskkill_argv(std::string_view system_dir, Pid pid) {
    return {windows_system_tool(system_dir, "taskkill.exe"), "/F", "/PID", std::to_string(pid)};
}

std::vector<std::string> pnputil_enum_argv(std::string_view system_dir) {
    return {windows_system_tool(system_dir, "pnputil.exe"), "/enum-devices", "/class", "Net"};
}

std::vector<std::string> pnputil_device_argv(std::string_view system_dir, std::string_view verb,
                                             const std::string& id) {
    return {windows_system_tool(system_dir, "pnputil.exe"), std::string(verb), id};
}

} // namespace tolvex::platform
