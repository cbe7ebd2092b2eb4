// The program's event loop on GTK.
#include "shell/event_loop.h"

#include "shell/gtk/gtk_toolkit.h"
#include "shell/updater.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <unistd.h>
#include <vector>

namespace tolvex::shell {
namespace {

// The program's own arguments, read back for a restart.
std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string current;
    for (char c : all) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    return args;
}

[[noreturn]] void end_process(int code) {
    std::fflush(nullptr);
    // Detached workers may still run; static destructors must not pull state from under them.
    std::_Exit(code);
}

// The program file as it was at start: an installed update replaces it, and a restart must start
// the new file, not the replaced one that /proc/self/exe goes on naming.
std::filesystem::path program_file() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

} // namespace

void run_event_loop(AppHandle app, const AppContext& context, CommandHandler handler, EventLoopHooks hooks,
                    EventLoopOptions options) {
    const std::filesystem::path program = program_file();
    std::optional<AutomationInfo> automation;
    if (options.automation)
        automation = AutomationInfo{context.package.name, context.package.version};
    auto toolkit = GtkToolkit::create(context.default_icon, std::move(automation));
    if (!toolkit.ok()) {
        if (hooks.on_fatal)
            hooks.on_fatal(toolkit.error());
        end_process(101);
    }
    auto shell = Shell::create(app, context, **toolkit, std::move(handler));
    shell->set_native_post((*toolkit)->native_post());
    auto extra = hooks.add_facilities;
    hooks.add_facilities = [&](Shell& s) {
        add_updater_facilities(
            s, std::make_shared<Updater>(context.config.updater, context.package.version, program));
        if (extra)
            extra(s);
    };
    const int code = run_shell(*shell, **toolkit, hooks);
    if (shell->restart_requested()) {
        auto args = own_arguments();
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::fflush(nullptr);
        execv(program.c_str(), argv.data());
        if (hooks.on_fatal)
            hooks.on_fatal("restart failed");
        end_process(101);
    }
    end_process(code);
}

} // namespace tolvex::shell
