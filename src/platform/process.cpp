#include "platform/process.h"

namespace tolvex::platform {
namespace {

constexpr std::string_view kWintunMarker = "SWD\\WINTUN\\";

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

std::optional<std::string> parse_wintun_ids(std::string_view line) {
    for (std::size_t start = 0; start + kWintunMarker.size() <= line.size(); ++start) {
        bool match = true;
        for (std::size_t k = 0; k < kWintunMarker.size() && match; ++k)
            match = lower(line[start + k]) == lower(kWintunMarker[k]);
        if (!match)
            continue;
        std::string_view id = line.substr(start);
        while (!id.empty() && is_space(id.back()))
            id.remove_suffix(1);
        return std::string(id);
    }
    return std::nullopt;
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
