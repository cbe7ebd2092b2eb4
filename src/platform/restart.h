#pragma once
// Starting the program anew in place of this process, for the restart after an installed update.
// Call it on the thread that ends the process, once everything that must be written is written.

#include <filesystem>

namespace tolvex::platform {

// Runs `program` with the arguments this process was started with, in place of this process
// (Linux: exec; Windows: the new process starts and this one ends). Returns only when the new
// start failed. `program` is the program file as it was at start (current_exe() then): an
// installed update replaces the file, and the restart must start the new one.
void restart_program(const std::filesystem::path& program);

} // namespace tolvex::platform
