#include "app/startup.h"

#include "api/domain.h"
#include "app/app_log.h"
#include "app/autostart.h"
#include "app/dispatcher.h"
#include "app/exit_handler.h"
#include "app/fatal.h"
#include "app/first_launch.h"
#include "app/tray.h"
#include "app/vpn_restore.h"
#include "base/logging.h"
#include "core/deployment.h"
#include "engine/sleep_resume.h"
#include "engine/state.h"
#include "engine/vpn_restore_worker.h"
#include "platform/exit.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/single_instance.h"
#include "platform/thread.h"
#include "shell/generated.h"

#include <memory>
#include <optional>

namespace tolvex {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// The generated context, built on a thread of its own: its tables need more stack than the main
// thread can be sure to have. A failure inside is fatal.
shell::AppContext build_context(const shell::EmbeddedFiles& web_files) {
    std::optional<shell::AppContext> context;
    const bool started = platform::run_on_thread(kContextStack, "tolvex-context", [&] {
        try {
            context = shell::generated_context(web_files);
        } catch (...) {
            fatal_error_hook(std::current_exception());
            std::fputs("tolvex: creating the application context failed\n", stderr);
            platform::end_process(kFatalExitCode);
        }
    });
    if (!started)
        fatal("unable to create thread with 8MiB stack");
    return std::move(*context);
}

// This start's hold on the program's place in the session. When another copy holds it, that copy
// is asked to show window main and this start ends here with 0, before it has touched anything
// the copies share (the logs, the records, autostart, the engine). A place that cannot be had
// leaves the start to go on as before.
std::unique_ptr<platform::InstanceHold> claim_the_one_copy(const platform::Paths& paths) {
    auto claim = platform::claim_instance(shell::generated::app_identifier(), paths.temp);
    if (!claim) {
        write_bootstrap_log("run(): the running copy cannot be looked for: " + claim.error());
        return nullptr;
    }
    if (!claim->hold) {
        write_bootstrap_log(claim->asked
                                ? "run(): another copy runs: asked it to show window main"
                                : "run(): another copy runs and did not take the request to show itself");
        platform::end_process(0);
    }
    return std::move(claim->hold);
}

// Each later start shows window main of this copy, while its event loop runs: once the loop has
// ended (the exit handling stops the engine afterwards) the window is not shown, and the start
// waits for this copy to be gone instead.
void serve_later_starts(platform::InstanceHold& hold, shell::Shell& shell) {
    auto served = hold.serve([&shell] {
        bool shown = false;
        shell.run_on_ui_and_wait([&] {
            show_main_window(shell);
            shown = true;
        });
        return shown;
    });
    if (!served)
        logging::warn(logging::kLibTarget, "later starts will not show this window: " + served.error());
}

} // namespace

shell::SetupSteps setup_steps(const AppHandle& app, MainWindowHandle main_window,
                              engine::PowerWatch power_events) {
    shell::SetupSteps steps;
    steps.bootstrap_log = [](const std::string& line) { write_bootstrap_log(line); };
    steps.data_directory = [app](std::string_view identifier) {
        return platform::user_local_appdata(app.paths().local_app_data, identifier);
    };
    steps.build_tray = [](shell::Shell& shell) { return build_tray(shell); };
    if (!power_events)
        power_events = platform::watch_power_events;
    steps.install_resume_handler = [app, main_window, power_events](shell::Shell& shell) {
        const platform::NativeWindow window =
            main_window && shell.toolkit().has_window("main") ? main_window(shell) : nullptr;
        return engine::install_resume_handler(app, window, power_events);
    };
    steps.migrate_autostart = [] { Autostart::for_system().migrate_autostart(); };
    return steps;
}

platform::Paths resolve_program_paths() {
    return platform::resolve_paths(shell::generated::app_identifier());
}

void run(const StartOptions& options) {
    write_bootstrap_log("run(): enter");

    static const std::unique_ptr<platform::InstanceHold> hold = claim_the_one_copy(options.paths);

    // The log first, so that everything after can be followed.
    static AppLogOutputs app_log(options.paths.logs, options.clock, options.console);

    const shell::AppContext context = build_context(*options.web_files);

    AppHandle app(Deployment::compiled_in(), options.paths);
    if (options.clock)
        app.set_clock(options.clock);
    app.manage(engine::SingBoxState{});
    app.manage(api::DomainState{});

    if (!app.paths().app_data.empty()) {
        auto autostart = Autostart::for_system();
        first_launch_autostart(app.paths().app_data, autostart);
    }

    if (auto restore = load_vpn_restore(app))
        if (!engine::launch_restore_reconnect_worker(app, std::move(*restore)))
            fatal("unable to start the VPN restore thread");

    shell::EventLoopHooks hooks;
    hooks.setup = [app, main_window = options.main_window,
                   power_events = options.power_events](shell::Shell& shell) {
        auto ready = shell::run_setup(shell, setup_steps(app, main_window, power_events));
        // Once window main exists; the starts that came meanwhile are answered now.
        if (ready.ok() && hold)
            serve_later_starts(*hold, shell);
        return ready;
    };
    hooks.tray = tray_handlers();
    hooks.on_exit = [app](shell::Shell&) { on_run_event(app); };
    hooks.on_fatal = record_fatal_failure;

    write_bootstrap_log("run(): event loop starting");
    options.event_loop(app, context, dispatch_command, std::move(hooks));
    platform::end_process(kFatalExitCode); // the loop ends the process; getting here is a broken invariant
}

} // namespace tolvex
