#include "core/command_task.h"

namespace tolvex {

void run_command(IpcCall call, CommandBody body) {
    runtime::Runtime& runtime = call.app.runtime();
    runtime.spawn([call = std::move(call), body = std::move(body)] {
        const ArgReader args(call);
        call.reply(body(args, call.app));
    });
}

} // namespace tolvex
