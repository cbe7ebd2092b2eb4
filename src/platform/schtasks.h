#pragma once
// What the Windows task-scheduler tool is handed and answers: its argument vectors, the task
// action and the text of its exit status. Pure functions, compiled on every system so that they
// are tested everywhere.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::platform {

// The program path with every double quote removed, enclosed in one pair of double quotes.
std::string task_action(std::string_view program_path);

std::vector<std::string> schtasks_query_args(std::string_view task);
std::vector<std::string> schtasks_delete_args(std::string_view task);
std::vector<std::string> schtasks_create_args(std::string_view task, std::string_view action);

// "exit code: 1", or "exit code: 0x80070005" when the highest bit is set.
std::string exit_status_text(std::uint32_t code);

} // namespace tolvex::platform
