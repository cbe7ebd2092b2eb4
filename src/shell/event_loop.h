#pragma once
// The program's entry into the desktop shell. Start-up calls run_event_loop once, on the main
// thread, after it has built the context and registered the managed state: the shell opens the
// display, installs itself as the application's ShellPort, runs the setup hook when the loop is
// ready, serves window main until an exit request, delivers the final exit event and ends the
// process with the requested code (after starting the program anew for a restart request).

#include "base/result.h"
#include "core/app_handle.h"
#include "platform/power.h"
#include "shell/context.h"
#include "shell/shell.h"

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace tolvex::shell {

struct EventLoopHooks {
    // Run once on the UI thread when the loop is ready (see run_setup). An error is fatal: after
    // on_fatal the process ends with 101 at once, without the final exit event.
    std::function<Result<void>(Shell&)> setup;
    // The final exit event, once, on the UI thread: after the loop has stopped taking events, or
    // at the end of the user's session, before the toolkit answers it.
    std::function<void(Shell&)> on_exit;
    // A fatal failure of the shell (no display, failed setup) and where it was raised; the process
    // then ends with 101.
    std::function<void(const std::string& failure, std::source_location where)> on_fatal;
    // Further facilities (the updater) once the standard ones are in place.
    std::function<void(Shell&)> add_facilities;
    // The application's tray, installed before the loop runs.
    TrayHandlers tray;
};

// Reports the failure to on_fatal, naming the caller's place, and ends the process with 101.
[[noreturn]] void end_fatally(const EventLoopHooks& hooks, const std::string& failure,
                              std::source_location where = std::source_location::current());

// Runs the loop on a toolkit the caller made and answers the exit code; the final exit event has
// run. A failed setup ends the process instead. For the program use run_event_loop.
int run_shell(Shell& shell, Toolkit& toolkit, const EventLoopHooks& hooks);

struct EventLoopOptions {
    // Lets a WebDriver session drive window main's web view (end-to-end tests).
    bool automation = false;
};

// Each toolkit backend (gtk/, win32/) provides these three: what the toolkit needs of the process
// before its first thread starts (main calls it first), the loop on the system's toolkit, and the
// native handle of one of its windows (the wake-from-sleep hook subclasses window main's).
void prepare_process();
[[noreturn]] void run_event_loop(AppHandle app, const AppContext& context, CommandHandler handler,
                                 EventLoopHooks hooks, EventLoopOptions options = {});
// Null when the shell runs on another toolkit or there is no such window.
platform::NativeWindow native_window(Shell& shell, std::string_view label);

// What the backends' run_event_loop share once their toolkit is made: the shell over it with the
// standard and updater facilities, the loop, and the end of the process with the loop's code
// (after starting the program anew for a restart request). `native_post` is the toolkit's post
// expression for the bridge script (Shell::set_native_post); empty for a toolkit without pages.
[[noreturn]] void serve_program(AppHandle app, const AppContext& context, Toolkit& toolkit,
                                const std::string& native_post, CommandHandler handler, EventLoopHooks hooks);

} // namespace tolvex::shell
