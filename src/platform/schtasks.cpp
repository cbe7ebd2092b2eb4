#include "platform/schtasks.h"

#include <cstdio>

namespace tolvex::platform {

std::string task_action(std::string_view program_path) {
    std::string action = "\"";
    for (char c : program_path)
        if (c != '"')
            action += c;
    action += '"';
    return action;
}

std::vector<std::string> schtasks_query_args(std::string_view task) {
    return {"/Query", "/TN", std::string(task)};
}

std::vector<std::string> schtasks_delete_args(std::string_view task) {
    return {"/Delete", "/TN", std::string(task), "/F"};
}

std::vector<std::string> schtasks_create_args(std::string_view task, std::string_view action) {
    return {"/Create", "/F",      "/TN", std::string(task), "/TR", std::string(action),
            "/SC",     "ONLOGON", "/RL", "HIGHEST"};
}

std::string exit_status_text(std::uint32_t code) {
    if (code & 0x8000'0000u) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(code));
        return std::string("exit code: 0x") + buf;
    }
    return "exit code: " + std::to_string(code);
}

} // namespace tolvex::platform
