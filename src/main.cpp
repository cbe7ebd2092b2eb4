// Tolvex: process entry (the GTK program on Linux, the Win32 one on Windows).
#include "app/bootstrap_log.h"
#include "app/fatal.h"
#include "app/startup.h"
#include "shell/embedded_files.h"
#include "shell/event_loop.h"

#include <algorithm>
#include <string_view>

int main(int argc, char** argv) {
    tolvex::shell::prepare_process();
    const auto paths = tolvex::resolve_program_paths();
    tolvex::configure_bootstrap_log(paths.logs);
    tolvex::write_bootstrap_log("main(): start");
    tolvex::install_fatal_error_hook();
    const bool automation = std::any_of(
        argv + 1, argv + argc, [](const char* arg) { return std::string_view(arg) == "--automation"; });

    tolvex::StartOptions options;
    options.paths = paths;
    options.web_files = &tolvex::shell::program_web_files();
    options.event_loop = [automation](tolvex::AppHandle app, const tolvex::shell::AppContext& context,
                                      tolvex::shell::CommandHandler handler,
                                      tolvex::shell::EventLoopHooks hooks) {
        tolvex::shell::run_event_loop(app, context, std::move(handler), std::move(hooks),
                                      {.automation = automation});
    };
    options.main_window = [](tolvex::shell::Shell& shell) {
        return tolvex::shell::native_window(shell, "main");
    };
    tolvex::run(options);
}
