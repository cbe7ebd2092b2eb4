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

std::string schtasks_quote(std::string_view arg) {
    const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
    std::string out;
    if (quote)
        out += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
        } else {
            if (c == '"')
                out.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        out += c;
    }
    if (quote) {
        out.append(backslashes, '\\');
        out += '"';
    }
    return out;
}

std::string schtasks_command_line(const std::vector<std::string>& argv) {
    std::string line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i > 0)
            line += ' ';
        line += schtasks_quote(argv[i]);
    }
    return line;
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
