#pragma once
// The application's own IPC commands: one table of names, each reading its argument keys in a
// fixed order and either running its body at once on the dispatching (UI) thread or starting it
// as a task of the runtime that replies when it ends. No state, no log.

#include "core/ipc.h"

#include <span>
#include <string_view>

namespace tolvex {

struct CommandEntry {
    std::string_view name;
    bool runs_inline; // false: a task of the runtime
    void (*run)(IpcCall call);
};

// Every command, in table order.
std::span<const CommandEntry> command_table();

// The entry of exactly this name (case-sensitive, no trimming), or nothing.
const CommandEntry* find_command(std::string_view name);

// Runs the call when its name is in the table and answers true (the reply has been sent, or the
// started task will send it); false for any other name, with nothing sent (the shell then
// answers "Command {name} not found").
bool dispatch_command(IpcCall call);

} // namespace tolvex
